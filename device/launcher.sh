# --- What velmora's launchers share (device/launcher.sh) ----------------------
# device-bundle puts this text into velmora.dge and opk-launcher where their
# "launcher.sh goes here" line is, so that each ships as one script.
#
# The menus start the launchers as root on RetroFW and as the user on
# OpenDingux, in folders the user fills by unpacking archives, so any name
# there may already be a link. busybox's cp, mv and ln follow a link at their
# destination (cp writes into the file it points at, mv and ln move or link
# into the folder it points at), and so does a redirection, even under set -C
# where the link points at a device. So the launchers give those commands only
# destinations where nothing is, or names in a folder this start has just
# made itself, look at every name with [ -L ] before anything else, and
# remove only what a launcher made.

# The log's name while there is none is empty: notes go to stderr then.
log=""
# This start's own folder while it has one (own_folder), removed on failure.
own=""
log_keep=100

# note TEXT...: a line in the log (stdout and stderr are the log once it is
# open), or on stderr while there is none. printf, since dash's echo reads
# backslashes in the text (a HOME with \c in it) as escapes.
note() {
    if [ -n "$log" ]; then
        printf 'velmora: %s\n' "$*"
    else
        printf 'velmora: %s\n' "$*" >&2
    fi
}

# fail TEXT...: says why, in the log and on the stderr the launcher was given
# (fd 3), and ends with status 1.
fail() {
    note "$*"
    if [ -n "$log" ]; then
        printf 'velmora: %s\n' "$*" >&3
    fi
    if [ -n "$own" ]; then
        rm -rf "$own"
    fi
    exit 1
}

# nothing NAME: nothing at all is at NAME, not even a dangling link.
nothing() {
    [ ! -e "$1" ] && [ ! -L "$1" ]
}

# kind NAME: what is at NAME, in words.
kind() {
    if [ -L "$1" ]; then
        printf 'a link to %s\n' "$(readlink "$1")"
    elif [ -d "$1" ]; then
        echo "a folder"
    elif [ -f "$1" ]; then
        echo "a file"
    else
        echo "neither a file nor a folder"
    fi
}

# plain PATH: PATH, with ./ before it where it begins with "-", so that no
# command takes it for an option (a HOME of "-x").
plain() {
    case $1 in
    -*) printf './%s\n' "$1" ;;
    *) printf '%s\n' "$1" ;;
    esac
}

# alive PID: the process PID is running; without /proc every one counts as
# running.
alive() {
    [ -d "/proc/$1" ] || [ ! -d "/proc/$$" ]
}

# seconds: the time in seconds in $seconds, from a clock that only goes
# forward: the time since boot (a handheld's clock may be set back, or start
# in 1970), date's where there is no /proc, and where neither answers the
# time pause has slept.
paused=0
seconds() {
    seconds=""
    read -r seconds _ 2>/dev/null </proc/uptime
    seconds=${seconds%%.*}
    case $seconds in
    "" | *[!0-9]*) seconds=$(date +%s 2>/dev/null) ;;
    esac
    case $seconds in
    "" | *[!0-9]*) seconds=$((paused / 10)) ;;
    esac
}

# pause: sleeps a fifth of a second, or a second where sleep takes whole
# seconds only.
pause() {
    if sleep 0.2 2>/dev/null; then
        paused=$((paused + 2))
    else
        sleep 1
        paused=$((paused + 10))
    fi
}

# own_folder FOLDER: makes a new empty folder of this start's own in FOLDER
# and names it in $own; false when nothing can be made there. mkdir never
# follows a link, and fails on any name that is taken: such a name is
# skipped. The folders of starts that ended without removing theirs (killed,
# the power gone) are removed first.
own_folder() {
    for own_old in "$1"/.velmora-start.*; do
        own_pid=${own_old##*/.velmora-start.}
        own_pid=${own_pid%%.*}
        case $own_pid in
        "" | *[!0-9]*) continue ;;
        esac
        # This start has none yet, so one of its number is of an earlier boot.
        if [ -d "$own_old" ] && [ ! -L "$own_old" ] && { [ "$own_pid" = "$$" ] || ! alive "$own_pid"; }; then
            rm -rf "$own_old"
        fi
    done
    own_try=0
    while [ "$own_try" -lt 20 ]; do
        own=$1/.velmora-start.$$.$own_try
        if mkdir "$own" 2>/dev/null; then
            return 0
        fi
        if nothing "$own"; then
            break
        fi
        own_try=$((own_try + 1))
    done
    own=""
    return 1
}

