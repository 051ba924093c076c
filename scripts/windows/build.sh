#!/usr/bin/env bash
# Cross-builds the suite for 64-bit Windows and lays out OUTDIR as the
# installer will: the programs with the DLLs they import, and under tests/ the
# core tests with theirs. The DLLs are found by walking the import tables
# (x86_64-w64-mingw32-objdump -p), never from a list kept by hand.
#
#   VARNEL_WINDOWS_SDK=/work/shared/windows-sdk scripts/windows/build.sh OUTDIR
#
# The build folder is build-windows/ (or $VARNEL_WINDOWS_BUILD_DIR).
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
outdir=$(mkdir -p "$1" && cd "$1" && pwd)
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
toolchain="$root/cmake/windows/mingw-w64-x86_64.cmake"
jobs=${VARNEL_JOBS:-2}
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

step() { echo "build.sh: $*" >&2; }
started=$SECONDS
lap() { step "$1 ($((SECONDS - started)) s)"; started=$SECONDS; }

qt=$("$root/scripts/windows/sdk.sh")
lap "Qt SDK ready: $qt"

# GoogleTest from Debian's sources (googletest package), built once per build folder.
gtest="$build/googletest"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF "${launcher[@]}" >/dev/null
  cmake --build "$gtest/build" --parallel "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
  lap "GoogleTest built for mingw"
fi

# What sdk.sh built on top of Qt lies beside it.
prefixes="$qt;$(dirname "$qt")/extras;$gtest/install"
cmake -S "$root" -B "$build/suite" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVARNEL_WINDOWS_SDK_PREFIX="$prefixes" \
  -DCMAKE_PREFIX_PATH="$prefixes" -DOPENSSL_USE_STATIC_LIBS=TRUE \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/windows/wine-run.sh;$qt/bin" \
  -DVARNEL_WERROR=ON -DVARNEL_BUILD_GUI=ON -DVARNEL_BUILD_PROGRAMS=ON -DVARNEL_BUILD_UPDATER=ON \
  -DVARNEL_BUILD_REPORT=ON -DVARNEL_UPDATE_PUBLIC_KEY="${VARNEL_UPDATE_PUBLIC_KEY:-NONE}" \
  "${launcher[@]}" >/dev/null
lap "configured"
cmake --build "$build/suite" --parallel "$jobs"
lap "built"

# ---- Layout ---------------------------------------------------------------

dll_folders=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
declare -A system_dlls=()

# Copies every DLL that `file` imports, and theirs in turn, into `dest`. A DLL
# found in none of our folders is the system's (KERNEL32.dll, USER32.dll, ...).
deploy_imports() {
  local file=$1 dest=$2 dll folder found
  for dll in $(x86_64-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ { print $3 }'); do
    [ -e "$dest/$dll" ] && continue
    found=
    for folder in "${dll_folders[@]}"; do
      found=$(find "$folder" -maxdepth 1 -type f -iname "$dll" -print -quit)
      [ -n "$found" ] && break
    done
    if [ -z "$found" ]; then
      system_dlls[$dll]=1
      continue
    fi
    cp "$found" "$dest/$dll"
    deploy_imports "$dest/$dll" "$dest"
  done
}

# The programs, as the installer lays them out: beside them the DLLs they
# import, the platform plugin and style Qt loads by name (no import names
# them), the image formats the icons and charts use, and the translations.
qt_plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll
  imageformats/qsvg.dll iconengines/qsvgicon.dll)
find "$outdir" -maxdepth 1 -type f \( -iname '*.exe' -o -iname '*.dll' \) -delete
rm -rf "$outdir/platforms" "$outdir/styles" "$outdir/imageformats" "$outdir/iconengines" \
  "$outdir/translations"
for program in Varnel Varscan Updater varnel-report; do
  [ -f "$build/suite/bin/$program.exe" ] || continue
  cp "$build/suite/bin/$program.exe" "$outdir/"
  deploy_imports "$outdir/$program.exe" "$outdir"
done
# varnel-report draws its --png charts through a module it loads from its own folder.
if [ -f "$build/suite/bin/varnel-report-chart.dll" ]; then
  cp "$build/suite/bin/varnel-report-chart.dll" "$outdir/"
  deploy_imports "$outdir/varnel-report-chart.dll" "$outdir"
fi
for plugin in "${qt_plugins[@]}"; do
  mkdir -p "$outdir/$(dirname "$plugin")"
  cp "$qt/plugins/$plugin" "$outdir/$plugin"
  deploy_imports "$outdir/$plugin" "$outdir"
done
cp -r "$build/suite/bin/translations" "$outdir/translations"

rm -rf "$outdir/tests"
mkdir -p "$outdir/tests"
# The test programs and the helpers they start.
for test in "$build"/suite/bin/*.exe; do
  case $(basename "$test" .exe) in Varnel | Varscan | Updater | varnel-report) continue ;; esac
  cp "$test" "$outdir/tests/"
  deploy_imports "$test" "$outdir/tests"
done
# The stand-in remote-access DLL is no import to find: the tests import the
# system's rasapi32.dll, and this file takes its place beside them.
cp "$build/suite/bin/rasapi32.dll" "$outdir/tests/"
deploy_imports "$outdir/tests/rasapi32.dll" "$outdir/tests"
# Debian's runtime DLLs and the programs carry their debugging sections; the
# deployed copies need none.
x86_64-w64-mingw32-strip --strip-unneeded "$outdir"/tests/*.dll "$outdir"/*.dll \
  "$outdir"/*/*.dll
lap "laid out $outdir"
step "system DLLs imported: ${!system_dlls[*]}"
du -sh "$outdir" "$outdir/tests" >&2
