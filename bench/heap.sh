#!/bin/sh
# Peak heap of a real velmora run, measured with valgrind's massif: the
# program starts in a run directory whose roms/ holds FILES ROM files (and,
# for comparison, in one whose roms/ is empty), stays in its menu for a few
# seconds and is ended with SIGTERM, which it takes as a quit request. Prints
# both peaks, their difference and what FILES catalogue entries need.
#
#   bench/heap.sh [BUILD_DIR] [FILES]
#
# BUILD_DIR defaults to build-bench, FILES to 10000. The massif files stay in
# BUILD_DIR/massif for ms_print.
set -eu

cd "$(dirname "$0")/.."
build=$(cd "${1:-build-bench}" && pwd)
files=${2:-10000}
program=$build/velmora
if [ ! -x "$program" ]; then
    echo "heap.sh: $program not built (cmake --build $build --target velmora)" >&2
    exit 1
fi
out=$build/massif
rm -rf "$out"
mkdir -p "$out"

# run NAME COUNT: one run in a fresh run directory with COUNT ROM files;
# prints the peak heap in bytes (useful heap plus allocator overhead).
run() {
    dir=$out/$1
    mkdir -p "$dir/roms"
    cp "$build/run/font.ttf" "$build/run/beep.wav" "$build/run/velmora.bmp" "$dir/"
    n=0
    while [ "$n" -lt "$2" ]; do
        : >"$dir/roms/rom$n.ch8"
        n=$((n + 1))
    done
    (cd "$dir" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
        valgrind --tool=massif --peak-inaccuracy=0 --threshold=0.1 --massif-out-file="$out/$1.massif" "$program" \
        >"$out/$1.out" 2>"$out/$1.valgrind") &
    sleep 8
    pkill -TERM -f "massif-out-file=$out/$1.massif" || true
    wait
    # The peak snapshot: its total, and what scanRoms holds in it.
    ms_print "$out/$1.massif" | awk '
        /Detailed snapshots:/ { if (match($0, /[0-9]+ \(peak\)/)) peak = substr($0, RSTART, RLENGTH - 7) + 0 }
        NF == 6 && $1 ~ /^[0-9]+$/ && $3 ~ /^[0-9,]+$/ { n = $1 + 0; t = $3; gsub(",", "", t); total[n] = t }
        /\(heap allocation functions\)/ { inside = 1; next }
        inside && /^->.*scanRoms\(\)/ { s = $2; gsub(/[(B),]/, "", s); scan[n] += s }
        inside && /^-+$/ { inside = 0 }
        END { print total[peak] + 0, scan[peak] + 0 }'
}

set -- $(run empty 0)
emptyPeak=$1 emptyScan=$2
set -- $(run full "$files")
fullPeak=$1 fullScan=$2
need=$((files * 255))
echo "peak heap with an empty roms/:         $emptyPeak bytes (catalogue $emptyScan)"
echo "peak heap with $files ROM files:     $fullPeak bytes (catalogue $fullScan)"
echo "difference:                            $((fullPeak - emptyPeak)) bytes"
echo "$files entries of 255 bytes need:    $need bytes, with one slot more $((need + 255))"
