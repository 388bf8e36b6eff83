#!/bin/bash
# Checks the installed game from outside, the way a user or a distribution
# meets it.
#
#   checktree.sh install BUILD SOURCE SCRATCH APPDIR APPID
#       cmake --install into a fresh prefix and check the tree;
#   checktree.sh deb BUILD SOURCE SCRATCH APPDIR APPID
#       build the Debian package with cpack, list it, unpack it into a
#       scratch root, check the tree and the control fields.
#
# APPDIR is the program's folder relative to the prefix (lib/quorvia),
# APPID the desktop id (the desktop entry, metainfo and icon names).
set -u -o pipefail

mode=$1 build=$2 source=$3 scratch=$4 appdir=$5 appid=$6
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
note() { echo "note: $*"; }

# The width and height stored in a PNG header, as "WxH".
png_size() {
    local bytes
    bytes=$(od -An -tu1 -j16 -N8 "$1" | tr -s ' \n' ' ')
    read -r a b c d e f g h <<<"$bytes"
    echo "$(((a << 24) | (b << 16) | (c << 8) | d))x$(((e << 24) | (f << 16) | (g << 8) | h))"
}

# check_layout PREFIX: everything the game needs below PREFIX.
check_layout() {
    local prefix=$1
    local program="$prefix/$appdir/quorvia"

    # The command: a relative link, so that the program's own folder (read
    # from /proc/self/exe, links resolved) is the one with the sounds.
    local link="$prefix/bin/quorvia"
    if [ ! -L "$link" ]; then
        fail "bin/quorvia is not a link"
    else
        case "$(readlink "$link")" in
            /*) fail "bin/quorvia points to an absolute path: $(readlink "$link")" ;;
        esac
        [ "$(readlink -f "$link")" = "$(readlink -f "$program")" ] ||
            fail "bin/quorvia leads to $(readlink -f "$link"), not to $program"
    fi

    if [ ! -x "$program" ] || [ "$(head -c4 "$program" | od -An -c | tr -d ' ')" != '177ELF' ]; then
        fail "$appdir/quorvia is not an executable program"
    else
        # A run path into the build tree would load stale or missing libraries.
        readelf -d "$program" | grep -qE '\((RPATH|RUNPATH)\)' &&
            fail "$appdir/quorvia carries a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
        # Docks tie the window to its entry through this name.
        strings -el "$program" | grep -qxF "$appid" ||
            fail "the program does not declare the desktop file name $appid"
    fi

    local sound
    for sound in esplosi.wav laser.wav sparo.wav; do
        cmp -s "$prefix/$appdir/suoni/$sound" "$source/suoni/$sound" ||
            fail "$appdir/suoni/$sound is missing or differs from the source"
    done

    local desktop="$prefix/share/applications/$appid.desktop"
    if [ ! -f "$desktop" ]; then
        fail "no desktop entry $appid.desktop"
    else
        grep -qx 'Exec=quorvia' "$desktop" || fail "the desktop entry does not run quorvia"
        grep -qx "Icon=$appid" "$desktop" || fail "the desktop entry does not name the icon $appid"
        grep -qx 'Categories=Game;Education;KidsGame;' "$desktop" || fail "the desktop entry's categories"
        grep -q '^Name\[it\]=' "$desktop" && grep -q '^Comment\[it\]=' "$desktop" ||
            fail "the desktop entry has no Italian name or comment"
        if command -v desktop-file-validate >/dev/null; then
            desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the entry"
        else
            note "desktop-file-validate not installed, entry not validated"
        fi
    fi

    local metainfo="$prefix/share/metainfo/$appid.metainfo.xml"
    if [ ! -f "$metainfo" ]; then
        fail "no AppStream metadata $appid.metainfo.xml"
    else
        grep -qF "<launchable type=\"desktop-id\">$appid.desktop</launchable>" "$metainfo" ||
            fail "the metadata does not launch $appid.desktop"
        if command -v appstreamcli >/dev/null; then
            appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"
        else
            note "appstreamcli not installed, metadata not validated"
        fi
    fi

    local size png
    for size in 16 32 48 64 128 256; do
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/$appid.png"
        if [ ! -f "$png" ]; then
            fail "no ${size}x${size} icon"
        elif [ "$(head -c8 "$png" | od -An -tx1 | tr -d ' ')" != 89504e470d0a1a0a ]; then
            fail "the ${size}x${size} icon is not a PNG"
        elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
            fail "the ${size}x${size} icon measures $(png_size "$png")"
        fi
    done

    [ -f "$prefix/share/doc/quorvia/copyright" ] || fail "no share/doc/quorvia/copyright"
}

rm -rf "$scratch"
mkdir -p "$scratch"

case "$mode" in
install)
    cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" ||
        { cat "$scratch/install.log"; fail "cmake --install failed"; exit 1; }
    check_layout "$scratch/prefix"
    ;;
deb)
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
    debs=("$scratch"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb: ${debs[*]}"; exit 1; }
    deb=${debs[0]}
    echo "package: $deb"

    listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list the package"
    grep -qE "^l.* \./usr/bin/quorvia -> \.\./$appdir/quorvia\$" <<<"$listing" ||
        fail "the package has no link usr/bin/quorvia -> ../$appdir/quorvia"
    grep -vq ' root/root ' <<<"$listing" && fail "files not owned by root: $(grep -v ' root/root ' <<<"$listing")"

    dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb cannot unpack the package"
    check_layout "$scratch/root/usr"

    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = quorvia ] || fail "package name $(field Package)"
    [ "$(field Section)" = games ] || fail "section $(field Section)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(field Architecture)"
    [ -n "$(field Maintainer)" ] || fail "no maintainer"
    [ -n "$(field Description)" ] || fail "no description"
    depends=$(field Depends)
    echo "Depends: $depends"
    for pkg in libqt6core6 libqt6gui6 libqt6widgets6 \
               qt6-translations-l10n fonts-liberation2 fonts-dejavu-core; do
        grep -qE "(^|[ ,|])$pkg( |,|\$)" <<<"$depends" || fail "Depends lacks $pkg"
    done
    # Sound is opened at run time: recommended, never a hard dependency.
    recommends=$(field Recommends)
    grep -qE "(^|[ ,|])libpulse0( |,|\$)" <<<"$recommends" || fail "Recommends lacks libpulse0: $recommends"
    grep -qE "libpulse|libqt6multimedia" <<<"$depends" && fail "Depends names sound libraries: $depends"
    # Every dependency must name a real package: this machine has them all,
    # since it built and ran the program.
    for pkg in $(tr ',' '\n' <<<"$depends" | sed -E 's/\|.*//; s/\(.*\)//; s/:any//' | tr -d ' '); do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'ok installed' ||
            fail "Depends names $pkg, which is not installed here"
    done
    ;;
*)
    echo "unknown mode $mode"
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
