#!/usr/bin/env bash
# Builds tovik and runs it on the bundled example station, in a fresh temporary directory.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tovik >/dev/null
station=$(mktemp -d /tmp/tovik-station-XXXXXX)
cp -r examples/station/. "$station/"
cd "$station"
echo "== running tovik in $station"
"$top/build/default/tovik" | iconv -f CP866 -t UTF-8
echo "== files in the station"
find . -type f | sort
if [ -f tovik.log ]; then
  echo "== tovik.log"
  iconv -f CP866 -t UTF-8 tovik.log
fi
