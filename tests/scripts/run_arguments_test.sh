#!/usr/bin/env bash
# What scripts/run builds and starts for each way of calling it, read from its
# dry run: the build takes TORNELO_JOBS as scripts/test does (else every
# processor), the runtime falls back to the user's copy of the demo, the
# designer to a blank project, and a given path is taken from the caller's
# folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail=0
check() {
  local expected=$1
  shift
  local got
  got=$(TORNELO_RUN_DRY=1 TORNELO_BUILD_DIR=build/x "$root/scripts/run" "$@" | tail -n +2 | tr '\n' '|')
  if [ "$got" != "$expected" ]; then
    echo "scripts/run $*: expected '$expected', got '$got'"
    fail=1
  fi
}

demo="$root/build/x/bin/Projects/Tornelo_Demo/Tornelo_Demo.hmi"
check "tornelo-runtime|$demo|"
check "tornelo-runtime|$demo|--windowed|" --windowed
check "tornelo-runtime|$work/p.hmi|" p.hmi
check "tornelo-designer|" --designer
check "tornelo-designer|--run|" --designer --run
check "tornelo-designer|$work/sub/p.hmi|" --designer sub/p.hmi
# The build command is the dry run's first line.
targets="--target tornelo-runtime tornelo-designer tornelo_docs"
check_jobs() {
  local expected=$1
  local got
  got=$(env "${@:2}" TORNELO_RUN_DRY=1 TORNELO_BUILD_DIR=build/x "$root/scripts/run" | sed -n 1p)
  if [ "$got" != "$expected" ]; then
    echo "scripts/run with ${*:2}: expected build '$expected', got '$got'"
    fail=1
  fi
}
check_jobs "cmake --build build/x -j 3 $targets" TORNELO_JOBS=3
check_jobs "cmake --build build/x -j $(nproc) $targets" -u TORNELO_JOBS
exit $fail
