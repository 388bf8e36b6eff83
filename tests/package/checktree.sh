#!/bin/bash
# Checks the installed game from outside, the way a user or a distribution
# meets it.
#
#   checktree.sh install BUILD SOURCE SCRATCH APPDIR APPID
#       cmake --install into a fresh user prefix (command in bin/) and, staged
#       with DESTDIR, into /usr/local (command in games/); check both trees;
#   checktree.sh deb BUILD SOURCE SCRATCH APPDIR APPID
#       build the Debian package with cpack, list it, unpack it into a
#       scratch root, check the tree and the control fields, and have lintian
#       check it against Debian policy: any error or warning fails.
#
# APPDIR is the program's folder relative to the prefix (libexec/quorvia),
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

# check_layout PREFIX COMMANDDIR: everything the game needs below PREFIX,
# the command in COMMANDDIR (bin or games) and in no other folder.
check_layout() {
    local prefix=$1 commanddir=$2
    local program="$prefix/$appdir/quorvia"

    # The command: a relative link, so that the program's own folder (read
    # from /proc/self/exe, links resolved) is the one with the sounds.
    local link="$prefix/$commanddir/quorvia"
    if [ ! -L "$link" ]; then
        fail "$commanddir/quorvia is not a link"
    else
        case "$(readlink "$link")" in
            /*) fail "$commanddir/quorvia points to an absolute path: $(readlink "$link")" ;;
        esac
        [ "$(readlink -f "$link")" = "$(readlink -f "$program")" ] ||
            fail "$commanddir/quorvia leads to $(readlink -f "$link"), not to $program"
    fi
    local dir
    for dir in bin games; do
        [ "$dir" = "$commanddir" ] || [ ! -e "$prefix/$dir" ] ||
            fail "a $dir/ folder beside $commanddir/: $(ls -A "$prefix/$dir")"
    done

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
        # One main category, or menus list the game once under each.
        grep -qx 'Categories=Game;KidsGame;' "$desktop" || fail "the desktop entry's categories"
        grep -q '^Name\[it\]=' "$desktop" && grep -q '^Comment\[it\]=' "$desktop" ||
            fail "the desktop entry has no Italian name or comment"
        if command -v desktop-file-validate >/dev/null; then
            # Its hints (two main categories among them) still exit 0: any
            # word from it is a failure here.
            local said
            said=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$said" ] ||
                fail "desktop-file-validate: ${said:-rejects the entry}"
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
        # Software centres file the game where the menus do.
        [ "$(sed -n 's|.*<category>\(.*\)</category>.*|\1;|p' "$metainfo" | tr -d '\n')" = \
          "$(sed -n 's/^Categories=//p' "$desktop")" ] ||
            fail "the metadata's categories differ from the desktop entry's"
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

    local copyright="$prefix/share/doc/quorvia/copyright"
    if [ ! -f "$copyright" ]; then
        fail "no share/doc/quorvia/copyright"
    else
        head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
            fail "the copyright file is not in the machine-readable format"
        grep -qE '^Copyright: [0-9]{4}' "$copyright" || fail "the copyright file has no dated Copyright line"
        grep -qx 'License: GPL-3+' "$copyright" || fail "the copyright file does not give the GPL-3+"
    fi

    # Debian's manual pages and changelogs are gzip-compressed, at the best
    # level and without a time stamp (so the bytes depend on the text alone).
    local gz
    for gz in share/man/man6/quorvia.6.gz share/doc/quorvia/changelog.gz; do
        if [ ! -f "$prefix/$gz" ]; then
            fail "no $gz"
        elif ! gzip -t "$prefix/$gz" 2>/dev/null; then
            fail "$gz is not gzip-compressed"
        elif [ "$(od -An -tu1 -j4 -N4 "$prefix/$gz" | tr -d ' \n')" != 0000 ]; then
            fail "$gz carries a time stamp"
        fi
    done
    local manual="$prefix/share/man/man6/quorvia.6.gz"
    if [ -f "$manual" ]; then
        local warnings page
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man reports on the manual page: $warnings"
        page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$manual" 2>/dev/null | col -b)
        grep -qE '^ +quorvia - ' <<<"$page" || fail "the manual page has no NAME line for quorvia"
        local text
        for text in 'HOW TO PLAY' 'multiple of 3' 'XDG_DATA_HOME/quorvia/avelmor.txt' \
                    'XDG_DATA_HOME/quorvia/velmor.txt' '~/.local/share/quorvia' 'RESETTING THE RECORD'; do
            grep -qF -- "$text" <<<"$page" || fail "the manual page does not say $text"
        done
    fi
}

rm -rf "$scratch"
mkdir -p "$scratch"

case "$mode" in
install)
    # A user's own prefix, like ~/.local: the command goes to bin/.
    cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" ||
        { cat "$scratch/install.log"; fail "cmake --install failed"; exit 1; }
    check_layout "$scratch/prefix" bin
    # The system's own prefix for local software: games/, as for /usr.
    DESTDIR="$scratch/staged" cmake --install "$build" --prefix /usr/local >"$scratch/install-local.log" ||
        { cat "$scratch/install-local.log"; fail "cmake --install --prefix /usr/local failed"; exit 1; }
    check_layout "$scratch/staged/usr/local" games
    [ "$(ls -A "$scratch/staged")" = usr ] && [ "$(ls -A "$scratch/staged/usr")" = local ] ||
        fail "the staged /usr/local install wrote outside DESTDIR/usr/local"
    ;;
deb)
    cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
        { cat "$scratch/cpack.log"; fail "cpack failed"; exit 1; }
    debs=("$scratch"/out/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb: ${debs[*]}"; exit 1; }
    deb=${debs[0]}
    echo "package: $deb"

    listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot list the package"
    grep -qE "^l.* \./usr/games/quorvia -> \.\./$appdir/quorvia\$" <<<"$listing" ||
        fail "the package has no link usr/games/quorvia -> ../$appdir/quorvia"
    grep -vq ' root/root ' <<<"$listing" && fail "files not owned by root: $(grep -v ' root/root ' <<<"$listing")"

    dpkg-deb -x "$deb" "$scratch/root" || fail "dpkg-deb cannot unpack the package"
    check_layout "$scratch/root/usr" games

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
    # Every dependency must name a real package, or one that an installed
    # package provides (qt6-base-abi, for a program that uses Qt's platform
    # headers): this machine has them all, since it built and ran the program.
    provided=$(dpkg-query -W -f='${Provides}\n' 2>/dev/null | tr ',' '\n' | sed -E 's/\(.*\)//' | tr -d ' ')
    for pkg in $(tr ',' '\n' <<<"$depends" | sed -E 's/\|.*//; s/\(.*\)//; s/:any//' | tr -d ' '); do
        dpkg-query -W -f='${Status}\n' "$pkg" 2>/dev/null | grep -q 'ok installed' ||
            grep -qx "$pkg" <<<"$provided" ||
            fail "Depends names $pkg, which is not installed here"
    done

    # Qt's Wayland platform, so that the game is a native Wayland client.
    grep -qE "(^|[ ,|])qt6-wayland( |,|\$)" <<<"$(field Recommends)" ||
        fail "Recommends lacks qt6-wayland: $(field Recommends)"

    # A native package's changelog: its newest entry is this version.
    zcat "$scratch/root/usr/share/doc/quorvia/changelog.gz" >"$scratch/changelog" 2>/dev/null
    changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version 2>&1)
    [ "$changelog_version" = "$(field Version)" ] ||
        fail "the changelog's newest entry is $changelog_version, the package $(field Version)"

    # Debian policy as lintian checks it. Lintian prints a notice (not a tag)
    # on stderr when run as root, which does not count.
    if ! command -v lintian >/dev/null; then
        fail "lintian is not installed (see tools/packages.sh)"
    else
        lintian --fail-on error,warning --display-info "$deb" 2>&1 | grep -vx 'running with root privileges is not recommended!'
        [ "${PIPESTATUS[0]}" -eq 0 ] || fail "lintian reports errors or warnings (E:/W: above)"
    fi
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
