#!/usr/bin/env bash
# Checks of the house rules that need no build: includes point one way (tools -> chat ->
# poster -> msgbase -> support; the test support in testing/
# uses poster (its headers only), msgbase and support),
# and every source is formatted as .clang-format says.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0

# The folders a folder's code may include from, besides its own.
declare -A allowed=(
  [support]=""
  [testing]="poster msgbase support"
  [msgbase]="support"
  [poster]="msgbase support"
  [chat]="poster msgbase support"
  [tools]="chat poster msgbase support"
)
for dir in "${!allowed[@]}"; do
  for f in $(git ls-files "$dir/*.cpp" "$dir/*.h"); do
    case "$f" in *_test.cpp) continue ;; esac
    while IFS= read -r inc; do
      top=${inc%%/*}
      [ "$top" = "$dir" ] && continue
      case " ${allowed[$dir]} " in *" $top "*) continue ;; esac
      echo "$f includes \"$inc\": $dir may not include from $top"
      status=1
    done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$f")
  done
done

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/tmp/tovik-format.$$; then
  head -40 /tmp/tovik-format.$$
  echo "clang-format: the files above are not formatted (run clang-format -i on them)"
  status=1
fi
rm -f /tmp/tovik-format.$$
exit $status
