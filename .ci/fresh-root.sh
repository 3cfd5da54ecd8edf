# Shared by fresh-machine.sh and fresh-package.sh: source it from the checkout's top folder.
# A fresh Debian 12 root with nothing but g++, cmake and make, unpacked from a pristine root
# nothing ever runs in, with the checkout copied in; `step` prints a heading with the seconds
# since the start.
#
# Environment:
#   KORVAL_ROOTS               where the pristine root is kept (default /var/cache/korval-roots)
#   KORVAL_ROOT_MAX_AGE_HOURS  age after which the pristine root is made again (default 24)
#   KORVAL_FRESH_OUT           folder for logs and the package (default build-fresh)
# Needs root, mmdebstrap (installed when missing) and Debian's mirror.
source .ci/lib.sh
checkout=$PWD
started=$SECONDS
step() { printf '\n----- %s (%ds)\n' "$*" $((SECONDS - started)); }
out=${KORVAL_FRESH_OUT:-$checkout/build-fresh}

fresh_roots=${KORVAL_ROOTS:-/var/cache/korval-roots}
fresh_max_age_hours=${KORVAL_ROOT_MAX_AGE_HOURS:-24}
fresh_pristine=$fresh_roots/bookworm-pristine.tar

# Makes the pristine root when there is none younger than the maximum age.
pristine_root() {
  need_packages mmdebstrap
  mkdir -p "$fresh_roots"
  exec 9>"$fresh_roots/bookworm-pristine.lock"
  flock 9
  if [ -z "$(find "$fresh_pristine" -mmin -$((fresh_max_age_hours * 60)) 2>/dev/null)" ]; then
    rm -rf --one-file-system "$fresh_pristine.new"
    mmdebstrap --quiet --format=tar --variant=apt --include=g++,cmake,make bookworm \
      "$fresh_pristine.new"
    mv "$fresh_pristine.new" "$fresh_pristine"
    echo "made $fresh_pristine"
  else
    echo "reusing $fresh_pristine (made $(date -u -r "$fresh_pristine" '+%F %T UTC'))"
  fi
  flock -u 9
}

# Unpacks a copy of the pristine root into a new folder, sets $root to it and mounts /dev
# and /proc there; on exit the mounts and the folder go.
new_root() {
  fresh_work=$(mktemp -d /var/tmp/korval-fresh.XXXXXX)
  root=$fresh_work/root
  trap fresh_cleanup EXIT
  trap 'exit 1' INT TERM
  mkdir "$root"
  tar -C "$root" -xf "$fresh_pristine"
  mount --bind /dev "$root/dev"
  mount --bind /dev/pts "$root/dev/pts"
  mount -t proc proc "$root/proc"
  rm -f "$root/etc/resolv.conf"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

fresh_cleanup() {
  local status=$? mounted=0 point
  for point in "$root/proc" "$root/dev/pts" "$root/dev"; do
    if mountpoint -q "$point"; then umount "$point" || umount -l "$point" || mounted=1; fi
  done
  if [ "$mounted" -eq 0 ]; then
    rm -rf --one-file-system "$fresh_work"
  else
    echo "$(basename "$0"): $fresh_work still has mounts; left in place" >&2
  fi
  exit "$status"
}

# The working tree as git sees it (tracked and new files, no build folders or ignored files)
# in /root/korval of the root.
copy_checkout() {
  mkdir "$root/root/korval"
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar --null -T - -cf - | tar -C "$root/root/korval" -xf -
}

# A shell in the root with the root's own PATH and no variables from this machine.
in_root() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "$1"
}
