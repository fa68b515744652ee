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
# open), or on stderr while there is none.
note() {
    if [ -n "$log" ]; then
        echo "velmora: $*"
    else
        echo "velmora: $*" >&2
    fi
}

# fail TEXT...: says why, in the log and on the stderr the launcher was given
# (fd 3), and ends with status 1.
fail() {
    note "$*"
    if [ -n "$log" ]; then
        echo "velmora: $*" >&3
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
        echo "a link to $(readlink "$1")"
    elif [ -d "$1" ]; then
        echo "a folder"
    elif [ -f "$1" ]; then
        echo "a file"
    else
        echo "neither a file nor a folder"
    fi
}

# own_folder FOLDER: makes a new empty folder of this start's own in FOLDER
# and names it in $own; false when nothing can be made there. mkdir never
# follows a link, and fails on any name that is taken: such a name is skipped.
own_folder() {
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

# open_log FOLDER: from here on stdout and stderr go to FOLDER/velmora.log,
# or, where that cannot be written or is not a file, to velmora.log in
# ${TMPDIR:-/tmp}; an empty FOLDER means that one at once. The lines of
# earlier starts are kept, the last $log_keep of them and at most 16 KiB, the
# newest last. The new log is made in a folder of this start's own, opened
# there, and only then renamed over the old one, so that neither the name
# nor the program's output ever goes through a link.
open_log() {
    open_log_why=""
    for open_log_dir in ${1:+"$1"} "${TMPDIR:-/tmp}"; do
        open_log_name=$open_log_dir/velmora.log
        if [ -L "$open_log_name" ] || { [ -e "$open_log_name" ] && [ ! -f "$open_log_name" ]; }; then
            open_log_why="$open_log_name is $(kind "$open_log_name"), not velmora's log: it is left as it is"
            continue
        fi
        if ! own_folder "$open_log_dir"; then
            open_log_why="cannot write into $open_log_dir"
            continue
        fi
        if [ -f "$open_log_name" ]; then
            tail -c 16384 "$open_log_name" | tail -n "$log_keep" >"$own/velmora.log"
        else
            : >"$own/velmora.log"
        fi
        exec >>"$own/velmora.log" 2>&1
        if [ -L "$open_log_name" ] || ! mv -f "$own/velmora.log" "$open_log_name"; then
            # Left in this start's folder, where it stays.
            log=$own/velmora.log
            own=""
            return 0
        fi
        rmdir "$own"
        own=""
        log=$open_log_name
        if [ -n "$open_log_why" ]; then
            note "$open_log_why"
        fi
        return 0
    done
    note "$open_log_why; no log is kept"
}

# start_note WHAT: the first line of this start in the log.
start_note() {
    note "start, $(date '+%Y-%m-%d %H:%M:%S'): $*"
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
