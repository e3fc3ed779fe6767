#!/usr/bin/env bash
# The long fuzzing run: every target until it has executed N inputs (default 10 million),
# one after the other at low priority, growing build/fuzz/corpus/<target>. Results go to
# build/fuzz/<target>.long.log; bench/README.md records them. PELLORA_FUZZ_LONG_SECONDS
# also bounds each target's time (unset: no bound). At nice 19 beside other work an input can
# wait seconds for a core, so an input counts as hung only after a minute; two runs on disjoint
# lists of targets share two cores.
#
#   bash bench/fuzz_long.sh [runs per target] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10000000}
shift || true
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(fuzz_receive fuzz_proxy fuzz_command_line fuzz_ini fuzz_chat fuzz_server)
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" --target fuzz_all
for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/findings/$t"
  ASAN_OPTIONS=malloc_context_size=0:detect_leaks=0 nice -n 19 "build/fuzz/fuzz/$t" \
    -runs="$runs" -max_total_time="${PELLORA_FUZZ_LONG_SECONDS:-0}" -max_len=4096 -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/findings/$t/" "build/fuzz/corpus/$t" "fuzz/corpus/$t" \
    >"build/fuzz/$t.long.log" 2>&1 || echo "fuzz: $t stopped, see build/fuzz/$t.long.log"
  grep -E "stat::number_of_executed_units|stat::average_exec_per_sec|DONE" \
    "build/fuzz/$t.long.log" | tail -n 3
done
