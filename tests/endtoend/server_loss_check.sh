#!/usr/bin/env bash
# vaplay.exe under Wine with its sound server killed while it plays. Wine's
# DirectSound answers DS_OK to everything after that and its play cursor
# stands still, so only the renderer can tell: the graph must hear
# EC_ERRORABORT and vaplay end with status 1 within 2 s of the kill, with one
# line naming the cause and the way out. Then the same with a server that is
# back before the renderer gives up: what happens is measured and printed
# (the renderer makes its ring anew on it), not asserted, since how soon a
# server is back is the machine's business.
#   server_loss_check.sh SOURCE_DIR vaplay.exe
# Each run kills a server of its own, never the one the other tests use.
set -uo pipefail
root="$1"; vaplay="$2"
[ -n "${VA_PULSE_DIR:-}" ] || {
  echo "SKIPPED: no private sound server: run through ./va test (or source tools/pulse-env; pulse_start DIR)"
  exit 77
}
source "$root/tools/pulse-env"
work="$(mktemp -d /tmp/va_wsl_XXXXXX)"
trap 'pulse_stop >/dev/null 2>&1; rm -rf "$work"' EXIT
pulse_start "$work/srv" >/dev/null 2>&1 || { echo "FAILED: the private server did not start"; exit 1; }
export VA_WINE_SHARED_SOUND=1
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 5 sine 440 vol 0.5 || { echo "FAILED: sox"; exit 1; }
file="$(winepath -w "$work/tone.wav" 2>/dev/null | tr -d '\r')"
[ -n "$file" ] || file="Z:${work//\//\\}\\tone.wav"

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
now_ms() { date +%s%3N; }

# Waits until a stream plays into the server (at most 15 s); false if none.
wait_for_playback() {
  local i
  for i in $(seq 1 300); do
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
}

# Plays the file, kills the server 1 s into playback and, when `back` is
# given, starts it again that many seconds later. Sets status, err,
# ended_after_kill_ms and back_at_ms.
play_and_kill() {
  local back="${1:-}"
  "$root/tools/wine-run" "$vaplay" "$file" </dev/null >"$work/out.txt" 2>"$work/err.txt" &
  local player=$!
  if ! wait_for_playback; then
    wait "$player"; status=$?
    err="$(cat "$work/err.txt")"
    return 1
  fi
  sleep 1
  local pid killed
  pid="$(_pulse_pid "$work/srv")"
  kill -9 "$pid"
  killed=$(now_ms)
  if [ -n "$back" ]; then
    sleep "$back"
    pulse_start "$work/srv" >/dev/null 2>&1 || fail "the server did not start again"
    back_at_ms=$(( $(now_ms) - killed ))
    parec -d va_null.monitor --file-format=wav "$work/back.wav" &
    local recorder=$!
  fi
  wait "$player"; status=$?
  ended_after_kill_ms=$(( $(now_ms) - killed ))
  [ -n "$back" ] && { sleep 0.3; kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null; }
  err="$(tr -d '\r' <"$work/err.txt")"
  return 0
}

# The server dies and stays away.
if play_and_kill; then
  echo "[ figures  ] server killed: vaplay.exe ended ${ended_after_kill_ms} ms after the kill, status $status"
  [ "$status" -eq 1 ] || fail "status $status, expected 1: $err"
  [ "$ended_after_kill_ms" -le 2000 ] || fail "vaplay.exe ended ${ended_after_kill_ms} ms after the kill"
  lines="$(printf '%s\n' "$err" | grep -c .)"
  [ "$lines" -eq 1 ] || fail "$lines lines on standard error: $err"
  case "$err" in
    *"playback failed: DSERR_NODRIVER"*"went away while playing"*"start the server again"*) echo "ok: $err" ;;
    *) fail "the line does not name the lost device and the way out: $err" ;;
  esac
else
  fail "vaplay.exe never played into the server (status $status): $err"
fi

# The server is back 0.2 s after the kill, before the renderer's half second
# of a still cursor has passed.
pulse_stop >/dev/null 2>&1
pulse_start "$work/srv" >/dev/null 2>&1 || fail "the private server did not start"
if play_and_kill 0.2; then
  heard="$(sox "$work/back.wav" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')"
  length="$(sox --i -D "$work/back.wav" 2>/dev/null)"
  echo "[ figures  ] server back ${back_at_ms} ms after the kill: vaplay.exe status $status, ended" \
       "${ended_after_kill_ms} ms after the kill; the new server recorded ${length:-0} s at ${heard:-?} dB RMS"
  [ -n "$err" ] && echo "           standard error: $err"
else
  fail "vaplay.exe never played into the server (status $status): $err"
fi

[ "$failures" -eq 0 ] && echo "all checks passed" || echo "$failures check(s) failed"
[ "$failures" -eq 0 ]
