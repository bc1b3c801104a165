#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds a C program against the
# installed library the way the README tells a C caller to: with pkg-config.
# usage: check_install.sh <build folder>
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
pc=$(dirname "$(find "$scratch/prefix" -name signlink.pc | head -n1)")
export PKG_CONFIG_PATH="$pc"

cat > "$scratch/hello.c" <<'C'
#include <stdio.h>
#include <signlink.h>

int main(void) {
    /* Port 0 never opens: the call fails at once, without its wait. */
    int32_t r = LEDSendMessageRG(0, 12, 87, 'M', 0, 'A', 0x80, 1, "HELLO", 5);
    printf("%d\n", (int)r);
    return r == 1 ? 0 : 1;
}
C
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$scratch/hello" "$scratch/hello.c" $(pkg-config --cflags --libs signlink)
libdir=$(pkg-config --variable=libdir signlink)
LD_LIBRARY_PATH="$libdir" "$scratch/hello"

for f in share/signwright/head.bmp share/signwright/updata.bmp share/signwright/oem.dll \
         share/signwright/mima.dll share/applications/signwright.desktop \
         share/icons/hicolor/scalable/apps/signwright.svg include/signlink.h \
         share/man/man1/signwright.1.gz share/man/man1/signsim.1.gz share/man/man1/signctl.1.gz; do
  [ -f "$scratch/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# signlink's serial layer lies beside it, in the same library folder.
[ -f "$libdir/libsignserial.so.1" ] || { echo "not installed: libsignserial.so.1 in $libdir" >&2; exit 1; }
echo "installed and linked"
