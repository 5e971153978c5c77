#!/bin/sh
# Starts the runtime on the project given, else on the one the last deploy
# named in Projects/.current, else on the first project in the Projects
# folder beside it.
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
if [ $# -eq 0 ]; then
  current=$(head -n 1 "$here/Projects/.current" 2>/dev/null)
  case "$current" in
    */*|'') ;;
    *) [ -f "$here/Projects/$current" ] && set -- "$here/Projects/$current" ;;
  esac
fi
if [ $# -eq 0 ]; then
  project=$(find "$here/Projects" -name '*.hmi' -type f 2>/dev/null | sort | head -n 1)
  [ -n "$project" ] && set -- "$project"
fi
exec "$here/tornelo-runtime" "$@"
