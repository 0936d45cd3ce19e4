#!/usr/bin/env bash
# The Linux module exports its four entry points and nothing else: the
# platform layer is libva_platform.so's, shared with the host that loads it.
#   module_exports_check.sh MODULE
set -euo pipefail
module="$1"
expected=$'DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllUnregisterServer'
exported="$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)"
if [ "$exported" != "$expected" ]; then
  echo "$module exports $(printf '%s\n' "$exported" | wc -l) names, not the four entry points:"
  printf '%s\n' "$exported" | head -40
  exit 1
fi
echo "$module exports exactly: $(echo $exported)"
