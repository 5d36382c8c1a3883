#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the ASan+UBSan build, and a short
# bounded run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "== house rules"
bash scripts/check.sh
jobs=$(nproc)
for preset in default sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
echo "== fuzz targets"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
shopt -s nullglob
# Crash, leak and slow inputs land under the build directory, never in the tree.
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
for f in build/fuzz/*_fuzz; do
  corpus=$(mktemp -d); cp -r fuzz/corpus/$(basename "$f")/. "$corpus"/ 2>/dev/null || true
  "$f" -seed=1 -max_total_time=20 -rss_limit_mb=2048 -artifact_prefix="$artifacts/$(basename "$f")-" \
    "$corpus" >"$corpus.log" 2>&1 || {
    tail -50 "$corpus.log"
    echo "fuzz target $(basename "$f") found a fault"
    exit 1
  }
  echo "$(basename "$f"): $(grep -E '^(Done|#[0-9]+)' "$corpus.log" | tail -1)"
  rm -rf "$corpus" "$corpus.log"
done
