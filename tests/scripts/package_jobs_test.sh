#!/usr/bin/env bash
# scripts/package builds with TORNELO_JOBS parallel jobs, as scripts/run does
# (else every processor): a stand-in cmake first on the search path records
# how it is called and stops the script at the build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cat > "$work/bin/cmake" <<FAKE
#!/bin/sh
echo "\$*" >> "$work/cmake.log"
case " \$* " in *" --build "*) exit 1 ;; esac
exit 0
FAKE
chmod +x "$work/bin/cmake"

fail=0
check() {  # <expected jobs> [TORNELO_JOBS]
  rm -f "$work/cmake.log"
  if [ $# -gt 1 ]; then
    PATH="$work/bin:$PATH" TORNELO_JOBS=$2 TORNELO_PACKAGE_BUILD_DIR="$work/build" \
      "$root/scripts/package" runtime "$work/staging" "$work/dist" > /dev/null 2>&1 || true
  else
    (unset TORNELO_JOBS; PATH="$work/bin:$PATH" TORNELO_PACKAGE_BUILD_DIR="$work/build" \
      "$root/scripts/package" runtime "$work/staging" "$work/dist" > /dev/null 2>&1) || true
  fi
  local got
  got=$(grep -- '--build' "$work/cmake.log" || true)
  if [ "$got" != "--build $work/build -j $1 --target tornelo-runtime tornelo_docs" ]; then
    echo "TORNELO_JOBS=${2-unset}: the build command was '$got'"
    fail=1
  fi
}
check 3 3
check "$(nproc)"
exit $fail
