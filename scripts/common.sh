# Shared by the scripts: where the build lives and how to make sure the
# dependencies are there.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${TAVRINO_BUILD_DIR:-$ROOT/build}"

deps_present() {
  command -v cmake >/dev/null && command -v ninja >/dev/null && command -v g++ >/dev/null \
    && command -v xvfb-run >/dev/null && command -v openssl >/dev/null \
    && [ -n "$(ls -d /usr/lib/*/cmake/Qt6Widgets 2>/dev/null)" ] \
    && [ -n "$(ls -d /usr/lib/*/cmake/Qt6SerialPort 2>/dev/null)" ] \
    && [ -n "$(ls -d /usr/lib/*/cmake/Qt6Svg 2>/dev/null)" ] \
    && [ -n "$(ls -d /usr/lib/*/cmake/Qt6Pdf 2>/dev/null)" ] && command -v lpadmin >/dev/null && [ -e /usr/lib/cups/backend/cups-pdf ] \
    && [ -d /usr/include/qcoro6 ] && [ -f /usr/include/nlohmann/json.hpp ] \
    && [ -f /usr/include/gtest/gtest.h ] && [ -f /usr/include/gmock/gmock.h ] \
    && [ -f /usr/include/zip.h ] && [ -f /usr/include/openssl/evp.h ]
}

ensure_deps() {
  if ! deps_present; then
    bash "$ROOT/scripts/deps"
  fi
}

configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "$@"
  cmake --build "$BUILD_DIR" --parallel "$(nproc)"
}
