#!/usr/bin/env bash
# Checks a built package as a user would meet it: unpacked into a temporary root
# (dpkg -x) whose folders cannot be written, the installed quorvia-batch runs the
# installed example with its settings in a temporary XDG_CONFIG_HOME and its
# example in a temporary XDG_DATA_HOME; the manual pages render, the desktop entry
# validates and the completion offers an option's values.
#
# Usage: scripts/check_installed.sh PACKAGE.deb
set -euo pipefail
deb=$1
tmp=$(mktemp -d)
trap 'chmod -R u+w "$tmp"; rm -rf "$tmp"' EXIT
fail() { echo "check_installed: $*" >&2; exit 1; }

root=$tmp/root
dpkg -x "$deb" "$root"
chmod -R a-w "$root/usr"
bin=$root/usr/bin

version=$("$bin/quorvia-batch" --version)
[ "$version" = "Quorvia v1.00b" ] || fail "--version said '$version'"

# The settings file lives under XDG_CONFIG_HOME; the defaults point into the
# example that the first run copies under XDG_DATA_HOME.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME/quorvia"
printf '[Quorvia v1.00b]\r\n\r\nWidth = 320\r\n' >"$XDG_CONFIG_HOME/quorvia/settings.ini"
status=0
"$bin/quorvia-batch" --jobs 2 >"$tmp/out.txt" 2>"$tmp/err.txt" || status=$?
# The example holds one file that is not a JPEG, which is skipped: status 1.
[ "$status" -eq 1 ] || { cat "$tmp/err.txt" >&2; fail "the installed batch ended with $status"; }
grep -qx "Problem loading image (broken.jpg)." "$tmp/err.txt" || fail "unexpected errors: $(cat "$tmp/err.txt")"
dest=$XDG_DATA_HOME/quorvia/example/dest
[ "$(ls "$dest" | wc -l)" -eq 6 ] || fail "expected 6 pictures in $dest"
for f in "$dest"/*; do
    # rdjpgcom (libjpeg-turbo's tools): "JPEG image is 320w * 213h, ..."
    rdjpgcom -verbose "$f" | grep -q "JPEG image is 320w " ||
        fail "the settings file's width did not reach $f"
done
[ -z "$(find "$root" -name settings.ini)" ] || fail "a settings file was written into the installed tree"

for page in quorvia-batch quorvia; do
    text=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>"$tmp/man.txt") ||
        fail "man -l $page.1.gz failed"
    [ ! -s "$tmp/man.txt" ] || fail "man -l $page.1.gz: $(cat "$tmp/man.txt")"
    grep -q "^NAME" <<<"$text" || fail "$page.1 has no NAME section"
done

desktop-file-validate "$root/usr/share/applications/quorvia.desktop"

words=$(bash -c 'source "$1"; COMP_WORDS=(quorvia-batch --aspect ""); COMP_CWORD=2;
                 _quorvia_batch; echo "${COMPREPLY[*]}"' _ "$root/usr/share/bash-completion/completions/quorvia-batch")
[ "$words" = "width height none fit" ] || fail "completion of --aspect gave '$words'"
echo "Installed package works: $deb"
