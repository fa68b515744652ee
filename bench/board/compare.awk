# The board benchmark's before/after tables: two figures files (the
# `figures` that bench/board/report.awk writes), the earlier one first.
# Variables: before, after (the columns' names).

FNR == NR { old[$1] = $2; next }
{ now[$1] = $2 }

function cell(a, key) { return (key in a) ? thousands(a[key]) : "—" }

END {
    ncase = split("nodraw nodraw-panel dxyn3 dxyn3-panel redraw redraw-panel menu", cases, " ")
    split("ROM that never draws|same, panel on|ROM with DXYN in every 3rd instruction|same, panel on|ROM that clears and redraws|same, panel on|menu frames/s (the marker moved)", label, "|")
    printf "Rates, %s against %s:\n\n", after, before
    printf "| case | 400x240, 62.5 MIPS: %s | %s | fixed 320x240x32, 125 MIPS: %s | %s |\n", before, after, before, after
    print "|---|---:|---:|---:|---:|"
    for (c = 1; c <= ncase; c++)
        printf "| %s | %s | %s | %s | %s |\n", label[c], cell(old, "rate.24Kf." cases[c]), cell(now, "rate.24Kf." cases[c]),
            cell(old, "rate.fixed." cases[c]), cell(now, "rate.fixed." cases[c])

    split("24Kf fixed fixed640", boards, " ")
    split("400x240|fixed 320x240x32|fixed 640x480x32", boardName, "|")
    nrow = split("present notick dxyn panel dxynpanel redraw redrawpanel menu menupage", row, " ")
    split("whole present|no-tick iteration|DXYN tick|panel tick|DXYN + panel|clear-and-redraw tick|same, panel on|menu frame, the marker moved|menu frame, a page turned", rowName, "|")
    printf "\nPer main-loop iteration (all of it: the no-tick iteration not taken off), %s against %s:\n\n", after, before
    printf "| board | kind | instructions: %s | %s | L1 D misses: %s | %s | framebuffer stores: %s | %s |\n", before, after, before, after, before, after
    print "|---|---|---:|---:|---:|---:|---:|---:|"
    for (bi = 1; bi <= 3; bi++)
        for (r = 1; r <= nrow; r++) {
            b = boards[bi]; key = b "." row[r]
            ins = "instructions." key
            if (!(ins in old) && !(ins in now)) continue
            printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", boardName[bi], rowName[r], cell(old, ins), cell(now, ins),
                cell(old, "l1dmisses." key), cell(now, "l1dmisses." key), cell(old, "fbstores." key), cell(now, "fbstores." key)
        }
}
