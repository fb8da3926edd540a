#!/usr/bin/env bash
# The package's postinst run as root in scratch roots (DPKG_ROOT): the settings folder and VORA.INI
# end up root's (the file 0640, group the service), and a VORA.INI that is a symbolic link or has a
# second name is refused without touching what it points to. The service's user and group are
# stood in for by the group "daemon" (a wrapper on PATH renames them for chown and install), so the
# machine gets no new user; chown and chmod themselves are the real ones.
#
# Usage: maintainer-scripts-test.sh PACKAGING_DIR
set -euo pipefail
packaging="${1:?usage: maintainer-scripts-test.sh PACKAGING_DIR}"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the maintainer scripts' test runs as root"
  exit 77
fi
name=kiv-acty-handler
work="$(mktemp -d "${TMPDIR:-/tmp}/kiv-maint-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
owner_mode() { stat -c '%U:%G %a' "$1"; }

# Stand-ins: the user exists, systemd is not running here; chown and install act for "daemon".
bin="$work/bin"
mkdir -p "$bin"
printf '#!/bin/sh\nexit 0\n' > "$bin/getent"
printf '#!/bin/sh\necho "unexpected: $0 $*" >&2\nexit 1\n' > "$bin/addgroup"
cp "$bin/addgroup" "$bin/adduser"
for tool in chown install; do
  real="$(command -v $tool)"
  cat > "$bin/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >> "$work/calls"
for a in "\$@"; do shift; set -- "\$@" "\$(echo "\$a" | sed "s/^$name\$/daemon/; s/:$name\$/:daemon/; s/^$name:/daemon:/")"; done
exec $real "\$@"
EOF
done
chmod +x "$bin"/*

# A scratch root as an older package left it: the folder 2775 and VORA.INI 0664, both the service's.
make_root() {
  local r="$work/$1"
  mkdir -p "$r/etc/$name" "$r/var/lib" "$r/var/log"
  printf '[Global]\r\nIDHandle=AVHN\r\n' > "$r/etc/$name/VORA.INI"
  chown daemon:daemon "$r/etc/$name" "$r/etc/$name/VORA.INI"
  chmod 2775 "$r/etc/$name"
  chmod 0664 "$r/etc/$name/VORA.INI"
  # A file only root may read, which a planted link aims at.
  printf 'secret\n' > "$r/secret"
  chmod 0600 "$r/secret"
  echo "$r"
}
run_postinst() {  # root; sets rc
  rc=0
  PATH="$bin:$PATH" DPKG_ROOT="$1" sh "$packaging/postinst" configure "" > "$work/out" 2>&1 || rc=$?
}

# An ordinary configure: the settings become root's.
r="$(make_root plain)"
run_postinst "$r"
[ "$rc" = 0 ] || { cat "$work/out" >&2; fail "postinst failed on an ordinary root ($rc)"; }
[ "$(owner_mode "$r/etc/$name")" = "root:root 755" ] || fail "the settings folder is $(owner_mode "$r/etc/$name")"
[ "$(owner_mode "$r/etc/$name/VORA.INI")" = "root:daemon 640" ] || fail "VORA.INI is $(owner_mode "$r/etc/$name/VORA.INI")"
[ "$(owner_mode "$r/var/lib/$name")" = "daemon:daemon 750" ] || fail "the data folder is $(owner_mode "$r/var/lib/$name")"

# VORA.INI replaced by the service's user with a link, or with a second name of another file.
for kind in symlink hardlink; do
  r="$(make_root "$kind")"
  rm "$r/etc/$name/VORA.INI"
  if [ "$kind" = symlink ]; then ln -s "$r/secret" "$r/etc/$name/VORA.INI"; else ln "$r/secret" "$r/etc/$name/VORA.INI"; fi
  : > "$work/calls"
  run_postinst "$r"
  [ "$rc" != 0 ] || fail "$kind: postinst did not refuse"
  grep -q "VORA.INI is not a plain file" "$work/out" || fail "$kind: no refusal message: $(cat "$work/out")"
  [ "$(owner_mode "$r/secret")" = "root:root 600" ] || fail "$kind: the link's target became $(owner_mode "$r/secret")"
  ! grep -q "VORA.INI" "$work/calls" || fail "$kind: chown ran on VORA.INI: $(cat "$work/calls")"
  [ "$(owner_mode "$r/etc/$name")" = "root:root 755" ] || fail "$kind: the folder is $(owner_mode "$r/etc/$name")"
done

# The settings folder itself a link.
r="$(make_root folderlink)"
mv "$r/etc/$name" "$r/elsewhere"
ln -s "$r/elsewhere" "$r/etc/$name"
run_postinst "$r"
[ "$rc" != 0 ] || fail "a linked settings folder was not refused"
[ "$(owner_mode "$r/elsewhere")" = "daemon:daemon 2775" ] || fail "the linked folder became $(owner_mode "$r/elsewhere")"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "maintainer scripts: all checks passed"
