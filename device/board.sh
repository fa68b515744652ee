# The emulated MIPS board's boot, sourced by the scripts that start it (the
# board's CI stage, the board benchmark): Debian's mipsel Malta kernel and
# busybox-static, and an initramfs of busybox, kernel modules, the device
# bundle and an /init. Needs device/lib.sh sourced first. POSIX sh.
#
# QEMU runs it as
#   qemu-system-mipsel -M malta -m 256 -kernel "$(board_kernel OUT)" \
#       -initrd OUT/initrd.gz -append "console=ttyS0 quiet" ...

# The modules an initramfs holds, with what they need, loaded in order by
# /init: the ES1370 sound card and OSS emulation for /dev/dsp. A script may
# add to it before calling board_initramfs.
board_modules="snd-ens1370 snd-pcm-oss snd-mixer-oss"
# Files copied to the initramfs's root, /, beside the bundle's folder; a
# script may set it before calling board_initramfs.
board_files=""
# A folder whose tree is copied over the initramfs's root (configuration
# files in /etc and /usr/share, say); none when empty.
board_tree=""

# board_fetch OUT: downloads the kernel of the day's linux-image-4kc-malta
# and busybox-static with apt (mipsel only, a state of its own in OUT/apt)
# and unpacks them, not installed, into OUT/packages.
board_fetch() {
    board_out=$1
    mkdir -p "$board_out/debs"
    mipsel_apt "$board_out/apt" get update
    # The metapackage names the kernel of the day.
    board_image=$(mipsel_apt "$board_out/apt" cache depends linux-image-4kc-malta |
        sed -n 's/^ *Depends: \(linux-image-.*\)/\1/p')
    [ -n "$board_image" ]
    rm -f "$board_out"/debs/*.deb
    (cd "$board_out/debs" && mipsel_apt "$board_out/apt" get download "$board_image" busybox-static)
    rm -rf "$board_out/packages"
    mkdir -p "$board_out/packages"
    for deb in "$board_out"/debs/*.deb; do
        dpkg-deb -x "$deb" "$board_out/packages"
    done
}

# board_kernel OUT: the kernel that board_fetch unpacked.
board_kernel() { echo "$1"/packages/boot/vmlinuz-*; }

# board_initramfs OUT ROOT BUNDLE INIT [FILE...]: lays out ROOT (emptied
# first) with busybox, the folder of the bundle tarball BUNDLE at
# /velmora, the files named added to /velmora/roms/, board_files at /,
# board_tree over it, board_modules with their order in
# /lib/modules/load-order, and the script INIT as /init, and packs it into
# OUT/initrd.gz (OUT/$board_initrd when that is set), all owned by root.
board_initramfs() {
    board_out=$1 board_root=$2 board_bundle=$3 board_init=$4
    shift 4
    rm -rf "$board_root"
    mkdir -p "$board_root/bin" "$board_root/proc" "$board_root/sys" "$board_root/dev" \
        "$board_root/lib/modules"
    cp "$board_out/packages/bin/busybox" "$board_root/bin/"
    tar -xzf "$board_bundle" -C "$board_root"
    for rom in "$@"; do
        cp "$rom" "$board_root/velmora/roms/"
    done
    for board_file in $board_files; do
        cp "$board_file" "$board_root/"
    done
    [ -z "$board_tree" ] || cp -R "$board_tree/." "$board_root/"

    board_kmods=$(echo "$board_out"/packages/lib/modules/*/kernel)
    board_order=""
    for module in $board_modules; do
        board_need "$module"
    done
    echo $board_order >"$board_root/lib/modules/load-order"
    echo "modules:$board_order"

    cp "$board_init" "$board_root/init"
    chmod +x "$board_root/init"
    (cd "$board_root" && find . | sort | cpio -o -H newc -R 0:0 --quiet) |
        gzip -6 >"$board_out/${board_initrd:-initrd.gz}"
    echo "initramfs: $(wc -c <"$board_out/${board_initrd:-initrd.gz}") bytes"
}

# board_need MODULE: copies MODULE.ko after the modules it depends on, once.
board_need() {
    case " $board_order " in *" $1 "*) return 0 ;; esac
    board_file=$(find "$board_kmods" -name "$1.ko")
    [ -n "$board_file" ] || { echo "no module $1 in the kernel package"; return 1; }
    for board_dep in $(strings -a "$board_file" | sed -n 's/^depends=//p' | tr , ' '); do
        board_need "$board_dep" || return 1
    done
    cp "$(find "$board_kmods" -name "$1.ko")" "$board_root/lib/modules/"
    board_order="$board_order $1"
}
