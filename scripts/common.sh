# Shared by the scripts: where the build lives and how to make sure the
# dependencies are there.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAVRINO_BUILD_DIR:-$ROOT/build}"

ensure_deps() {
  if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null \
     || [ ! -d /usr/lib/x86_64-linux-gnu/cmake/Qt6Widgets ] && [ ! -d /usr/lib/"$(uname -m)"-linux-gnu/cmake/Qt6Widgets ] \
     || [ ! -d /usr/include/qcoro6 ] || [ ! -f /usr/include/nlohmann/json.hpp ] \
     || [ ! -f /usr/include/gtest/gtest.h ] || [ ! -f /usr/include/zip.h ] || ! command -v xvfb-run >/dev/null; then
    bash "$ROOT/scripts/deps"
  fi
}

configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@"
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}
