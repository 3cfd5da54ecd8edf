#!/usr/bin/env bash
# Builds KORVAL.exe for 32-bit Windows and packs it with a read-me, the documentation of the
# Debian package and the Blender add-on zip:
#   dist/KORVAL-<version>-win32.zip
# Needs Debian's g++-mingw-w64-i686, cmake and zip.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${KORVAL_WIN_BUILD:-$root/build-win32}

version=$(sed -n 's/^project(korval VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt"; exit 1; }

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

name=KORVAL-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
i686-w64-mingw32-strip -o "$stage/$name/KORVAL.exe" "$build/src/KORVAL.exe"
# Windows line ends, so Notepad shows the read-me as written.
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' tools/README-WINDOWS.txt >"$stage/$name/README-WINDOWS.txt"
sed -e 's/$/\r/' packaging/copyright >"$stage/$name/copyright.txt"
sed -e 's/$/\r/' packaging/changelog >"$stage/$name/changelog.txt"
# The documents keep their places, so the README's links work.
mkdir "$stage/$name/docs"
cp README.md CHANGELOG.md "$stage/$name/"
cp docs/*.md docs/*.png "$stage/$name/docs/"
cp "$build/packaging/korval_fftdata.zip" "$stage/$name/"

mkdir -p dist
rm -f "dist/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -r "$root/dist/$name.zip" "$name")
echo "dist/$name.zip"
unzip -l "dist/$name.zip"
