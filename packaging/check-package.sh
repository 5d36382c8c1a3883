#!/usr/bin/env bash
# Builds the Debian package from a build tree, has lintian check it, installs it into a scratch
# root with dpkg and removes it again, and verifies the systemd units. Exit 77 (skipped) where
# the tools are missing, saying which.
# usage: check-package.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v cpack >/dev/null || skip "cpack is not installed"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed: no Debian package can be built"
command -v dpkg-shlibdeps >/dev/null ||
  skip "dpkg-shlibdeps (dpkg-dev) is not installed: the package's dependencies cannot be found"
work=$(mktemp -d /tmp/tovik-package-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
deb=$(ls "$work"/out/tovik_*.deb)
echo "built $deb"

# What the package must hold, stripped and compressed where Debian wants it.
dpkg-deb -x "$deb" "$work/x"
for f in usr/bin/tovik usr/bin/tovik-post usr/bin/tovik-dump usr/bin/tovik-example \
  usr/share/man/man1/tovik.1.gz usr/share/man/man1/tovik-post.1.gz \
  usr/share/man/man1/tovik-dump.1.gz usr/share/man/man5/tovik.cfg.5.gz \
  usr/share/doc/tovik/copyright usr/share/doc/tovik/changelog.Debian.gz \
  usr/share/doc/tovik/examples/station/tovik.cfg \
  usr/lib/systemd/system/tovik@.service usr/lib/systemd/system/tovik@.timer \
  usr/lib/systemd/system/tovik.service usr/lib/systemd/system/tovik.timer \
  usr/share/bash-completion/completions/tovik-post usr/share/lintian/overrides/tovik; do
  [ -e "$work/x/$f" ] || fail "the package lacks $f"
done
if command -v readelf >/dev/null; then
  for p in tovik tovik-post tovik-dump; do
    ! readelf -S "$work/x/usr/bin/$p" | grep -q '\.debug_\|\.symtab' || fail "$p is not stripped"
  done
fi
"$work/x/usr/bin/tovik" --version >/dev/null || fail "the packaged tovik does not run"

if command -v lintian >/dev/null; then
  lintian --no-cfg --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' ||
    true
  lintian --no-cfg --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian found errors"
else
  echo "lintian is not installed: the package is not checked by it"
fi

if command -v dpkg >/dev/null; then
  root="$work/root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
  touch "$root/var/lib/dpkg/status"
  dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null \
    -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
  [ -x "$root/usr/bin/tovik" ] || fail "dpkg -i put no tovik in place"
  dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null \
    -r tovik >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
  [ ! -e "$root/usr/bin/tovik" ] || fail "dpkg -r left tovik behind"
  echo "installed into and removed from a scratch root"
fi

if command -v systemd-analyze >/dev/null; then
  units="$work/units"
  mkdir -p "$units"
  for u in tovik.service tovik.timer tovik@.service tovik@.timer; do
    sed "s|/usr/bin/tovik|$work/x/usr/bin/tovik|" "$src/packaging/$u" >"$units/$u"
  done
  (cd "$units" && systemd-analyze verify --man=no ./tovik.service ./tovik.timer \
    ./tovik@srv-fido.service ./tovik@srv-fido.timer) || fail "systemd-analyze verify"
  echo "systemd units verified"
else
  echo "systemd-analyze is not installed: the units are not verified"
fi
