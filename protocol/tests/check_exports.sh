#!/usr/bin/env bash
# Checks that a built signlink exports exactly the twelve functions, by name,
# with their leading underscore, and nothing else.
# usage: check_exports.sh elf|pe <library>
# A PE library that is not there is skipped (exit 77) unless
# SIGNSUITE_REQUIRE_LIBRARY=1, as `make test` sets after building it.
set -euo pipefail
kind=$1
lib=${2:-}

expected=$(printf '%s\n' _LEDSendMessageRG _LEDSendMessage _LEDSendStr _LEDDellMessage \
  _LEDDellAll _LEDSetTime _LEDSetPara _LEDSetParaPro _LEDSetParaPro2 _LEDsmsSendStr \
  _LEDsmsDellStr _LEDsmsSetTime | LC_ALL=C sort)

if [ -z "$lib" ] || [ ! -f "$lib" ]; then
  if [ "$kind" = pe ] && [ "${SIGNSUITE_REQUIRE_LIBRARY:-0}" != 1 ]; then
    echo "skipped: no cross-built DLL${lib:+ at $lib}; run make win32 and configure with" \
      "-DSIGNSUITE_WIN32_DLL=<build-win32>/protocol/signlink.dll (make test does both)"
    exit 77
  fi
  echo "missing: ${lib:-<no library named>} (make win32 builds the DLL)" >&2
  exit 1
fi

case "$kind" in
  elf)
    actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
    ;;
  pe)
    objdump_bin=$(command -v i686-w64-mingw32-objdump || command -v objdump)
    "$objdump_bin" -f "$lib" | grep -q 'pei-i386' || { echo "not a 32-bit Windows DLL: $lib" >&2; exit 1; }
    actual=$("$objdump_bin" -p "$lib" |
      sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
      sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | LC_ALL=C sort)
    ;;
  *)
    echo "usage: $0 elf|pe <library>" >&2
    exit 2
    ;;
esac

if [ "$actual" != "$expected" ]; then
  echo "export table of $lib differs:" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$lib exports exactly the twelve functions"