# tmp_folder: names in $tmp_folder the folder for the log outside the
# program's own: velmora-UID in ${TMPDIR:-/tmp}. Every user writes /tmp, so
# the name is taken only where it is a folder (not a link) of this user's,
# of mode 700, made here with umask 077 if nothing is there; ls -ldn tells
# both in one look, and in a sticky folder only its owner can rename it
# afterwards. Where the name is another's, this start makes velmora-UID.PID
# instead. False where there is no such folder, or TMPDIR is a folder others
# can rename in (writable by its group or everyone, and not sticky).
tmp_folder() {
    tmp_uid=$(id -u 2>/dev/null) || return 1
    tmp_base=$(plain "${TMPDIR:-/tmp}")
    tmp_mode=$(ls -ldn "$tmp_base/" 2>/dev/null) || return 1
    tmp_mode=${tmp_mode%% *}
    case $tmp_mode in
    d*[tT] | d*[tT][.+]) ;;
    d????w* | d???????w*) return 1 ;;
    esac
    for tmp_folder in "$tmp_base/velmora-$tmp_uid" "$tmp_base/velmora-$tmp_uid.$$"; do
        (umask 077 && mkdir "$tmp_folder") 2>/dev/null
        tmp_line=$(ls -ldn "$tmp_folder" 2>/dev/null) || continue
        set -f
        # shellcheck disable=SC2086 # the fields of ls's line
        set -- $tmp_line
        set +f
        if { [ "$1" = drwx------ ] || [ "$1" = drwx------. ]; } && [ "$3" = "$tmp_uid" ]; then
            return 0
        fi
    done
    return 1
}

# pin NAME: names in $pinned the file at NAME as it is now, so that it can
# be read and opened without going through NAME again: a hard link to it in
# this start's own folder. Where the file system has no hard links (FAT),
# NAME itself: such a file system has no links or FIFOs that could come to
# be there either. False when what is at NAME is not a file.
pin() {
    pinned=$own/pinned
    rm -f "$pinned"
    if ln "$1" "$pinned" 2>/dev/null; then
        [ -f "$pinned" ] && [ ! -L "$pinned" ] && return 0
        rm -f "$pinned"
        return 1
    fi
    pinned=$1
    [ -f "$1" ] && [ ! -L "$1" ]
}

# in_use NAME: a process has the file at NAME open (a velmora still running
# writes its log). Without /proc, none has. (-ef is not POSIX; dash's and
# busybox's test have it.)
in_use() {
    for in_use_fd in /proc/[0-9]*/fd/[0-9]*; do
        # shellcheck disable=SC3013
        [ "$in_use_fd" -ef "$1" ] && return 0
    done
    return 1
}

