#!/usr/bin/env bash
# Makes the Windows SDK (Qt 6 cross-built with mingw-w64) ready in a prefix
# outside the tree and prints that prefix's Qt folder on stdout:
#
#   ~/.cache/varnel/windows-sdk-<version>/qt6-mingw
#
# What the Qt prefix lacks (pugixml, OpenSSL's libcrypto) goes beside it,
# into extras/, unless VARNEL_WINDOWS_SDK_EXTRAS=none says nothing in the
# build links them (they need a deb-src entry and a download).
#
# With VARNEL_WINDOWS_SDK naming a folder of prepared parts (a tar.xz and its
# SHA256SUMS), the sums are checked and the archive is unpacked; a mismatch
# refuses. Without it, Qt is built from Debian's source packages (qt6-base,
# qt6-svg, qt6-charts), which takes an hour and a half on two cores, once per
# machine. Running it again with the same input does nothing.
#
#   scripts/windows/sdk.sh                  prepared parts or a build from source
#   scripts/windows/sdk.sh --check-sources  only checks that the source packages can be had
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
qt_version=6.4.2
debian_suite=bookworm
source_packages=(qt6-base qt6-svg qt6-charts)
archive_name="qt6-mingw-${qt_version}-x86_64-w64-mingw32.tar.xz"
cache=${VARNEL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varnel}
prefix="$cache/windows-sdk-${qt_version}"
qt_dir="$prefix/qt6-mingw"
stamp="$prefix/.complete"
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"

say() { echo "sdk.sh: $*" >&2; }
die() { say "$*"; exit 1; }

check_only=false
case "${1:-}" in
  --check-sources) check_only=true ;;
  "") ;;
  *) die "unknown argument '$1' (only --check-sources)" ;;
esac

# ---- Prepared parts -------------------------------------------------------

# Checks every file SHA256SUMS lists, and that it lists the archive at all:
# an archive that is not covered by the sums is never trusted.
verify_prepared() {
  local folder=$1
  [ -f "$folder/SHA256SUMS" ] || die "no SHA256SUMS in $folder"
  [ -f "$folder/$archive_name" ] || die "no $archive_name in $folder"
  local expected
  expected=$(awk -v name="$archive_name" '$2 == name || $2 == "*" name { print $1 }' \
    "$folder/SHA256SUMS")
  [ -n "$expected" ] || die "SHA256SUMS in $folder does not list $archive_name"
  (cd "$folder" && sha256sum --check --strict --quiet SHA256SUMS >&2) ||
    die "checksum mismatch in $folder: refusing to unpack"
  # The file may have changed since it was checked; the stamp records what was unpacked.
  echo "$expected"
}

unpack_prepared() {
  local folder=$1 sum=$2
  local work="$prefix.unpack.$$"
  rm -rf "$work"
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  # The copy is hashed and unpacked, not the shared file: one swapped after the
  # check is caught here.
  cp "$folder/$archive_name" "$work/$archive_name"
  [ "$(sha256sum "$work/$archive_name" | cut -d' ' -f1)" = "$sum" ] ||
    die "$archive_name changed after its check: refusing to unpack"
  tar -xJf "$work/$archive_name" --no-same-owner --no-same-permissions -C "$work"
  rm "$work/$archive_name"
  [ -f "$work/qt6-mingw/lib/cmake/Qt6/Qt6Config.cmake" ] ||
    die "$archive_name holds no qt6-mingw/lib/cmake/Qt6"
  cp "$toolchain" "$work/qt6-mingw/varnel-toolchain.cmake"
  rm -rf "$prefix"
  mv "$work" "$prefix"
  trap - EXIT
  echo "prepared $sum" >"$stamp"
}

# ---- From Debian's source packages -------------------------------------------

ensure_deb_src() {
  if apt-get indextargets --format '$(CREATED_BY) $(RELEASE)' 2>/dev/null |
    grep -q "^Sources $debian_suite\$"; then
    return
  fi
  [ "$(id -u)" -eq 0 ] || die "no deb-src entry for $debian_suite: add one (as root) and run apt-get update"
  say "adding a deb-src entry for $debian_suite main"
  cat >/etc/apt/sources.list.d/varnel-deb-src.sources <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $debian_suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get update -qq
}

