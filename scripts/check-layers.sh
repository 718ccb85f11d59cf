#!/usr/bin/env bash
# Fails when a source file includes a header of a folder that its own folder may not use.
# The folders are layers: each may include itself and the folders listed after it, and no
# other folder of the project. Tests, benchmarks and fuzz targets may include anything.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

# folder     folders it may include
LAYERS="
platform
services     platform
engine       services platform audio
sky          engine services platform
scene        sky engine services platform
shell        scene sky engine services platform
analytics    platform
frontend     analytics platform
content      engine services platform
audio
resources
"

folders=()
declare -A allowed
while read -r folder uses; do
  [ -n "$folder" ] || continue
  folders+=("$folder")
  allowed[$folder]=" $folder $uses "
done <<< "$LAYERS"

faults=0
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  # Quoted includes whose first path part is one of the project's folders.
  while IFS=: read -r file line text; do
    target="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)\/.*/\1/' <<< "$text")"
    [ -n "${allowed[$target]+x}" ] || continue
    case "${allowed[$folder]}" in
      *" $target "*) ;;
      *)
        echo "$file:$line: $folder/ may not include $target/ (${text#"${text%%[![:space:]]*}"})"
        faults=$((faults + 1))
        ;;
    esac
  done < <(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$folder" || true)
done

if [ "$faults" -ne 0 ]; then
  echo "check-layers: $faults include(s) against the layers (see the table in $0)" >&2
  exit 1
fi
echo "check-layers: every include follows the layers"
