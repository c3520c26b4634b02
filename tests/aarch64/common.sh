# Shared by the 64-bit ARM tests: the cross build under build/aarch64 and
# qemu-aarch64 to run it. Sourced, not run. Exit status 77 tells ctest the
# test was skipped.

KRV_SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
KRV_AARCH64_BUILD="$KRV_SOURCE/build/aarch64"
# The test programs built and run there, under build/aarch64/tests.
KRV_AARCH64_TEST_PROGRAMS=(link/link_tests journal/journal_tests faults/faults_tests
  engine/engine_tests platform/platform_tests platform/platform_system_tests line/line_tests
  session/session_tests tools/tools_tests program/program_tests)

krv_skip() {
  printf 'SKIPPED: %s\n' "$*"
  exit 77
}

krv_need_cross_compiler() {
  command -v aarch64-linux-gnu-g++ >/dev/null ||
    krv_skip "no aarch64-linux-gnu-g++ (Debian package g++-aarch64-linux-gnu)"
}

krv_need_qemu() {
  command -v qemu-aarch64 >/dev/null || krv_skip "no qemu-aarch64 (Debian package qemu-user)"
}
