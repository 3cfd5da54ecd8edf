#!/usr/bin/env bash
# A newcomer on a fresh Debian 12 machine: a new root with nothing but g++, cmake and make
# (mmdebstrap), the checkout copied in, the README's two commands run there exactly as the
# README writes them. Then, in the same root, the Debian package is built (cpack), checked
# with lintian, installed with apt-get, run from PATH on the example, its manual page shown,
# and removed again.
#
# Environment:
#   KORVAL_ROOTS             where the pristine root is kept (default /var/cache/korval-roots)
#   KORVAL_ROOT_MAX_AGE_HOURS  age after which the pristine root is made again (default 24)
#   KORVAL_FRESH_OUT         folder for the log and the package (default build-fresh)
# The pristine root is a tarball nothing ever runs in: every run unpacks a copy of its own.
# Needs root, mmdebstrap and lintian (installed when missing) and Debian's mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/lib.sh
checkout=$PWD
started=$SECONDS
step() { printf '\n----- %s (%ds)\n' "$*" $((SECONDS - started)); }

roots=${KORVAL_ROOTS:-/var/cache/korval-roots}
max_age_hours=${KORVAL_ROOT_MAX_AGE_HOURS:-24}
out=${KORVAL_FRESH_OUT:-$checkout/build-fresh}
pristine=$roots/bookworm-pristine.tar
log=$out/fresh-root-output.txt

need_packages mmdebstrap lintian

# The commands first, so a README without them fails before any work.
build_and_run=$(bash .ci/readme-command.sh build-and-run)
test_suite=$(bash .ci/readme-command.sh test)

step "pristine Debian 12 root"
mkdir -p "$roots" "$out"
exec 9>"$roots/bookworm-pristine.lock"
flock 9
if [ -z "$(find "$pristine" -mmin -$((max_age_hours * 60)) 2>/dev/null)" ]; then
  rm -rf --one-file-system "$pristine.new"
  mmdebstrap --quiet --format=tar --variant=apt --include=g++,cmake,make bookworm "$pristine.new"
  mv "$pristine.new" "$pristine"
  echo "made $pristine"
else
  echo "reusing $pristine (made $(date -u -r "$pristine" '+%F %T UTC'))"
fi
flock -u 9

work=$(mktemp -d /var/tmp/korval-fresh.XXXXXX)
root=$work/root
cleanup() {
  local status=$? mounted=0 point
  for point in "$root/proc" "$root/dev/pts" "$root/dev"; do
    if mountpoint -q "$point"; then umount "$point" || umount -l "$point" || mounted=1; fi
  done
  if [ "$mounted" -eq 0 ]; then
    rm -rf --one-file-system "$work"
  else
    echo "fresh-machine.sh: $work still has mounts; left in place" >&2
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
mkdir "$root"
tar -C "$root" -xf "$pristine"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
mount -t proc proc "$root/proc"
rm -f "$root/etc/resolv.conf"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

# The working tree as git sees it (tracked and new files, no build folders or ignored files).
mkdir "$root/root/korval"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf - | tar -C "$root/root/korval" -xf -

# A shell in the root with the root's own PATH and no variables from this machine.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}

# Each README command as a user types it in the checkout; afterwards the shell must still be
# in the checkout.
readme_command() {
  local command=$1
  printf '$ %s\n' "$command"
  in_root "cd /root/korval || exit 1
$command
status=\$?
[ \$status -eq 0 ] || exit \$status
[ \"\$PWD\" = /root/korval ] || { echo \"the command left the shell in \$PWD\"; exit 1; }"
}

: >"$log"
step "README, first command: build and run the example"
start=$SECONDS
readme_command "$build_and_run" 2>&1 | tee -a "$log"
echo "(${build_and_run%% *} ... took $((SECONDS - start)) s)" | tee -a "$log"
in_root "test -s /root/korval/example/FFTDATA.rtf"
in_root "! test -e /root/korval/build/tests" ||
  { echo "tests were configured without GoogleTest"; exit 1; }

step "README, second command: the test suite"
start=$SECONDS
echo | tee -a "$log"
readme_command "$test_suite" 2>&1 | tee -a "$log"
echo "(${test_suite%% *} ... took $((SECONDS - start)) s)" | tee -a "$log"
echo "The Blender add-on test in the root:"
in_root "grep -h '^run.sh: ' /root/korval/build/Testing/Temporary/LastTest*.log" || true

step "Debian package"
in_root "apt-get install -y -qq dpkg-dev file >/dev/null && cd /root/korval/build && cpack -G DEB"
deb=$(cd "$root/root/korval/build" && ls korval_*.deb)
cp "$root/root/korval/build/$deb" "$out/"
dpkg-deb --field "$out/$deb"
echo "lintian:"
lintian --fail-on error --display-info "$out/$deb" || { echo "lintian reports errors"; exit 1; }

step "install the package, run korval from PATH, show its manual page"
in_root "cd /root/korval/build && apt-get install -y ./$deb"
in_root "set -e
mkdir /tmp/song && cd /tmp/song
cp /root/korval/example/audio.wav .
echo \"korval is \$(command -v korval)\"
korval 1 2 0 0 </dev/null >console.txt
cmp FFTDATA.rtf /root/korval/example/FFTDATA.rtf
echo 'the installed korval writes the same data file as the build'
man korval | head -n 12
man -k korval
man -k korval | grep -q '^korval (1)'
man korval | grep -q 'EXIT STATUS'
if /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
  /usr/share/korval/korval-preview FFTDATA.rtf preview.png
  test -s preview.png && echo 'korval-preview drew preview.png'
fi
test -s /usr/share/korval/korval_fftdata.zip"

step "remove the package"
in_root "set -e
apt-get purge -y korval
if dpkg-query -W korval 2>/dev/null; then echo 'korval still known to dpkg'; exit 1; fi
command -v korval && { echo 'korval still on PATH'; exit 1; }
for path in /usr/share/doc/korval /usr/share/korval /usr/share/man/man1/korval.1.gz; do
  if test -e \$path; then echo \"\$path is left\"; exit 1; fi
done
# (man -k forgets it at the next full mandb: the trigger of man-db keeps stale entries.)
if man -w korval 2>/dev/null; then echo 'man still finds korval'; exit 1; fi
echo 'removed: no file of the package is left'"

step "done in $((SECONDS - started)) s; the README's commands and their output: $log"
