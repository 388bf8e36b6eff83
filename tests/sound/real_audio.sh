#!/bin/bash
# Plays the shipped sounds through the program's own player into a private
# PulseAudio server whose only sink is a null sink, records that sink's
# monitor, and checks what came out:
#   - a shot is heard (the recording is not silence);
#   - an explosion and a shot started at once give the shot alone: the first
#     sound stops, it neither plays on nor mixes in;
#   - a laser started while an explosion is being heard cuts the explosion
#     off: the recording falls silent when the laser ends;
#   - files that are missing or cannot be played give pure silence, with no
#     default sound in their place.
#
# Usage: real_audio.sh PLAYWAV SOUNDS_DIR
# Needs pulseaudio and pulseaudio-utils (pulseaudio, pactl, parec). Every run
# has its own runtime folder and server, so runs in parallel do not meet; the
# server is ended by its PID on every way out.

set -u

playwav=$1
sounds=$2
rate=44100
# Samples quieter than this (about -40 dBFS) count as silence; the null sink
# gives exact zeros when nothing plays.
threshold=300

fail() {
    echo "FAIL: $*"
    exit 1
}

for tool in pulseaudio pactl parec od awk mkfifo; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$playwav" ] || fail "no player at $playwav"

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvia-audio.XXXXXX") || fail "no temporary folder"
chmod 700 "$work"
daemon=
recorder=
player=

