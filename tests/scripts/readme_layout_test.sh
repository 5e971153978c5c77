#!/usr/bin/env bash
# The README's layout section names every folder of src/ that holds code or
# files of its own, so that a folder added without a line there fails here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
layout=$(awk '/^## Layout/{on=1; next} /^## /{on=0} on' "$root/README.md")
missing=0
while IFS= read -r dir; do
  rel=${dir#"$root"/}
  # A folder named with its parent's pattern counts ("src/features/<name>"
  # covers every feature folder and its core and ui).
  case "$rel" in
    src/features/*/core|src/features/*/ui|src/features/*)
      case "$rel" in
        src/features/webviewer/page|src/features/label_print/core/engine) ;;
        *) continue ;;
      esac ;;
  esac
  if ! grep -qF "\`$rel\`" <<<"$layout" && ! grep -qF "\`$rel/" <<<"$layout"; then
    echo "README.md's layout section does not name $rel" >&2
    missing=1
  fi
done < <(find "$root/src" -mindepth 1 -type d | sort)
exit "$missing"