# The Debian version of a source package whose upstream version is Qt's
# (6.4.2+dfsg-10); empty when the sources list has none.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk -v want="$qt_version" '
    $1 == "Version:" && index($2, want) == 1 && (length($2) == length(want) ||
      substr($2, length(want) + 1, 1) ~ /[+~-]/) { print $2; exit }'
}

# Every file of each source package must be downloadable: a mirror may carry a
# package's .dsc but not its tarballs. Stops before anything is built.
check_sources() {
  ensure_deb_src
  local package version uris uri missing=()
  for package in "${source_packages[@]}"; do
    version=$(source_version "$package")
    if [ -z "$version" ] ||
      ! uris=$(apt-get source --print-uris -qq "$package=$version" 2>/dev/null |
        awk '{ print $1 }' | tr -d "'") || [ -z "$uris" ]; then
      missing+=("$package (no source package $qt_version for $debian_suite)")
      continue
    fi
    for uri in $uris; do
      if ! curl -fsIL --max-time 30 -o /dev/null "$uri"; then
        missing+=("$package (${uri##*/} cannot be downloaded)")
      fi
    done
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "these Debian source packages cannot be had from this machine's mirror:"
    printf '  %s\n' "${missing[@]}" >&2
    say "use the prepared SDK instead: VARNEL_WINDOWS_SDK=/work/shared/windows-sdk $0"
    say "(a folder with $archive_name and its SHA256SUMS)"
    exit 2
  fi
  say "source packages available: ${source_packages[*]}"
}

qtbase_features=(
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_pkg_config=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_doubleconversion=OFF
  # Debian's repacked source drops src/3rdparty/wintab, and mingw-w64 has no wintab.h.
  -DFEATURE_tabletevent=OFF
)

build_from_source() {
  check_sources
  local src="$cache/windows-sdk-src-${qt_version}"
  local work="$prefix.build"
  mkdir -p "$src"
  local package
  for package in "${source_packages[@]}"; do
    if ! compgen -G "$src/${package}-${qt_version}*/CMakeLists.txt" >/dev/null; then
      say "fetching the source of $package"
      (cd "$src" && apt-get source -qq "$package=$(source_version "$package")") ||
        die "apt-get source $package failed"
    fi
  done
  local base svg charts
  base=$(compgen -G "$src/qt6-base-${qt_version}*/" | head -1)
  svg=$(compgen -G "$src/qt6-svg-${qt_version}*/" | head -1)
  charts=$(compgen -G "$src/qt6-charts-${qt_version}*/" | head -1)

  rm -rf "$work"
  mkdir -p "$work/install"
  local install="$work/install/qt6-mingw"
  cp "$toolchain" "$work/toolchain.cmake"
  local host=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

  say "configuring qtbase (about a minute)"
  cmake -G Ninja -S "$base" -B "$work/qtbase" -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    "${host[@]}" -DCMAKE_INSTALL_PREFIX="$install" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=ON "${qtbase_features[@]}" >"$work/qtbase-configure.log"
  say "building qtbase (an hour and a half on two cores; log in $work/qtbase-build.log)"
  # qwindows.dll failed to link once on a first pass and not after a reconfigure.
  if ! nice -n 19 cmake --build "$work/qtbase" --parallel 2 >"$work/qtbase-build.log" 2>&1; then
    say "qtbase build failed; reconfiguring once and going on"
    cmake "$work/qtbase" >>"$work/qtbase-configure.log"
    nice -n 19 cmake --build "$work/qtbase" --parallel 2 >>"$work/qtbase-build.log" 2>&1 ||
      die "qtbase does not build: see $work/qtbase-build.log"
  fi
  cmake --install "$work/qtbase" >/dev/null

  local module
  for module in "$svg" "$charts"; do
    local name
    name=$(basename "$module")
    say "building $name"
    "$install/bin/qt-cmake" -G Ninja -S "$module" -B "$work/$name" \
      -DQT_CHAINLOAD_TOOLCHAIN_FILE="$work/toolchain.cmake" "${host[@]}" \
      -DCMAKE_BUILD_TYPE=Release -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
      >"$work/$name-configure.log"
    nice -n 19 cmake --build "$work/$name" --parallel 2 >"$work/$name-build.log" 2>&1 ||
      die "$name does not build: see $work/$name-build.log"
    cmake --install "$work/$name" >/dev/null
  done

  cp "$toolchain" "$install/varnel-toolchain.cmake"
  rm -rf "$prefix"
  mkdir -p "$prefix"
  mv "$install" "$qt_dir"
  rm -rf "$work"
  echo "source ${source_packages[*]} $qt_version" >"$stamp"
}

