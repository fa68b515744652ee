# The board benchmark's tables, from the boots' logs (bench/board/run passes
# each driver boot's cache-model log, NAME-cache.log, before its serial log
# NAME.log): the "sample:" and "driver:" lines of the serial logs, the
# "cache: mark" lines of the cache model's. Each boot's board and shift come
# from its name. Prints the tables in Markdown, writes every figure as a
# "key value" line to the file `figures` and ends with the verdict on the
# targets.
#
# Variables: date, fpuless (yes or no), figures (the figures file).

function value(key,   k) {
    for (k = 3; k <= NF; k++) if (index($k, key "=") == 1) return substr($k, length(key) + 2)
    return ""
}
# The serial console ends its lines with CR LF.
{ sub(/\r$/, "") }
FNR == 1 {
    name = FILENAME; sub(/.*\//, "", name); sub(/\.log$/, "", name)
    cachelog = sub(/-cache$/, "", name)
    shift = name; sub(/.*-/, "", shift)
    board = name ~ /^fpuless/ ? "24Kc" : name ~ /^fixed640/ ? "fixed640" : name ~ /^fixed/ ? "fixed" : "24Kf"
    shiftOf[board] = shift
    ips = 1e9 / 2 ^ shift
}
cachelog { modelled[board] = 1 }
cachelog && /^cache: mark / {
    for (k = 4; k <= NF; k++) {
        split($k, kv, "=")
        C[board, $3, kv[1]] = kv[2]
    }
    next
}
# The range the cache model took as the framebuffer's.
cachelog && /^cache: framebuffer (start|end) / { took[board, $3] = $4; next }
cachelog { next }
/^sample: count / { rate[board, $3] = value("instructions") / value("seconds") }
/^driver: framebuffer / {
    mode[board] = value("mode"); named[board, "start"] = value("start"); named[board, "end"] = value("end")
}
/^driver: [a-z]/ && value("iterations") != "" {
    k = board SUBSEP $2
    n[k] = value("iterations"); ticks[k] = value("ticks"); dxyn[k] = value("dxyn")
    cost[k] = value("seconds") * ips / n[k]; fpu[k] = value("fpu")
    usr[k] = value("user") / value("seconds"); krn[k] = value("system") / value("seconds")
    m = value("mark")
    if ((board, m, "insns") in C && (board, m - 1, "insns") in C) {
        dmiss[k] = (C[board, m, "dmiss"] - C[board, m - 1, "dmiss"]) / n[k]
        kmiss[k] = (C[board, m, "kdmiss"] - C[board, m - 1, "kdmiss"]) / n[k]
        fbst[k] = (C[board, m, "fbstores"] - C[board, m - 1, "fbstores"]) / n[k]
        fbld[k] = (C[board, m, "fbloads"] - C[board, m - 1, "fbloads"]) / n[k]
        counted = (C[board, m, "insns"] - C[board, m - 1, "insns"]) / n[k]
        # The model counts every instruction; the guest's clock gives the
        # same figure under -icount.
        if (counted < 0.98 * cost[k] || counted > 1.02 * cost[k])
            printf "warning: %s %s: the cache model counted %.0f instructions an iteration, the clock %.0f\n", name, $2, counted, cost[k]
        if (fbld[k] > 0)
            printf "warning: %s %s: %.1f loads from the framebuffer an iteration\n", name, $2, fbld[k]
    }
    want = $2 ~ /^notick/ ? 0 : $2 ~ /^tick/ ? n[k] : -1
    if (want >= 0 && ticks[k] != want)
        printf "warning: %s %s: %d of %d iterations ticked\n", name, $2, ticks[k], n[k]
}

function k2(b, what) { return b SUBSEP what }
function kilo(x) { return x >= 1e6 ? sprintf("%.1fM", x / 1e6) : sprintf("%.0fk", x / 1000) }
function judge(ok, what) {
    targets++
    if (!ok) { failed++; unmet = unmet (unmet == "" ? "" : "; ") what }
    return ok ? "met" : "not met"
}
# A per-iteration figure of one DXYN tick from a batch of the DXYN ROM, whose
# other ticks cost what the batch of the never-drawing ROM measured.
function dxynShare(a, b, batch, other,   kb, ko) {
    kb = k2(b, batch); ko = k2(b, other)
    if (!(kb in a) || !(ko in a) || dxyn[kb] == 0) return ""
    return (a[kb] * n[kb] - (n[kb] - dxyn[kb]) * a[ko]) / dxyn[kb]
}
function figure(key, x) { if (x != "") printf "%s %.1f\n", key, x >figures }
function cell(x, digits) { return x == "" ? "—" : digits ? sprintf("%." digits "f", x) : thousands(x) }

END {
    split("24Kf fixed fixed640", boards, " ")
    boardName["24Kf"] = "400x240x16 (Cirrus), shift 4, 62.5 MIPS"
    boardName["fixed"] = "fixed 320x240x32 (bochs), shift 3, 125 MIPS"
    boardName["fixed640"] = "fixed 640x480x32 (bochs), shift 3, 125 MIPS"
    boardName["24Kc"] = "400x240x16, -cpu 24Kc (no FPU), shift 4"

    # The iteration kinds: a batch, or a DXYN tick shared out of one.
    nrow = split("present notick tick dxyn notickpanel panel dxynpanel redraw redrawpanel menu menupage menustill", row, " ")
    split("present of the whole screen (SDL_UpdateRect alone)|no-tick iteration|tick (non-drawing, panel off)|DXYN tick|no-tick iteration, panel on|panel tick|DXYN + panel|tick of the ROM that clears and redraws (its mean)|same, panel on|menu frame, the marker moved|menu frame, a page turned (the whole menu drawn)|menu frame, nothing changed", rowName, "|")
    split("present notick tick tick-dxyn3 notick-panel tick-panel tick-dxyn3-panel tick-redraw tick-redraw-panel menu menu-page menu-still", batchOf, " ")
    for (bi = 1; bi <= 4; bi++) {
        b = bi <= 3 ? boards[bi] : "24Kc"
        # Without the range the driver named, the model counted no
        # framebuffer store: no figure then, rather than a zero.
        fbknown = (b, "start") in named && took[b, "start"] == named[b, "start"] && took[b, "end"] == named[b, "end"]
        if (!fbknown && b in modelled)
            printf "warning: %s: the cache model took %s-%s as the framebuffer, the driver named %s-%s\n", b, took[b, "start"], took[b, "end"], named[b, "start"], named[b, "end"]
        for (r = 1; r <= nrow; r++) {
            kb = k2(b, batchOf[r])
            if (row[r] == "dxyn" || row[r] == "dxynpanel") {
                other = row[r] == "dxyn" ? "tick" : "tick-panel"
                I[b, r] = dxynShare(cost, b, batchOf[r], other)
                D[b, r] = dxynShare(dmiss, b, batchOf[r], other)
                K[b, r] = dxynShare(kmiss, b, batchOf[r], other)
                F[b, r] = dxynShare(fbst, b, batchOf[r], other)
            } else {
                I[b, r] = (kb in cost) ? cost[kb] : ""
                D[b, r] = (kb in dmiss) ? dmiss[kb] : ""
                K[b, r] = (kb in kmiss) ? kmiss[kb] : ""
                F[b, r] = (kb in fbst) ? fbst[kb] : ""
            }
            if (!fbknown) F[b, r] = ""
            figure("instructions." b "." row[r], I[b, r])
            figure("l1dmisses." b "." row[r], D[b, r])
            figure("l1dmisses-kernel." b "." row[r], K[b, r])
            figure("fbstores." b "." row[r], F[b, r])
            if (r > 2 && I[b, r] != "" && I[b, 2] != "") figure("above." b "." row[r], I[b, r] - I[b, 2])
        }
        if (k2(b, "menu") in cost) rate[b, "menu"] = 1e9 / 2 ^ shiftOf[b] / cost[k2(b, "menu")]
    }

    # --- Rates ---
    ncase = split("nodraw nodraw-panel dxyn3 dxyn3-panel redraw redraw-panel menu", cases, " ")
    split("ROM that never draws|same, debugger panel on (F6)|ROM with DXYN in every 3rd instruction|same, panel on|ROM that clears and redraws its picture in every pass|same, panel on|ROM menu, 30 ROMs (frames/s, from the driver)", label, "|")
    printf "Board benchmark, %s: CHIP-8 instructions per guest second (the menu: frames per second)\n\n", date
    print "| case | 400x240, 62.5 MIPS | target | | fixed 320x240x32, 125 MIPS | target | | fixed 640x480x32, 125 MIPS |"
    print "|---|---:|---:|---|---:|---:|---|---:|"
    for (c = 1; c <= ncase; c++) {
        a = rate["24Kf", cases[c]]; b = rate["fixed", cases[c]]; w = rate["fixed640", cases[c]]
        t1 = cases[c] == "menu" ? 600 : 660
        line = sprintf("| %s | %s | ≥ %d | %s", label[c], cell(a, 0), t1,
            judge(a != "" && a >= t1, label[c] " at 62.5 MIPS on 400x240"))
        if (cases[c] == "menu")
            line = line sprintf(" | %s | | ", cell(b, 0))
        else
            line = line sprintf(" | %s | ≥ 660 | %s", cell(b, 0), judge(b != "" && b >= 660, label[c] " at 125 MIPS on fixed 320x240"))
        print line sprintf(" | %s |", cell(w, 0))
        figure("rate.24Kf." cases[c], a); figure("rate.fixed." cases[c], b); figure("rate.fixed640." cases[c], w)
    }

    # --- Each board: instructions and what the memory pays ---
    for (bi = 1; bi <= 3; bi++) {
        b = boards[bi]
        printf "\nMIPS instructions, L1 data misses and framebuffer stores per main-loop iteration, %s (the framebuffer: %s):\n\n", boardName[b], mode[b] == "" ? "?" : mode[b]
        print "| kind | instructions | above no-tick | L1 D misses | of them the kernel's | framebuffer stores | target | |"
        print "|---|---:|---:|---:|---:|---:|---:|---|"
        for (r = 1; r <= nrow; r++) {
            x = I[b, r]; above = r > 2 && x != "" && I[b, 2] != "" ? x - I[b, 2] : ""
            target = ""; verdict = ""
            if (row[r] == "notick") {
                target = "≤ 8k, no framebuffer store"
                verdict = judge(x != "" && x <= 8000 && F[b, r] != "" && F[b, r] == 0, "no-tick iteration on " b)
            } else if (row[r] == "present" && b != "24Kf") {
                limit = b == "fixed" ? 1.0e6 : 3.0e6
                target = "≤ " kilo(limit)
                verdict = judge(x != "" && x <= limit, "whole present on " b)
            } else if (b == "24Kf" && (row[r] == "dxyn" || row[r] == "panel" || row[r] == "dxynpanel" || row[r] == "menu")) {
                limit = row[r] == "dxynpanel" ? 100000 : row[r] == "menu" ? 40000 : 30000
                target = "≤ " kilo(limit) " above"
                verdict = judge(above != "" && above <= limit, rowName[r] " on " b)
            }
            printf "| %s | %s | %s | %s | %s | %s | %s | %s |\n", rowName[r], cell(x, 0),
                above == "" ? "" : sprintf("%+.1fk", above / 1000), cell(D[b, r], 0), cell(K[b, r], 0),
                cell(F[b, r], 0), target, verdict
        }
        k = k2(b, "present")
        if (k in usr)
            printf "\nThe present's guest time: %.0f %% in the program, %.0f %% in the kernel for it, %.0f %% elsewhere (interrupts, other threads).\n", 100 * usr[k], 100 * krn[k], 100 * (1 - usr[k] - krn[k] > 0 ? 1 - usr[k] - krn[k] : 0)
    }

    if (fpuless == "yes") {
        print "\nWithout an FPU (-cpu 24Kc) against the default (-cpu 24Kf), 400x240, shift 4, ROM that never draws:\n"
        print "| | 24Kf | 24Kc | change |"
        print "|---|---:|---:|---:|"
        a = rate["24Kf", "nodraw"]; b = rate["24Kc", "nodraw"]
        if (a != "" && b != "") printf "| CHIP-8 instructions/s | %.0f | %.0f | %+.1f %% |\n", a, b, 100 * (b - a) / a
        split("2 3 6", fr, " ")
        for (j = 1; j <= 3; j++) {
            r = fr[j]; a = I["24Kf", r]; b = I["24Kc", r]
            if (a != "" && b != "") printf "| instructions per %s | %s | %s | %+.1f %% |\n", rowName[r], thousands(a), thousands(b), 100 * (b - a) / a
        }
        a = k2("24Kf", "notick"); b = k2("24Kc", "notick")
        if (a in n && b in n) printf "| FPU emulations per no-tick iteration | %.1f | %.1f | |\n", fpu[a] / n[a], fpu[b] / n[b]
    }

    printf "\nTargets: %d of %d met", targets - failed, targets
    if (failed) printf "; not met: %s", unmet
    print failed ? "\nVerdict: FAIL" : "\nVerdict: PASS"
}
