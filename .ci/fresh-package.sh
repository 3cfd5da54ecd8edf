#!/usr/bin/env bash
# The Debian package on a fresh Debian 12 machine: in a new root with nothing but g++, cmake
# and make (mmdebstrap) the checkout is built and packed (cpack), the package checked with
# lintian, installed with apt-get, run from PATH on the example, its manual page shown, and
# removed again with no file left.
#
# Environment: see fresh-root.sh; the package is left in KORVAL_FRESH_OUT.
# Needs root, mmdebstrap and lintian (installed when missing) and Debian's mirror.
set -euo pipefail
cd "$(dirname "$0")/.."
source .ci/fresh-root.sh
need_packages lintian

step "pristine Debian 12 root"
mkdir -p "$out"
pristine_root
new_root
copy_checkout

step "build and pack the Debian package"
# cpack's dependency search needs dpkg-shlibdeps and file; the manual page check needs man.
in_root "apt-get update -qq && apt-get install -y -qq dpkg-dev file man-db >/dev/null"
in_root "set -e
cd /root/korval
cmake -S . -B build >/dev/null
cmake --build build -j $(nproc) >/dev/null
(cd example && ../build/src/korval 1 2 0 0 </dev/null >/dev/null)  # the data file to compare
cd build && cpack -G DEB"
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
man korval-preview | grep -q 'EXIT STATUS'
echo \"korval-preview is \$(command -v korval-preview)\"
if /usr/bin/python3 -c 'import matplotlib' 2>/dev/null; then
  korval-preview FFTDATA.rtf preview.png --fps=25
  test -s preview.png && echo 'korval-preview drew preview.png'
  if command -v ffprobe >/dev/null; then
    korval --format=json --fps=24 --quiet --output=song.json
    korval-preview song.json --video=song.mp4 --song=audio.wav
    ffprobe -v error -show_entries stream=codec_type,r_frame_rate -of csv=p=0 song.mp4
    echo 'korval-preview made song.mp4'
  fi
fi
test -s /usr/share/korval/korval_fftdata.zip"

step "remove the package"
in_root "set -e
apt-get purge -y korval
if dpkg-query -W korval 2>/dev/null; then echo 'korval still known to dpkg'; exit 1; fi
command -v korval && { echo 'korval still on PATH'; exit 1; }
for path in /usr/share/doc/korval /usr/share/korval /usr/share/man/man1/korval.1.gz \
    /usr/share/man/man1/korval-preview.1.gz /usr/bin/korval-preview; do
  if test -e \$path; then echo \"\$path is left\"; exit 1; fi
done
# (man -k forgets it at the next full mandb: the trigger of man-db keeps stale entries.)
if man -w korval 2>/dev/null; then echo 'man still finds korval'; exit 1; fi
echo 'removed: no file of the package is left'"

step "done in $((SECONDS - started)) s; the package: $out/$deb"
