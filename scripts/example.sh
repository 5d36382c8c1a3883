#!/usr/bin/env bash
# Builds tovik and runs it on the bundled example station, in a fresh temporary directory,
# then shows what it wrote: its log, the messages it posted, the echo-toss log and the text
# copy of the reports. Texts are shown in UTF-8: the programs' console speaks it when asked,
# and the files, which stay CP866 with CR LF, are converted here.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
bash scripts/setup.sh
# Quiet while it goes well; a build that fails shows what went wrong.
build_log=$(mktemp /tmp/tovik-build-XXXXXX.log)
if ! { cmake --preset default && cmake --build --preset default -j "$(nproc)" --target tovik tovik-dump; } >"$build_log" 2>&1; then
  cat "$build_log" >&2
  echo "example.sh: the build failed (see above)" >&2
  rm -f "$build_log"
  exit 1
fi
rm -f "$build_log"
station=$(mktemp -d /tmp/tovik-station-XXXXXX)
cp -r examples/station/. "$station/"
cd "$station"
# The example chats are dated today and yesterday, whenever the example is run.
sed -e "s/@TODAY@/$(date +%d.%m.%y)/g" -e "s/@YESTERDAY@/$(date -d yesterday +%d.%m.%y)/g" \
  chat.log.in >chat.log
rm chat.log.in
to_utf8() { iconv -f CP866 -t UTF-8 "$@" | tr -d '\r'; }
echo "== running tovik in $station"
"$top/build/default/tovik" --console-charset utf-8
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
"$top/build/default/tovik" --console-charset utf-8
