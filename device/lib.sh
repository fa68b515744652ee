# Shell helpers that the device scripts and the CI stages share; sourced,
# never run. POSIX sh.
#
# Before sourcing, a script sets `me` to the name its messages start with.

now() { date +%s.%N; }
# since START: the time from START (a value of now) until now, as "1.2 s".
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# step NAME LOG COMMAND...: runs COMMAND with its output in LOG, says how long
# it took, and on failure shows the end of LOG (the whole of it when
# step_show_all is yes) and exits 1. COMMAND may be a function of the script:
# it runs in a subshell with set -e, so that it stops at its first failing
# command, and in the foreground, so that Ctrl-C ends it and all it started
# (a background job would ignore Ctrl-C). The shell ignores set -e in a
# condition: never call step in an if, a !, a && or a ||.
step() {
    step_name=$1 step_log=$2
    shift 2
    step_start=$(now)
    set +e
    (set -e; "$@") >"$step_log" 2>&1
    step_status=$?
    set -e
    if [ "$step_status" -ne 0 ]; then
        if [ "${step_show_all:-no}" = yes ]; then
            echo "$me: $step_name failed, $step_log:" >&2
            cat "$step_log" >&2
        else
            echo "$me: $step_name failed, end of $step_log:" >&2
            tail -n 40 "$step_log" >&2
        fi
        exit 1
    fi
    echo "$me: $step_name $(since "$step_start")"
}

# mipsel_apt STATE COMMAND ARGUMENTS...: apt-get (COMMAND get) or apt-cache
# (COMMAND cache) with mipsel as its only architecture and a dpkg status,
# lists and cache of its own under STATE, so that Debian's mipsel packages
# can be downloaded and unpacked without touching the host's packages
# (multiarch cannot: libsdl1.2-dev is not co-installable across
# architectures). Downloads go to STATE/cache/archives.
mipsel_apt() {
    apt_state=$1 apt_tool=apt-$2
    shift 2
    mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial"
    : >"$apt_state/status"
    $apt_sudo "$apt_tool" -o APT::Architecture=mipsel -o APT::Architectures::=mipsel \
        -o Dir::State::status="$apt_state/status" -o Dir::State::Lists="$apt_state/lists" \
        -o Dir::Cache="$apt_state/cache" -o Dir::Cache::archives="$apt_state/cache/archives" \
        -o APT::Sandbox::User=root "$@"
}
apt_sudo=""
if [ "$(id -u)" -ne 0 ]; then
    apt_sudo="sudo"
fi
