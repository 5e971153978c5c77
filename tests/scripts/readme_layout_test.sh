#!/usr/bin/env bash
# The README's layout section names every folder of src/ that holds code or
# files of its own, and docs/architecture.md's feature table names every
# feature folder, so that a folder added without a line there fails here.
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
features=$(awk '/^### The features/{on=1; next} /^#/{on=0} on' "$root/docs/architecture.md")
while IFS= read -r dir; do
  name=${dir##*/}
  if ! grep -qF "| \`$name\` |" <<<"$features"; then
    echo "docs/architecture.md's feature table does not name $name" >&2
    missing=1
  fi
done < <(find "$root/src/features" -mindepth 1 -maxdepth 1 -type d | sort)
exit "$missing"
