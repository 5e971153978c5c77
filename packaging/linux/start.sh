#!/bin/sh
# Starts the runtime on the project given, or on the first project in the
# Projects folder beside it.
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ $# -eq 0 ]; then
  project=$(find "$here/Projects" -name '*.hmi' -type f 2>/dev/null | sort | head -n 1)
  [ -n "$project" ] && set -- "$project"
fi
exec "$here/tornelo-runtime" "$@"
