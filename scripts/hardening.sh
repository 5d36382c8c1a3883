#!/usr/bin/env bash
# The long hardening run, for sysops and developers before a release: tovik-post killed at
# 50 random moments per format (each kill checked: the base opens, every stored message reads
# back whole, the next run appends), four writers at once with and without a tosser taking
# the base lock in a loop, a run that cannot get the lock within its ten seconds, and a disk
# that fills during a posting or turns read-only (as root; skipped otherwise). The test builds run the short
# form of the same checks.
#
#   bash scripts/hardening.sh [PRESET] [SEED]
#
# PRESET is a build preset (default: default; sanitize runs the same checks under ASan and
# UBSan, several times slower). SEED fixes the kill moments, to replay a failed run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
export TOVIK_HARDENING_LONG=1
if [ -n "${2:-}" ]; then export TOVIK_HARDENING_SEED=$2; fi
"build/$preset/e2e_test" --gtest_filter='HardeningTest.*'