cleanup() {
    exec 7>&-
    for pid in $player $recorder; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    if [ -n "$daemon" ]; then
        kill "$daemon" 2>/dev/null
        wait "$daemon" 2>/dev/null
    fi
    if [ -n "${keep_log:-}" ] && [ -s "$work/pulse.log" ]; then
        echo "--- sound server log"
        tail -n 20 "$work/pulse.log"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# wait_for WHAT SECONDS COMMAND...: runs COMMAND until it succeeds, failing the
# test after SECONDS.
wait_for() {
    local what=$1 deadline=$(( $(now_ms) + $2 * 1000 ))
    shift 2
    until "$@"; do
        [ "$(now_ms)" -lt "$deadline" ] || fail "timed out waiting for $what"
        sleep 0.01
    done
}

# A private server: its own runtime folder, home and configuration, so that
# neither a desktop's server nor another run of this test is reached.
mkdir -m 700 "$work/runtime" "$work/home"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
unset PULSE_SERVER PULSE_SINK PULSE_SOURCE PULSE_COOKIE PULSE_RUNTIME_PATH PULSE_STATE_PATH XDG_CONFIG_HOME
keep_log=1
# As root the server refuses to start without --system=false. Without
# norewinds=1 the recording of the player's output is cut at random.
pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --use-pid-file=no \
    --realtime=no --high-priority=no --disable-shm=yes \
    --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=testsink norewinds=1" \
    >"$work/pulse.log" 2>&1 &
daemon=$!
server_up() {
    kill -0 "$daemon" 2>/dev/null || fail "the sound server did not start"
    pactl list short sinks 2>/dev/null | grep -q testsink
}
wait_for "the sound server" 20 server_up
keep_log=

raw_samples() { echo $(( $(stat -c %s "$1") / 2 )); }
recording() { [ "$(pactl list short source-outputs 2>/dev/null | wc -l)" -gt 0 ]; }
grown() { [ "$(raw_samples "$1")" -ge "$2" ]; }

start_recording() {
    parec -d testsink.monitor --format=s16le --rate=$rate --channels=1 --latency-msec=10 >"$1" &
    recorder=$!
    wait_for "the recorder" 20 recording
}

# Ends the recording once it holds another 0.3 s past the moment the player
# has finished, so that the whole sound, or any sound that comes late, is in.
stop_recording() {
    local until=$(( $(raw_samples "$1") + rate * 3 / 10 ))
    wait_for "the recording to go on" 20 grown "$1" "$until"
    kill "$recorder"
    wait "$recorder" 2>/dev/null
    recorder=
}

# analyse RAW: prints "RMS FIRST LAST SPAN" of the audible part, the times in
# seconds from the start of the recording; FIRST and LAST are -1 for silence.
analyse() {
    od -An -v -t d2 -w2 "$1" | awk -v rate=$rate -v threshold=$threshold '
        { v = $1 < 0 ? -$1 : $1; n++; sum += $1 * $1; if (v > threshold) { if (!first) first = n; last = n } }
        END {
            if (!first) { printf "%.1f -1 -1 0\n", n ? sqrt(sum / n) : 0; exit }
            printf "%.1f %.3f %.3f %.3f\n", sqrt(sum / n), (first - 1) / rate, (last - 1) / rate, (last - first + 1) / rate
        }'
}

# play NAME EXPECTED_STATUS FILE...: records while playwav plays the files
# handed over at once, and sets RMS FIRST LAST SPAN.
play() {
    local name=$1 expected=$2 status
    shift 2
    start_recording "$work/$name.raw"
    "$playwav" "$@" >"$work/$name.log" 2>&1
    status=$?
    stop_recording "$work/$name.raw"
    [ "$status" -eq "$expected" ] || { cat "$work/$name.log"; fail "$name: player exit status $status, not $expected"; }
    read -r RMS FIRST LAST SPAN < <(analyse "$work/$name.raw")
    echo "$name: rms $RMS, audible from ${FIRST}s to ${LAST}s, ${SPAN}s"
}

awk_true() { awk "BEGIN { exit !($1) }"; }

# 1. A shot comes out of the server.
play sparo 0 "$sounds/sparo.wav"
awk_true "$RMS > 0 && $SPAN >= 0.1" || fail "the shot was not heard"
shot=$SPAN

play esplosi 0 "$sounds/esplosi.wav"
awk_true "$SPAN >= 0.5" || fail "the explosion was not heard whole"
explosion=$SPAN

play laser 0 "$sounds/laser.wav"
awk_true "$SPAN >= 0.3" || fail "the laser was not heard whole"
laser=$SPAN

# 2. Two sounds at once: only the newest is heard.
play esplosi-sparo 0 "$sounds/esplosi.wav" "$sounds/sparo.wav"
awk_true "$SPAN >= 0.1" || fail "nothing was heard when two sounds started at once"
awk_true "$SPAN <= $shot + 0.1" ||
    fail "the explosion played on: ${SPAN}s heard for a ${shot}s shot (the explosion alone is ${explosion}s)"

# 3. A laser while an explosion is being heard: the explosion stops. The laser
# is handed over as soon as the recording holds the explosion; from then on at
# most the laser's own length may be heard, with some slack for latency.
heard() { od -An -v -t d2 -w2 "$1" | awk -v t=$threshold '{ if ($1 > t || -$1 > t) { found = 1; exit } } END { exit !found }'; }
interrupt() {
    local raw="$work/esplosi-laser.raw" cut status
    rm -f "$work/commands"
    mkfifo "$work/commands"
    start_recording "$raw"
    "$playwav" - <"$work/commands" >"$work/esplosi-laser.log" 2>&1 &
    player=$!
    exec 7>"$work/commands"
    echo "$sounds/esplosi.wav" >&7
    wait_for "the explosion to be heard" 20 heard "$raw"
    cut=$(raw_samples "$raw")
    echo "$sounds/laser.wav" >&7
    exec 7>&-
    wait "$player"
    status=$?
    player=
    stop_recording "$raw"
    [ "$status" -eq 0 ] || { cat "$work/esplosi-laser.log"; fail "interrupt: player exit status $status"; }
    read -r RMS FIRST LAST SPAN < <(analyse "$raw")
    CUT=$(awk "BEGIN { printf \"%.3f\", $cut / $rate }")
    echo "esplosi, then laser at ${CUT}s: rms $RMS, audible from ${FIRST}s to ${LAST}s"
}
for try in 1 2 3; do
    interrupt
    bound=$(awk "BEGIN { print $CUT + $laser + 0.1 }")
    awk_true "$LAST <= $bound" || fail "the explosion played on after the laser: heard until ${LAST}s, laser over by ${bound}s"
    # Only meaningful when the explosion alone would still be heard past the
    # bound; on a machine too busy to hand the laser over in time, try again.
    if awk_true "$bound < $FIRST + $explosion - 0.05"; then
        break
    fi
    [ "$try" -lt 3 ] || fail "the laser could not be handed over early enough in the explosion"
    echo "handed over too late to tell, once more"
done

# 4. Failures: pure silence, no default sound.
printf 'not a wave\n' >"$work/testo.wav"
printf 'RIFF\x24\x00\x00\x00WAVEfmt ' >"$work/tronco.wav"
{
    printf 'RIFF\x2c\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x55\x00\x01\x00\x44\xac\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00'
    printf 'data\x08\x00\x00\x00\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f'
} >"$work/mpeg.wav"
play missing-folder 1 "$work/nessuna/suoni/sparo.wav"
[ "$FIRST" = -1 ] || fail "a sound came out for a missing folder"
play unplayable 1 "$work/testo.wav" "$work/tronco.wav"
[ "$FIRST" = -1 ] || fail "a sound came out for files that are not waves"
play undecoded 0 "$work/mpeg.wav"
[ "$FIRST" = -1 ] || fail "a sound came out for a wave the player cannot decode"

echo "PASS: real audio"
