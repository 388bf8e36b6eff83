#!/usr/bin/env bash
# Whole-process benchmark of the game against a bare Qt Widgets window (the
# floor), on a private X display with a window manager and a sound server:
#   - start-up: from launch to the name box being on screen;
#   - from OK on the greeting to the main window being on screen;
#   - resident memory with the main window up and play started;
#   - CPU used over 10 s of play with both timers running.
# Each program is driven from outside the same way: type a name and Return,
# Return on the greeting, click the window background.
#
# Usage: bench/whole_process.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a configured and built tree (default: build/default); the game
#              is installed from it into a scratch prefix and run from there,
#              as a player runs it (icons and sounds where the package puts them)
#   RUNS       start-ups per program; the first of each is a warm-up (default 6)
# Needs: xvfb xdotool x11-utils openbox pulseaudio (tools/packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
runs=${2:-6}
bare=$build/bench/quorvia_barewindow
mapwatch=$build/bench/quorvia_mapwatch
play_seconds=10
for exe in "$build/quorvia" "$bare"; do
  [ -x "$exe" ] || { echo "missing $exe: build the tree first" >&2; exit 1; }
done

work=$(mktemp -d)
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 \
  || { echo "cannot install $build (see the log)" >&2; cat "$work/install.log" >&2; rm -rf "$work"; exit 1; }
game=$work/prefix/bin/quorvia
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -f "$XDG_RUNTIME_DIR/pulse/pid" ] && kill "$(cat "$XDG_RUNTIME_DIR/pulse/pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/data HOME=$work/home
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM

# The server picks a free display number itself and writes it once it listens.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/displayfd" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r display <"$work/displayfd"
export DISPLAY=:$display
until xdpyinfo >/dev/null 2>&1; do sleep 0.05; done
if command -v openbox >/dev/null; then
  openbox >"$work/openbox.log" 2>&1 &
  pids+=($!)
  until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.05; done
fi
if command -v pulseaudio >/dev/null; then
  pulseaudio -D --exit-idle-time=-1 --system=false -n --load=module-native-protocol-unix \
    --load="module-null-sink sink_name=benchsink norewinds=1" >"$work/pulse.log" 2>&1 || true
fi

now_ns() { date +%s%N; }

# Visible top-level windows titled Quorvia of one process.
windows_of() { xdotool search --onlyvisible --pid "$1" --name '^Quorvia$' 2>/dev/null || true; }

# The visible window of the process at least 600 pixels wide: the main window.
main_window_of() {
  local id w
  for id in $(windows_of "$1"); do
    w=$(xwininfo -id "$id" 2>/dev/null | awk '/Width:/ {print $2}')
    [ "${w:-0}" -ge 600 ] && { echo "$id"; return 0; }
  done
  return 1
}

wait_for() { # seconds command...
  local limit=$(( $(now_ns) + $1 * 1000000000 )); shift
  until "$@"; do
    [ "$(now_ns)" -lt "$limit" ] || return 1
  done
}

has_window() { [ -n "$(windows_of "$1")" ]; }
# Some window of the process is visible, and none is the given one.
has_window_other_than() {
  local shown
  shown=$(windows_of "$1")
  [ -n "$shown" ] && ! grep -qx "$2" <<<"$shown"
}

# The moment a window comes on screen. quorvia_mapwatch (built when the xcb
# headers are there) hears the map as it happens; without it the script polls
# with xdotool, whose every call takes a good part of what is measured.
watch_start() { # min_width
  [ -x "$mapwatch" ] || return 0
  "$mapwatch" "$1" 20 >"$work/watch" &
  watch_pid=$!
  until grep -q ready "$work/watch" 2>/dev/null; do :; done
}
watch_end() { # min_width pid: sets at to the time in ns the window came on screen
  if [ -x "$mapwatch" ]; then
    wait "$watch_pid" || return 1
    at=$(tail -n 1 "$work/watch")
  elif [ "$1" -gt 0 ]; then
    wait_for 10 main_window_of "$2" >/dev/null && at=$(now_ns)
  else
    wait_for 20 has_window "$2" && at=$(now_ns)
  fi
}

rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# One run of a program: prints "startup_ms rss_kb cpu_percent window_ms".
# cpu is measured only when asked (it takes play_seconds).
run_once() { # exe with_cpu
  local exe=$1 with_cpu=$2 start pid up box main rss cpu=- t0 t1 ok shown at
  watch_start 0
  start=$(now_ns)
  "$exe" >>"$work/programs.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  watch_end 0 "$pid" || { echo "no name box from $exe" >&2; return 1; }
  up=$(( (at - start) / 1000 ))
  wait_for 10 has_window "$pid" || { echo "no name box from $exe" >&2; return 1; }
  box=$(windows_of "$pid" | head -n 1)
  xdotool type --delay 0 Banco
  xdotool key Return
  wait_for 10 has_window_other_than "$pid" "$box" || { echo "no greeting from $exe" >&2; return 1; }
  watch_start 600
  ok=$(now_ns)
  xdotool key Return
  watch_end 600 "$pid" || { echo "no main window from $exe" >&2; return 1; }
  shown=$(( (at - ok) / 1000 ))
  wait_for 10 main_window_of "$pid" >/dev/null || { echo "no main window from $exe" >&2; return 1; }
  main=$(main_window_of "$pid")
  # The background, clear of every control while the targets are hidden.
  xdotool mousemove --window "$main" 400 470 click 1
  sleep 1
  rss=$(rss_kb "$pid")
  if [ "$with_cpu" = yes ]; then
    t0=$(cpu_ticks "$pid")
    sleep "$play_seconds"
    t1=$(cpu_ticks "$pid")
    cpu=$(awk -v d=$((t1 - t0)) -v hz="$(getconf CLK_TCK)" -v s="$play_seconds" 'BEGIN {printf "%.2f", 100 * d / hz / s}')
  fi
  kill -0 "$pid" 2>/dev/null || { echo "$exe ended during the run" >&2; return 1; }
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  printf '%s %s %s %s\n' "$(awk -v u="$up" 'BEGIN {printf "%.1f", u / 1000}')" "$rss" "$cpu" \
    "$(awk -v u="$shown" 'BEGIN {printf "%.1f", u / 1000}')"
}

median() { sort -n | awk '{a[NR] = $1} END {m = (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m}'; }

: >"$work/bare" ; : >"$work/game"
for i in $(seq 1 "$runs"); do
  # Alternate the two programs so that a change in the machine's load falls
  # on both; the first run of each warms the caches and is not counted.
  cpu=no; [ "$i" -eq 2 ] && cpu=yes
  b=$(run_once "$bare" $cpu); g=$(run_once "$game" $cpu)
  [ "$i" -eq 1 ] && continue
  echo "$b" >>"$work/bare"; echo "$g" >>"$work/game"
done

col() { awk -v c="$2" '{print $c}' "$1" | grep -v '^-$' | median; }
bs=$(col "$work/bare" 1); gs=$(col "$work/game" 1)
br=$(col "$work/bare" 2); gr=$(col "$work/game" 2)
bc=$(col "$work/bare" 3); gc=$(col "$work/game" 3)
bw=$(col "$work/bare" 4); gw=$(col "$work/game" 4)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN {print (v <= t) ? "met" : "MISSED"}'; }

echo "whole process, $((runs - 1)) counted runs each (medians), cpu over ${play_seconds} s of play"
printf '%-28s %12s %12s %8s\n' figure bare game ratio
printf '%-28s %12s %12s %8s\n' "start-up to name box (ms)" "$bs" "$gs" "$(ratio "$gs" "$bs")"
printf '%-28s %12s %12s %8s\n' "OK to main window (ms)" "$bw" "$gw" "$(ratio "$gw" "$bw")"
printf '%-28s %12s %12s %8s\n' "resident memory (KiB)" "$br" "$gr" "$(ratio "$gr" "$br")"
printf '%-28s %12s %12s %8s\n' "cpu (% of one core)" "$bc" "$gc" "-"
echo "target start-up <= 1.1 x bare: $(verdict "$(ratio "$gs" "$bs")" 1.1)"
echo "target OK to main window <= 1.1 x bare: $(verdict "$(ratio "$gw" "$bw")" 1.1)"
echo "target memory <= 1.3 x bare: $(verdict "$(ratio "$gr" "$br")" 1.3)"
echo "target cpu < 1 %: $(awk -v c="$gc" 'BEGIN {print (c < 1) ? "met" : "MISSED"}')"