# trimming FOLDER: another start, still running, has a trimmed log in its
# own folder in FOLDER, about to be renamed to the log.
trimming() {
    for trimming_copy in "$1"/.velmora-start.*/velmora.log; do
        [ "$trimming_copy" = "$own/velmora.log" ] && continue
        trimming_pid=${trimming_copy##*/.velmora-start.}
        trimming_pid=${trimming_pid%%.*}
        if [ -f "$trimming_copy" ] && alive "$trimming_pid"; then
            return 0
        fi
    done
    return 1
}

# log_into FOLDER: stdout and stderr go to FOLDER/velmora.log from here on,
# which keeps the lines of earlier starts: the last $log_keep of them and at
# most 16 KiB, the newest last. The trimmed log is made in this start's own
# folder, opened there and renamed over the old one, so that neither the
# name nor the program's output ever goes through a link; but only where no
# process has the old one open (a velmora still running) and no other start
# has a trimmed log about to be renamed, so that every start keeps its lines.
# Otherwise, and where the trim fails (a full card), the log is appended to
# as it is. False when what is at the name is not a file.
log_into() {
    log_into_name=$1/velmora.log
    log_into_trim=""
    log_into_why=""
    if pin "$log_into_name"; then
        # The trimmed log gets its name only once it is whole. busybox's
        # tail ends with status 0 where a write fails (a full card): the
        # sizes tell.
        if tail -c 16384 "$pinned" >"$own/part" 2>"$own/why" &&
           [ "$(wc -c <"$own/part")" -eq "$(tail -c 16384 "$pinned" | wc -c)" ] &&
           tail -n "$log_keep" "$own/part" >"$own/trim" 2>>"$own/why" &&
           [ "$(wc -c <"$own/trim")" -eq "$(tail -n "$log_keep" "$own/part" | wc -c)" ] &&
           mv "$own/trim" "$own/velmora.log" 2>>"$own/why"; then
            log_into_trim=yes
        else
            log_into_why=$(head -c 200 "$own/why" 2>/dev/null | tr '\n' ' ')
            log_into_why="$log_into_name is kept as it was: its trimmed copy could not be written${log_into_why:+ ($log_into_why)}"
        fi
        rm -f "$own/part" "$own/trim" "$own/why" "$own/pinned"
    elif nothing "$log_into_name"; then
        : >"$own/velmora.log" 2>/dev/null && log_into_trim=yes
    else
        return 1
    fi
    if [ -n "$log_into_trim" ] && ! in_use "$log_into_name" && ! trimming "$1" && ! [ -L "$log_into_name" ]; then
        exec >>"$own/velmora.log" 2>&1
        if mv -f "$own/velmora.log" "$log_into_name" 2>/dev/null; then
            log=$log_into_name
            return 0
        fi
    fi
    rm -f "$own/velmora.log"
    log_into_try=0
    while [ "$log_into_try" -lt 5 ]; do
        log_into_try=$((log_into_try + 1))
        if pin "$log_into_name"; then
            exec >>"$pinned" 2>&1
            rm -f "$own/pinned"
            # A start about to rename its trimmed log may have looked before
            # this one opened the log: once those are in place, the log is
            # still the file opened here, or it is opened again.
            seconds
            log_into_until=$((seconds + 3))
            while trimming "$1" && [ "$seconds" -lt "$log_into_until" ]; do
                pause
                seconds
            done
            # shellcheck disable=SC3013
            if [ ! -d "/proc/$$" ] || [ "/proc/$$/fd/1" -ef "$log_into_name" ]; then
                log=$log_into_name
                [ -z "$log_into_why" ] || note "$log_into_why"
                return 0
            fi
            continue
        fi
        nothing "$log_into_name" || return 1
        # Made where nothing is: a hard link fails where another start made
        # it at the same moment, and the loop opens that one.
        : >"$own/new" 2>/dev/null || return 1
        if ! ln "$own/new" "$log_into_name" 2>/dev/null && ! ln "$own/new" "$own/linked" 2>/dev/null; then
            # No hard links on this file system.
            nothing "$log_into_name" && mv "$own/new" "$log_into_name"
        fi
        rm -f "$own/new" "$own/linked"
    done
    return 1
}

# open_log FOLDER: from here on stdout and stderr go to FOLDER/velmora.log
# (log_into), or, where that cannot be written or is not a file, to
# velmora.log in a folder of this user's own in ${TMPDIR:-/tmp}
# (tmp_folder); an empty FOLDER means that one at once.
open_log() {
    open_log_why=""
    for open_log_dir in ${1:+"$1"} ""; do
        if [ -z "$open_log_dir" ]; then
            if ! tmp_folder; then
                open_log_why="${open_log_why:+$open_log_why; }no folder of this user's own in ${TMPDIR:-/tmp}"
                break
            fi
            open_log_dir=$tmp_folder
        fi
        open_log_name=$open_log_dir/velmora.log
        if [ -L "$open_log_name" ] || { [ -e "$open_log_name" ] && [ ! -f "$open_log_name" ]; }; then
            open_log_why="$open_log_name is $(kind "$open_log_name"), not velmora's log: it is left as it is"
            continue
        fi
        if ! own_folder "$open_log_dir"; then
            open_log_why="cannot write into $open_log_dir"
            continue
        fi
        if log_into "$open_log_dir"; then
            rm -rf "$own"
            own=""
            if [ -n "$open_log_why" ]; then
                note "$open_log_why"
            fi
            return 0
        fi
        rm -rf "$own"
        own=""
        open_log_why="$open_log_name is $(kind "$open_log_name"), not velmora's log: it is left as it is"
    done
    note "$open_log_why; no log is kept"
}

# start_note WHAT: the first line of this start in the log, with velmora's
# version (device-bundle puts it in); SDL's line on the framebuffer's mode
# follows once the program has set it.
start_note() {
    note "start, $(date '+%Y-%m-%d %H:%M:%S'): velmora @velmora_version@, $*"
}

# choose_sound: the environment velmora's SDL needs from a launcher. The menus
# do not all set SDL_NOMOUSE, and these devices have no mouse. With an ALSA
# playback device SDL finds it (ALSA first, then OSS). With /dev/dsp alone
# (RetroFW) SDL is sent to OSS straight away: its ALSA attempt would only put
# alsa-lib's complaints about a missing /usr/share/alsa into the log. Where
# there is no sound device at all, SDL's dummy driver lets velmora run
# silent. A driver the user chose is kept.
choose_sound() {
    SDL_NOMOUSE=${SDL_NOMOUSE-1}
    export SDL_NOMOUSE
    if [ -n "${SDL_AUDIODRIVER+set}" ]; then
        note "sound: SDL_AUDIODRIVER=$SDL_AUDIODRIVER, as it was set"
        return 0
    fi
    for choose_device in /dev/snd/pcmC*D*p; do
        if [ -e "$choose_device" ]; then
            note "sound: $choose_device"
            return 0
        fi
    done
    if [ -e /dev/dsp ]; then
        SDL_AUDIODRIVER=dsp
        export SDL_AUDIODRIVER
        note "sound: /dev/dsp, with SDL_AUDIODRIVER=dsp"
        return 0
    fi
    SDL_AUDIODRIVER=dummy
    export SDL_AUDIODRIVER
    note "sound: neither /dev/dsp nor an ALSA playback device (/dev/snd/pcmC*D*p) is here," \
        "so velmora runs silent, with SDL_AUDIODRIVER=dummy"
}
# choose_alsa_config FOLDER: where there is an ALSA playback device but the
# system has no ALSA configuration (/usr/share/alsa/alsa.conf, where the
# device build's alsa-lib looks), alsa-lib gets the bundle's own,
# FOLDER/alsa.conf: the first card through plug. Without it alsa-lib knows
# no default device ("Unknown PCM default"), and SDL then stops with no
# sound or falls back to OSS after complaining into the log. alsa-lib takes
# the variable as a list cut at spaces and colons, so a FOLDER holding one
# cannot be named. A configuration the user chose is kept.
choose_alsa_config() {
    for alsa_device in /dev/snd/pcmC*D*p; do
        [ -e "$alsa_device" ] && break
    done
    [ -e "$alsa_device" ] || return 0
    if [ -n "${ALSA_CONFIG_PATH+set}" ] || [ -n "${ALSA_CONFIG_DIR+set}" ]; then
        note "sound: ALSA's configuration as it was set: ALSA_CONFIG_PATH=${ALSA_CONFIG_PATH-}" \
            "ALSA_CONFIG_DIR=${ALSA_CONFIG_DIR-}"
    elif [ -f /usr/share/alsa/alsa.conf ]; then
        note "sound: ALSA with the system's configuration, /usr/share/alsa/alsa.conf"
    else
        case $1 in
        *[:\ ]*)
            note "sound: no ALSA configuration in /usr/share/alsa, and velmora's own cannot be" \
                "named from $1 (a space or a colon in it)"
            ;;
        *)
            ALSA_CONFIG_PATH=$1/alsa.conf
            export ALSA_CONFIG_PATH
            note "sound: ALSA with velmora's own configuration, ALSA_CONFIG_PATH=$ALSA_CONFIG_PATH:" \
                "there is none in /usr/share/alsa"
            ;;
        esac
    fi
}
# --- end of what the launchers share -------------------------------------------
