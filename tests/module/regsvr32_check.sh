#!/usr/bin/env bash
# Registers the built module with Wine's regsvr32 in the build tree's prefix,
# checks the keys with Wine's reg, lets registered_module_tests.exe create the
# classes through COM and look the filter up in the mapper, then unregisters
# twice and checks that no key is left. A 32-bit module is registered by
# the 32-bit regsvr32, which under WoW64 writes the 32-bit view of the
# registry: its keys are looked for there and must not appear in the 64-bit
# view, and the 32-bit client finds the classes through them.
#   regsvr32_check.sh SOURCE_DIR MODULE.ax registered_module_tests.exe [32|64]
set -uo pipefail
root="$1"; module="$2"; client="$3"; bits="${4:-64}"
build="$(cd "$(dirname "$module")" && while [ "$PWD" != / ] && [ ! -f CMakeCache.txt ]; do cd ..; done; pwd)"
export VA_WINEPREFIX="$build/wineprefix"
source "$root/tools/wine-env"
wine_env_ensure_prefix || exit 1

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
if [ "$bits" = 32 ]; then
  regsvr32='C:\windows\syswow64\regsvr32.exe'; view=(/reg:32)
else
  regsvr32=regsvr32; view=()
fi
query() { wine64 reg query "$@" "${view[@]}" 2>/dev/null | tr -d '\r'; }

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

wine64 "$regsvr32" /s "$path"; rc=$?
[ $rc -eq 0 ] && echo "ok: regsvr32 registered $path" || fail "regsvr32 exit code $rc"
expect_value "$filter" /ve "VaAudioRender"
expect_value "$filter\\InprocServer32" /ve "$path"
expect_value "$filter\\InprocServer32" ThreadingModel "Both"
expect_value "$page" /ve "VaAudioRender Properties"
expect_value "$page\\InprocServer32" /ve "$path"
expect_value "$page\\InprocServer32" ThreadingModel "Both"
expect_value "$instance" FriendlyName "Valo Audio Renderer"
if [ "$bits" = 32 ]; then
  for key in "$filter" "$page"; do
    if wine64 reg query "$key" /reg:64 >/dev/null 2>&1; then
      fail "$key is in the 64-bit view too"
    else
      echo "ok: $key is only in the 32-bit view"
    fi
  done
fi

"$root/tools/wine-run" "$client" --gtest_brief=0 || fail "registered_module_tests"

for pass in 1 2; do
  wine64 "$regsvr32" /s /u "$path"; rc=$?
  [ $rc -eq 0 ] && echo "ok: regsvr32 /u, pass $pass" || fail "regsvr32 /u pass $pass: exit code $rc"
done
for key in "$filter" "$page" "$instance"; do
  if wine64 reg query "$key" "${view[@]}" >/dev/null 2>&1; then fail "$key is still there"; else echo "ok: $key is gone"; fi
done
[ $failures -eq 0 ] && echo "registration: all checks passed" || echo "registration: $failures checks failed"
[ $failures -eq 0 ]
