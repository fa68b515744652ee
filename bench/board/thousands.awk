# The board benchmark's tables write their figures as whole numbers with a
# comma between thousands; report.awk and compare.awk load this beside them.
function thousands(x,   s, out, sign) {
    s = sprintf("%.0f", x); sign = ""
    if (substr(s, 1, 1) == "-") { sign = "-"; s = substr(s, 2) }
    out = ""
    while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
    return sign s out
}
