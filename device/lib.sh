# Shell helpers that the device scripts and the CI stages share; sourced,
# never run. POSIX sh.
#
# Before sourcing, a script sets `me` to the name its messages start with.

now() { date +%s.%N; }
# since START: the time from START (a value of now) until now, as "1.2 s".
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }

# step NAME LOG COMMAND...: says that NAME starts (with the time it took the
# last time, which the end of LOG keeps), runs COMMAND with its output in
# LOG, says how long it took, and on failure shows the end of LOG (the whole
# of it when step_show_all is yes) and exits 1. COMMAND may be a function of the script:
# it runs in a subshell with set -e, so that it stops at its first failing
# command, and in the foreground, so that Ctrl-C ends it and all it started
# (a background job would ignore Ctrl-C). The shell ignores set -e in a
# condition: never call step in an if, a !, a && or a ||.
step() {
    step_name=$1 step_log=$2
    shift 2
    step_last=""
    if [ -f "$step_log" ]; then
        step_last=$(tail -n 1 "$step_log" | sed -n 's/^step took \(.*\)$/\1/p')
    fi
    echo "$me: $step_name starts${step_last:+ ($step_last the last time)}"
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
    step_took=$(since "$step_start")
    echo "step took $step_took" >>"$step_log"
    echo "$me: $step_name $step_took"
}

# The helpers of libgcc2.c that the device's libgcc.a holds (device-bundle's
# build_libgcc); libgcc's Makefile builds the division ones with exceptions.
libgcc_functions="_muldi3 _negdi2 _lshrdi3 _ashldi3 _ashrdi3 _cmpdi2 _ucmpdi2
_absvsi2 _absvdi2 _addvsi3 _addvdi3 _subvsi3 _subvdi3 _mulvsi3 _mulvdi3 _negvsi2 _negvdi2
_ffssi2 _ffsdi2 _clz _clzsi2 _clzdi2 _ctzsi2 _ctzdi2 _popcount_tab _popcountsi2 _popcountdi2
_paritysi2 _paritydi2 _powisf2 _powidf2 _mulsc3 _muldc3 _divsc3 _divdc3 _bswapsi2 _bswapdi2
_clrsbsi2 _clrsbdi2 _fixunssfsi _fixunsdfsi _fixsfdi _fixdfdi _fixunssfdi _fixunsdfdi
_floatdisf _floatdidf _floatundisf _floatundidf"
libgcc_divmod="_divdi3 _moddi3 _divmoddi4 _udivdi3 _umoddi3 _udivmoddi4"
# libgcc_objects MARCH TREE INCLUDE OUT: those helpers compiled for
# -march=MARCH with libgcc's flags into the folder OUT, from TREE (gcc's
# files in TREE/gcc, their configuration in TREE/config) over the C headers
# in INCLUDE (musl's). Needs target set.
libgcc_objects() {
    mkdir -p "$4"
    for function in $libgcc_functions $libgcc_divmod; do
        case " $libgcc_divmod " in
        *" $function "*) exceptions="-fexceptions -fnon-call-exceptions" ;;
        *) exceptions="" ;;
        esac
        # shellcheck disable=SC2086
        $target-gcc -march="$1" -O2 -g0 -fbuilding-libgcc -fno-stack-protector -DIN_LIBGCC2 \
            -fvisibility=hidden -DHIDE_EXPORTS $exceptions -nostdinc -isystem "$3" \
            -isystem "$($target-gcc -print-file-name=include)" -I "$2/config" -I "$2/gcc/libgcc" \
            -I "$2/gcc/gcc" -I "$2/gcc/include" -DL$function -c "$2/gcc/libgcc/libgcc2.c" \
            -o "$4/$function.o"
    done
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
