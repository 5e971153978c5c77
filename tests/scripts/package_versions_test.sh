#!/usr/bin/env bash
# The Debian packages carry their own program's version from src/core/version.h:
# a small project with one file in each component, packaged by the tree's own
# CPack setup, one cpack run per component, read back with dpkg-deb -f.
# With --real, the tree itself is built and packaged by scripts/package (slow:
# a full release build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runtime=$(sed -n 's/^inline constexpr const char RUNTIME_VERSION\[\] = "\(.*\)";/\1/p' "$root/src/core/version.h")
devtool=$(sed -n 's/^inline constexpr const char DEVTOOL_VERSION\[\] = "\(.*\)";/\1/p' "$root/src/core/version.h")
[ "$runtime" = 1.11.243 ] && [ "$devtool" = 1.20.515 ] || { echo "unexpected versions: $runtime $devtool"; exit 1; }

fail=0
check() {  # <deb> <field> <expected>
  local got
  got=$(dpkg-deb -f "$1" "$2")
  if [ "$got" != "$3" ]; then
    echo "$(basename "$1") $2: expected '$3', got '$got'"
    fail=1
  fi
}

if [ "${1:-}" = --real ]; then
  export TORNELO_PACKAGE_BUILD_DIR=$work/build
  "$root/scripts/package" runtime "$work/runtime" "$work/dist"
  "$root/scripts/package" designer "$work/designer" "$work/dist"
  check "$(ls "$work"/dist/tornelo-runtime_*.deb)" Version "$runtime"
  check "$(ls "$work"/dist/tornelo-designer_*.deb)" Version "$devtool"
  [ -x "$work/runtime/tornelo-runtime" ] && [ -s "$work/runtime/packages.txt" ] && [ -s "$work/runtime/ARCH" ] \
    || { echo "runtime staging incomplete"; fail=1; }
  exit $fail
fi

mkdir -p "$work/proj"
cat > "$work/proj/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
include("$root/cmake/TorneloVersions.cmake")
project(PackageVersions VERSION \${TORNELO_DEVTOOL_VERSION} LANGUAGES NONE)
file(WRITE "\${CMAKE_BINARY_DIR}/payload.txt" "payload")
install(FILES "\${CMAKE_BINARY_DIR}/payload.txt" DESTINATION . COMPONENT runtime)
install(FILES "\${CMAKE_BINARY_DIR}/payload.txt" DESTINATION . COMPONENT designer)
include("$root/cmake/TorneloPackaging.cmake")
EOF
cmake -S "$work/proj" -B "$work/build" > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
for component in runtime designer; do
  (cd "$work/build" && cpack -G DEB -D CPACK_COMPONENTS_ALL=$component -B "$work/out-$component") > "$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
done
check "$work/out-runtime/tornelo-runtime_${runtime}_$(dpkg --print-architecture).deb" Version "$runtime"
check "$work/out-designer/tornelo-designer_${devtool}_$(dpkg --print-architecture).deb" Version "$devtool"
check "$work/out-runtime/tornelo-runtime_${runtime}_$(dpkg --print-architecture).deb" Depends \
  "qt6-qpa-plugins, libxcb-cursor0, tdsodbc"
exit $fail
