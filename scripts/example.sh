#!/usr/bin/env bash
# Builds tovik and runs it on the bundled example station, in a fresh temporary directory,
# then shows what it wrote: its log, the messages it posted, the echo-toss log and the text
# copy of the reports. Texts are shown converted from CP866 to UTF-8.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tovik tovik-dump >/dev/null
station=$(mktemp -d /tmp/tovik-station-XXXXXX)
cp -r examples/station/. "$station/"
cd "$station"
# The example chats are dated today and yesterday, whenever the example is run.
sed -e "s/@TODAY@/$(date +%d.%m.%y)/g" -e "s/@YESTERDAY@/$(date -d yesterday +%d.%m.%y)/g" \
  chat.log.in >chat.log
rm chat.log.in
to_utf8() { iconv -f CP866 -t UTF-8 "$@" | tr -d '\r'; }
echo "== running tovik in $station"
"$top/build/default/tovik" | to_utf8
echo
echo "== tovik.log"
to_utf8 tovik.log
echo "== messages posted into CHAT.REPORTS (msgbase/chatrep)"
"$top/build/default/tovik-dump" --utf8 Mmsgbase/chatrep
echo "== the first of them, with its control lines and text"
"$top/build/default/tovik-dump" --utf8 -n 2 Mmsgbase/chatrep
echo
echo "== echotoss.log"
to_utf8 echotoss.log
echo "== chats.txt"
to_utf8 chats.txt
echo "== a second run today is held back by the work flag"
"$top/build/default/tovik" | to_utf8
