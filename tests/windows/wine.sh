# Shared by the Windows tests: the cross build and a wine prefix of its own
# under it. Sourced, not run. Exit status 77 tells ctest the test was skipped.

KRV_SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
KRV_WINDOWS_BUILD="$KRV_SOURCE/build/windows"
KRV_EXE="$KRV_WINDOWS_BUILD/src/program/krvsim.exe"

export WINEPREFIX="$KRV_WINDOWS_BUILD/wine"
export WINEDEBUG=-all
# No Mono or Gecko: the programs tested need neither, and asking for them
# would open a dialog. No menu builder: an installer's Start-menu entry
# would otherwise land in the Linux desktop's menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

krv_skip() {
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

krv_need_cross_compiler() {
  command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    krv_skip "no x86_64-w64-mingw32-g++-posix (Debian package g++-mingw-w64-x86-64-posix)"
}

krv_need_wine() {
  command -v wine >/dev/null && command -v wineserver >/dev/null ||
    krv_skip "no wine (Debian packages wine and wine64)"
}

# Starts this prefix's wine server and keeps it for the whole test: one
# start instead of one per program, and its complaints (a pty hanging up
# floods them) go to a file rather than the test's output. Ended on exit
# whatever happens, so no wine process outlives the test.
krv_start_wine() {
  mkdir -p "$WINEPREFIX"
  trap 'krv_stop_wine' EXIT
  wineserver -p 2>>"$KRV_WINDOWS_BUILD/wineserver.log" || true
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
  fi
  # Brings up wine's own services now, so they are not counted among the
  # processes a test started.
  wine cmd /c exit >/dev/null 2>&1
  # wine links the user's Documents, Desktop... to the Linux home folder:
  # what a test installs or saves there would land in the real home, shared
  # with every other prefix. Folders of the prefix's own instead.
  local folder
  for folder in "$WINEPREFIX"/drive_c/users/*/{Desktop,Documents,Downloads,Music,Pictures,Videos,Templates}; do
    if [ -L "$folder" ]; then
      rm "$folder"
      mkdir "$folder"
    fi
  done
}

krv_stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # A wine process that lost its server can linger; end whatever still
  # runs in this prefix, by process id.
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}
