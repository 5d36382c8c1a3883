#!/usr/bin/env bash
# Writes tools/start-order.txt: the functions that tovik with nothing to do and tovik-post with
# one message run, which the programs' link puts side by side (see CMakeLists.txt). A run that
# does little touches a few hundred functions strewn over 1.7 MB of code, and each 64 KB of it
# costs a page fault; kept together they take a few.
#
#   bash scripts/start-order.sh [BUILD_DIR]
#
# Run it after the start of a run has changed much (the list only orders the code: a function
# missing from it just lies elsewhere). Needs valgrind. BUILD_DIR defaults to build/default.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
command -v valgrind >/dev/null || { echo "start-order: valgrind is needed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Stations as the start-up benchmark has them; each run twice first, for the steady state a
# cron run meets (the log, the state files and the area already there).
mkdir -p "$work/idle" "$work/post/msgbase"
printf '[MAIN]\nSLEFLOG tovik.log\nCHATLOG chat.log\nHPTPATH fido.cfg\nPOSTAREA CHATS\n' \
  >"$work/idle/tovik.cfg"
printf 'EchoArea CHATS msgbase/chats -b Squish\n' >"$work/idle/fido.cfg"
: >"$work/idle/chat.log"
printf '[MAIN]\nHPTPATH fido.cfg\nSLEFLOG post.log\n' >"$work/post/tovik.cfg"
printf 'EchoArea BENCH msgbase/bench -b Squish\n' >"$work/post/fido.cfg"
printf 'Hello, all!\r\n' >"$work/post/one.txt"

profile() {  # DIR OUT PROGRAM ARGS...
  local dir=$1 out=$2
  shift 2
  (cd "$dir" && export XDG_STATE_HOME="$dir/.state" &&
    "$@" >/dev/null && "$@" >/dev/null &&
    valgrind --tool=callgrind --demangle=no --compress-strings=no \
      --callgrind-out-file="$out" "$@" >/dev/null 2>&1)
}
profile "$work/idle" "$work/idle.out" "$build/tovik"
profile "$work/post" "$work/post.out" "$build/tovik-post" -e BENCH one.txt
profile "$work/post" "$work/nosync.out" "$build/tovik-post" --no-sync -e BENCH one.txt

symbols="$work/symbols"
nm "$build/tovik" "$build/tovik-post" | awk 'NF == 3 {print $3}' | sort -u >"$symbols"
sed -n 's/^c\{0,1\}fn=//p' "$work/idle.out" "$work/post.out" "$work/nosync.out" |
  sed "s/'[0-9]*$//" | grep -Fxf "$symbols" | awk '!seen[$0]++' >"$work/run"
{
  # The C library picks its string functions and its cache probes by the processor, and
  # valgrind shows another processor than the one the programs run on: for each string
  # function run, its variants for the processors of today; every resolver (all of them run at
  # the start of a static program); the probes of either maker; the locks that valgrind's
  # single thread passes by. First, as every run has them.
  variant='_(avx2|avx|evex|avx512|sse2|sse42|ssse3)'
  sed -En "s/^(__[a-z]+(_chk)?)${variant}.*/\1/p" "$work/run" | sort -u |
    while read -r family; do
      grep -E "^${family}_(avx2|avx|evex|avx512)" "$symbols" | grep -v '_rtm$' || true
    done
  grep -E '_ifunc$|^(handle_amd|handle_intel|get_common_indices|get_extended_indices|update_active|init_cacheinfo|get_common_cache_info|intel_check_word)|^_*pthread_mutex_(un)?lock|^(frame_dummy|register_tm_clones|deregister_tm_clones|__do_global_dtors_aux)$' \
    "$symbols" || true
  # Then the functions run, in the order first met: tovik's first.
  cat "$work/run"
} | awk '!seen[$0]++' >tools/start-order.txt
echo "start-order: $(wc -l <tools/start-order.txt) functions in tools/start-order.txt"
