#!/usr/bin/env bash
# Instructions per line of GCODE_PARSER on the generated G0/G1 file, counted
# by callgrind with only the parse instrumented. Usage:
#   bench/gcode_callgrind.sh <build dir> [lines]
set -euo pipefail
build=${1:?build directory}
lines=${2:-200000}
out=$(mktemp -d)
valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out/cg.out" \
  "$build/bin/gcode_bench" callgrind "$lines" >/dev/null 2>"$out/log"
total=$(grep -E '^totals:' "$out/cg.out" | awk '{print $2}')
echo "GCODE_PARSER on $lines G0/G1 lines: $total instructions, $((total / lines)) per line"
rm -rf "$out"
