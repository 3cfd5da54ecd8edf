# Shared by the CI scripts: source it.

# need_packages [--no-recommends] PACKAGE...: installs with apt-get the packages that are not
# installed yet (dpkg's status "install ok installed"), after adding the i386 architecture
# when one of them is an :i386 package. Does nothing when all are installed.
need_packages() {
  local recommends=() missing=() pkg
  if [ "${1:-}" = --no-recommends ]; then
    recommends=(--no-install-recommends)
    shift
  fi
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
    ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  local lock=(-o DPkg::Lock::Timeout=600)
  apt-get "${lock[@]}" update -qq
  apt-get "${lock[@]}" install -y -qq "${recommends[@]}" -o Dpkg::Options::=--force-confold \
    "${missing[@]}" >/dev/null
}
