# Shared set-up for scripts/run and scripts/test: sourced, not run.

KRV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building, running and testing need on Debian 12 (cmark-gfm makes the
# documents' HTML pages).
KRV_RUN_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev cmark-gfm
  libxcb1-dev libgtest-dev libgmock-dev libbenchmark-dev socat qt6-translations-l10n
  libboost-dev nlohmann-json3-dev libcli11-dev)
# The Windows build: cross compiler (posix threads), wine to run it, NSIS
# for its installer.
KRV_WINDOWS_PACKAGES=(cmake ninja-build cmark-gfm g++-mingw-w64-x86-64-posix googletest libboost-dev libcli11-dev
  nlohmann-json3-dev wine wine64 nsis)
# Building the Debian package: dpkg-shlibdeps (dpkg-dev) and file find the
# libraries the program needs.
KRV_PACKAGE_PACKAGES=(cmake ninja-build cmark-gfm g++ qt6-base-dev libgl-dev
  libxcb1-dev dpkg-dev file libboost-dev nlohmann-json3-dev libcli11-dev)
# The statically linked headless program (./scripts/static): the C and C++
# libraries' static archives come with g++ (and with the cross compiler).
KRV_STATIC_PACKAGES=(cmake ninja-build g++ libboost-dev nlohmann-json3-dev libcli11-dev)
# The container image (./scripts/image) and its tests: podman, which runs
# rootful here without a daemon, with runc (crun refuses hybrid cgroups) and
# catatonit, the pause process of the pods that `podman kube play` makes.
KRV_IMAGE_PACKAGES=(podman runc catatonit)
# The 64-bit ARM build: the cross compiler, GoogleTest's sources to build
# for ARM, qemu-aarch64 to run what it built.
KRV_AARCH64_PACKAGES=(g++-aarch64-linux-gnu googletest qemu-user)
KRV_TEST_PACKAGES=("${KRV_RUN_PACKAGES[@]}" "${KRV_IMAGE_PACKAGES[@]}" python3-serial xvfb xauth
  clang clang-tidy clang-format libclang-rt-14-dev "${KRV_WINDOWS_PACKAGES[@]}"
  "${KRV_AARCH64_PACKAGES[@]}" dpkg-dev file man-db groff-base bash-completion
  desktop-file-utils xdotool xclip imagemagick chromium nodejs)

krv_log() { printf 'krvsim: %s\n' "$*" >&2; }

# The browser tests' playwright-core, as tests/browser/package-lock.json
# pins it. Debian's npm comes apart from its nodejs; a nodejs that brings
# its own npm needs none.
krv_browser_tests() {
  command -v npm >/dev/null || krv_ensure_packages npm || return 1
  npm ci --prefix "$KRV_ROOT/tests/browser" --no-audit --no-fund --loglevel=error >&2
}

# Installs only the packages that are missing, so a machine that has them
# all never touches apt (nor needs root).
krv_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$pkg")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  krv_log "installing ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      krv_log "missing packages and not root (no sudo): ${missing[*]}"
      return 1
    fi
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# The container engine to build and run images with: podman, or docker when
# its daemon answers; on a machine with neither, podman is installed.
krv_container_engine() {
  if command -v podman >/dev/null; then
    echo podman
  elif command -v docker >/dev/null && docker info >/dev/null 2>&1; then
    echo docker
  else
    krv_ensure_packages "${KRV_IMAGE_PACKAGES[@]}" && echo podman
  fi
}

# Configure once; later builds let ninja re-run cmake when a list changed.
# krv_build PRESET [TARGET...]: everything, or only the targets named.
krv_build() {
  local preset="$1"
  shift
  local targets=()
  [ "$#" -gt 0 ] && targets=(--target "$@")
  cd "$KRV_ROOT" || return 1
  if [ ! -f "build/$preset/build.ninja" ]; then
    cmake --preset "$preset" >&2 || return 1
  fi
  cmake --build --preset "$preset" --parallel 2 "${targets[@]}" >&2
}