# ---- What the Qt prefix lacks, built on top --------------------------------

# The source folder of Debian's source package $1, fetched once; its version
# in $fetched_version.
fetch_extra_source() {
  local package=$1 src="$cache/windows-sdk-src-extras"
  fetched_version=$(apt-cache showsrc "$package" 2>/dev/null |
    awk '$1 == "Version:" { print $2; exit }')
  [ -n "$fetched_version" ] || die "no Debian source package $package (needed beside Qt)"
  mkdir -p "$src"
  if ! compgen -G "$src/$package-*/" >/dev/null; then
    say "fetching the source of $package"
    (cd "$src" && apt-get source -qq "$package=$fetched_version" >/dev/null) ||
      die "apt-get source $package failed"
  fi
  fetched_source=$(compgen -G "$src/$package-*/" | head -1)
}

# What the Qt prefix lacks, from Debian's source packages, as static libraries
# in $prefix/extras: pugixml (the updater's XML manifest) and OpenSSL's
# libcrypto (its Ed25519 signature and SHA-256 checks). Each is built again
# only when the prefix was made anew.
build_extras() {
  local work="$prefix/extras-build"
  if [ ! -f "$prefix/.extras-pugixml" ]; then
    ensure_deb_src
    fetch_extra_source pugixml
    say "building pugixml $fetched_version"
    cmake -G Ninja -S "$fetched_source" -B "$work/pugixml" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/extras" \
      -DBUILD_SHARED_LIBS=OFF -DPUGIXML_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/pugixml" --parallel 2 >/dev/null
    cmake --install "$work/pugixml" >/dev/null
    rm -rf "$work"
    echo "pugixml $fetched_version" >"$prefix/.extras-pugixml"
  fi
  if [ ! -f "$prefix/.extras-openssl" ]; then
    ensure_deb_src
    fetch_extra_source openssl
    say "building OpenSSL's libcrypto $fetched_version (some minutes on two cores)"
    mkdir -p "$work"
    cp -a "$fetched_source" "$work/openssl"
    (cd "$work/openssl" &&
      ./Configure mingw64 no-shared no-tests no-engine no-dso \
        --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$prefix/extras" \
        --libdir=lib >"$work/openssl-configure.log" 2>&1 &&
      nice -n 19 make -j2 build_libs >"$work/openssl-build.log" 2>&1 &&
      make install_dev >>"$work/openssl-build.log" 2>&1) ||
      die "OpenSSL does not build: see $work/openssl-*.log"
    rm -rf "$work"
    echo "openssl $fetched_version" >"$prefix/.extras-openssl"
  fi
}

# ---- Main -----------------------------------------------------------------

if $check_only; then
  check_sources
  exit 0
fi

mkdir -p "$cache"
# Two builds starting at once must not unpack into each other.
exec 9>"$cache/.windows-sdk.lock"
flock 9

if [ -n "${VARNEL_WINDOWS_SDK:-}" ]; then
  [ -d "$VARNEL_WINDOWS_SDK" ] || die "VARNEL_WINDOWS_SDK=$VARNEL_WINDOWS_SDK is no folder"
  sum=$(verify_prepared "$VARNEL_WINDOWS_SDK")
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "prepared $sum" ] && [ -d "$qt_dir" ]; then
    say "up to date: $qt_dir"
  else
    say "unpacking $archive_name into $prefix"
    unpack_prepared "$VARNEL_WINDOWS_SDK" "$sum"
  fi
elif [ -f "$stamp" ] && [ -d "$qt_dir" ]; then
  # Whatever made it (prepared parts or a build from source), it is there.
  say "up to date: $qt_dir ($(cat "$stamp"))"
else
  build_from_source
fi
case "${VARNEL_WINDOWS_SDK_EXTRAS:-all}" in
  none) say "extras skipped (VARNEL_WINDOWS_SDK_EXTRAS=none)" ;;
  all) build_extras ;;
  *) die "VARNEL_WINDOWS_SDK_EXTRAS=$VARNEL_WINDOWS_SDK_EXTRAS: only all or none" ;;
esac
echo "$qt_dir"
