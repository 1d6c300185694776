#!/usr/bin/env bash
# Idle resident memory of the server modes, `tovrin-studio serve --port 0` and
# `tovrin-studio serve --stdio`, against a minimal GLib + libsoup server (bench_soup_idle)
# measured in the same run. Each process starts with an empty home folder and no display, is
# brought up (the address printed, or one command answered), left idle, and then read from
# /proc: VmRSS, the shared objects it maps and how many of them belong to the desktop stack
# (WebKitGTK, JavaScriptCore, GTK, GStreamer). Prints the median of the runs and the ratios to
# the floor and to the 20 MiB goal.
#
#   bash bench/serve_memory.sh [build dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-5}
studio=${TOVRIN_STUDIO:-$build/tovrin-studio}  # another executable to compare: TOVRIN_STUDIO=path
floor=$build/bench/bench_soup_idle
for p in "$studio" "$floor"; do
  [ -x "$p" ] || { echo "missing $p (build first: bash tools/build $build)" >&2; exit 1; }
done
idle=2  # seconds left idle before reading

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rss_kib pid / libs pid / desktop_libs pid
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
libs() { awk '$6 ~ /\.so/ {print $6}' "/proc/$1/maps" | sort -u | wc -l; }
desktop_libs() {
  awk '$6 ~ /\.so/ {print $6}' "/proc/$1/maps" | sort -u |
    grep -cE 'webkit2gtk|javascriptcoregtk|libgtk-3|libgdk-3|gstreamer|tovrin-window|tovrin-speech' || true
}

# Starts a process whose first line of standard output says it is up; prints "rss libs desktop".
measure_line() {
  local out=$work/out.$$ pid line
  rm -f "$out"
  mkfifo "$out"
  HOME=$work/home env -u DISPLAY -u WAYLAND_DISPLAY "$@" >"$out" 2>/dev/null &
  pid=$!
  exec 7<"$out"
  read -r -t 60 line <&7 || { echo "no start line from $*" >&2; kill "$pid"; exit 1; }
  sleep "$idle"
  echo "$(rss_kib "$pid") $(libs "$pid") $(desktop_libs "$pid")"
  kill "$pid"; wait "$pid" 2>/dev/null || true
  exec 7<&-
  rm -f "$out"
}

# serve --stdio: up once it has answered one command.
measure_stdio() {
  local pid line
  coproc STDIO { HOME=$work/home env -u DISPLAY -u WAYLAND_DISPLAY "$studio" serve --stdio 2>/dev/null; }
  pid=$STDIO_PID
  echo '{"id":1,"cmd":"read_tabs"}' >&"${STDIO[1]}"
  read -r -t 60 line <&"${STDIO[0]}" || { echo "no answer from serve --stdio" >&2; exit 1; }
  sleep "$idle"
  # The coprocess is the subshell; the program is its only child.
  local child
  child=$(pgrep -P "$pid" | head -1)
  [ -n "$child" ] || child=$pid
  echo "$(rss_kib "$child") $(libs "$child") $(desktop_libs "$child")"
  eval "exec ${STDIO[1]}>&-"
  wait "$pid" 2>/dev/null || true
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

declare -A rss lib desk
for name in floor port stdio; do : >"$work/$name"; done
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/home"; mkdir -p "$work/home"
  measure_line "$floor" >>"$work/floor"
  rm -rf "$work/home"; mkdir -p "$work/home"
  measure_line "$studio" serve --port 0 >>"$work/port"
  rm -rf "$work/home"; mkdir -p "$work/home"
  measure_stdio >>"$work/stdio"
done
for name in floor port stdio; do
  rss[$name]=$(awk '{print $1}' "$work/$name" | median)
  lib[$name]=$(awk '{print $2}' "$work/$name" | median)
  desk[$name]=$(awk '{print $3}' "$work/$name" | sort -n | tail -1)
done

printf 'idle resident memory, median of %d runs (%s)\n' "$runs" "$studio"
printf '%-34s %9s %8s %13s %10s %9s\n' process "RSS MiB" "objects" "desktop libs" "x floor" "x 20 MiB"
row() {
  local label=$1 name=$2
  awk -v l="$label" -v r="${rss[$name]}" -v f="${rss[floor]}" -v o="${lib[$name]}" -v d="${desk[$name]}" \
    'BEGIN {printf "%-34s %9.1f %8d %13d %10.2f %9.2f\n", l, r/1024, o, d, r/f, r/1024/20}'
}
row "minimal GLib + libsoup (floor)" floor
row "tovrin-studio serve --port 0" port
row "tovrin-studio serve --stdio" stdio
