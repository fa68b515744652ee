#!/bin/sh
# Regenerates the instruction counts of the cost model: runs
# velmora_costmodel under callgrind, one dump per section, and prints per
# operation the instructions executed, the part spent in SDL_UpdateRect, and
# the rate that implies on a 400 MHz in-order core at 1 and at 2 cycles per
# instruction.
#
#   bench/callgrind.sh [BUILD_DIR] [section...]
#
# BUILD_DIR defaults to build-bench (configure it RelWithDebInfo, so that the
# counts are those of optimised code). The dumps stay in BUILD_DIR/callgrind
# for callgrind_annotate.
set -eu

cd "$(dirname "$0")/.."
build=${1:-build-bench}
[ $# -gt 0 ] && shift
driver=$build/bench/velmora_costmodel
if [ ! -x "$driver" ]; then
    echo "callgrind.sh: $driver not built (cmake --build $build --target velmora_costmodel)" >&2
    exit 1
fi
out=$build/callgrind
rm -rf "$out"
mkdir -p "$out"

SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.out" \
    "$driver" "$@" >"$out/driver.log" 2>"$out/valgrind.log" || {
    echo "callgrind.sh: the driver failed, see $out/valgrind.log" >&2
    exit 1
}

mhz=400
printf '%-26s %6s %12s %10s %12s %11s %11s\n' section reps "Ir/op" "UpdRect/op" "Ir-UpdRect" "/s@CPI1" "/s@CPI2"
for dump in $(ls "$out"/cg.out.* | sort -t. -k3 -n); do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
    total=$(sed -n 's/^totals: //p' "$dump")
    # --threshold=100 lists every function: by default callgrind_annotate
    # leaves out those below 0.1 % of the section, which in optimised builds
    # can be SDL_UpdateRect.
    update=$(callgrind_annotate --inclusive=yes --threshold=100 "$dump" 2>/dev/null |
        awk '/:SDL_UpdateRects? / { gsub(",", "", $1); print $1; exit }')
    echo "$label $total ${update:-0}" | awk -v mhz=$mhz '{
        name = $1; reps = $2; per = $3 / reps; upd = $4 / reps
        printf "%-26s %6d %12.1f %10.1f %12.1f %11.0f %11.0f\n", name, reps, per, upd, per - upd,
            mhz * 1e6 / per, mhz * 1e6 / (2 * per)
    }'
done
