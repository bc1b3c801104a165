#!/usr/bin/env bash
# Installs the build into a scratch prefix and builds C programs against the
# installed library the way signlink(3) tells a C caller to: with pkg-config.
# The page's own example is one of them. The installed README and docs/ show
# no picture and name no page that was not installed beside them.
# usage: check_install.sh <build folder>
set -euo pipefail
build=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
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
# CFLAGS from the environment: a sanitized build's library needs its
# callers built with the same sanitizer, whose runtime must load first.
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror ${CFLAGS:-} -o "$scratch/hello" "$scratch/hello.c" $(pkg-config --cflags --libs signlink)
libdir=$(pkg-config --variable=libdir signlink)
LD_LIBRARY_PATH="$libdir" "$scratch/hello"
# shellcheck disable=SC2046,SC2086
cc -std=c99 -Wall -Wextra -Werror -pedantic ${CFLAGS:-} -o "$scratch/example" "$source_dir/examples/hello.c" \
  $(pkg-config --cflags --libs signlink)

for f in share/signwright/head.bmp share/signwright/updata.bmp share/signwright/oem.dll \
         share/signwright/mima.dll share/applications/signwright.desktop \
         share/icons/hicolor/scalable/apps/signwright.svg include/signlink.h \
         share/man/man1/signwright.1.gz share/man/man1/signsim.1.gz share/man/man1/signctl.1.gz \
         share/man/man5/signs.conf.5.gz share/man/man5/ports.conf.5.gz share/man/man3/signlink.3.gz; do
  [ -f "$scratch/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# signlink's serial layer lies beside it, in the same library folder.
[ -f "$libdir/libsignserial.so.1" ] || { echo "not installed: libsignserial.so.1 in $libdir" >&2; exit 1; }

# Relative links of the installed Markdown: ![picture](path) and [page](path).
docdir="$scratch/prefix/share/doc/signwright"
for page in "$docdir/README.md" "$docdir"/docs/*.md; do
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    [ -e "$(dirname "$page")/$target" ] || { echo "${page#"$docdir"/} links to $target, not installed" >&2; exit 1; }
  done < <(grep -o '\](\([^)]*\))' "$page" | sed -e 's/^](//' -e 's/)$//' | grep -v '^[a-z]*:' || true)
done
echo "installed and linked"
