#!/usr/bin/env bash
# vaplay's CPU share while it plays a 60 s FLAC file at rate 1.0 and 1.5
# (bench_vaplay_cpu measures a WAV file at rate 1.0 on Linux):
# the whole process's user and system time over its wall time, on Linux into
# the private PulseAudio server's null sink and on Windows under Wine into
# the same kind of server (run it after ./va build).
#
# On Windows a FLAC file goes through the system's filter graph, whose rate
# change Wine 8 does not pass on (a stub); the same audio as a WAV file plays
# through our own graph at both rates there, and is measured too.
#
#   bench/host/vaplay_flac_cpu.sh [linux|windows|all]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$root"
dir="$root/build/bench-vaplay"
mkdir -p "$dir"
command -v sox >/dev/null || { echo "sox is needed: ./va setup" >&2; exit 1; }
# Music-like: a chord with a slow tremolo over pink noise, 44.1 kHz 16-bit stereo.
if [ ! -f "$dir/music.flac" ]; then
  sox -n -r 44100 -c 2 -b 16 "$dir/music.wav" synth 60 pinknoise synth 60 sine mix 220 synth 60 sine mix 277 \
    synth 60 sine mix 330 tremolo 0.5 40 vol 0.3 || exit 1
  sox "$dir/music.wav" "$dir/music.flac" || exit 1
fi

# Prints "label: CPU n.n % (user u s, system s s, wall w s)" for a command.
measure() {
  local label="$1"; shift
  python3 - "$label" "$@" <<'PY'
import resource, subprocess, sys, time
label, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
status = subprocess.call(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = usage.ru_utime + usage.ru_stime
print(f"{label}: CPU {100 * cpu / wall:.1f} % of one core (user {usage.ru_utime:.2f} s, system {usage.ru_stime:.2f} s, "
      f"wall {wall:.1f} s){'' if status == 0 else f', exit status {status}'}")
PY
}

target="${1:-all}"
if [ "$target" = linux ] || [ "$target" = all ]; then
  source tools/pulse-env
  pulse_start "$root/build/pulse-bench" || exit 1
  for rate in 1.0 1.5; do
    measure "linux, FLAC, rate $rate" build/linux/bin/vaplay "$dir/music.flac" --rate "$rate"
  done
  pulse_stop
fi
if [ "$target" = windows ] || [ "$target" = all ]; then
  source tools/pulse-env
  source tools/wine-env
  pulse_start "$root/build/pulse-bench" || exit 1
  export VA_WINEPREFIX="$root/build/windows/wineprefix"
  wine_env_ensure_prefix >/dev/null || exit 1
  export WINEDEBUG=-all
  unset DISPLAY WAYLAND_DISPLAY
  # The first program of a session starts Wine's own services; not ours to count.
  wine64 cmd /c exit >/dev/null 2>&1
  measure "windows, FLAC through the system's graph, rate 1.0" wine64 build/windows/bin/vaplay.exe "Z:$dir/music.flac"
  for rate in 1.0 1.5; do
    measure "windows, WAV through our graph, rate $rate" wine64 build/windows/bin/vaplay.exe "Z:$dir/music.wav" \
      --rate "$rate"
  done
  wineserver -k >/dev/null 2>&1 || true
  pulse_stop
fi
