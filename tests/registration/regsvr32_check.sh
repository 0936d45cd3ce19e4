#!/usr/bin/env bash
# Registers the built module with Wine's regsvr32 in the build tree's prefix,
# checks the keys with Wine's reg, lets registered_module_tests.exe create the
# classes through COM and look the filter up in the mapper, then unregisters
# twice and checks that no key is left.
#   regsvr32_check.sh SOURCE_DIR MODULE.ax registered_module_tests.exe
set -uo pipefail
root="$1"; module="$2"; client="$3"
build="$(cd "$(dirname "$module")" && while [ "$PWD" != / ] && [ ! -f CMakeCache.txt ]; do cd ..; done; pwd)"
export VA_WINEPREFIX="$build/wineprefix"
source "$root/tools/wine-env"
wine_env_ensure_prefix || exit 1

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
query() { wine64 reg query "$@" 2>/dev/null | tr -d '\r'; }

filter='HKCR\CLSID\{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}'
page='HKCR\CLSID\{3F8D5C21-7B4E-4A96-8D1C-52E7A9B0C4F3}'
instance='HKCR\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance\{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}'
path="$(winepath -w "$module" 2>/dev/null | tr -d '\r')"

expect_value() {  # key, value name (or /ve), expected text
  local key="$1" name="$2" want="$3" got
  if [ "$name" = /ve ]; then got="$(query "$key" /ve)"; else got="$(query "$key" /v "$name")"; fi
  got="$(printf '%s\n' "$got" | sed -n 's/^    [^ ].*    REG_SZ    //p' | head -1)"
  [ "$got" = "$want" ] && echo "ok: $key ${name} = $want" || fail "$key ${name}: '$got', expected '$want'"
}

wine64 regsvr32 /s "$path"; rc=$?
[ $rc -eq 0 ] && echo "ok: regsvr32 registered $path" || fail "regsvr32 exit code $rc"
expect_value "$filter" /ve "VaAudioRender"
expect_value "$filter\\InprocServer32" /ve "$path"
expect_value "$filter\\InprocServer32" ThreadingModel "Both"
expect_value "$page" /ve "VaAudioRender Properties"
expect_value "$page\\InprocServer32" /ve "$path"
expect_value "$page\\InprocServer32" ThreadingModel "Both"
expect_value "$instance" FriendlyName "Valo Audio Renderer"

"$root/tools/wine-run" "$client" --gtest_brief=0 || fail "registered_module_tests"

for pass in 1 2; do
  wine64 regsvr32 /s /u "$path"; rc=$?
  [ $rc -eq 0 ] && echo "ok: regsvr32 /u, pass $pass" || fail "regsvr32 /u pass $pass: exit code $rc"
done
for key in "$filter" "$page" "$instance"; do
  if wine64 reg query "$key" >/dev/null 2>&1; then fail "$key is still there"; else echo "ok: $key is gone"; fi
done
[ $failures -eq 0 ] && echo "registration: all checks passed" || echo "registration: $failures checks failed"
[ $failures -eq 0 ]
