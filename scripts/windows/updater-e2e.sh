#!/usr/bin/env bash
# Updater.exe end to end under Wine and Xvfb, on a copy of the folder build.sh
# laid out: a real HTTP server on 127.0.0.1 offers a newer Varscan.exe (the
# same program with a higher VERSIONINFO file version) in a manifest signed
# with a test key; Varscan.exe runs from the copy; Updater.exe, driven through
# its window, replaces it, ends only that Varscan.exe (one run from another
# folder stays), and starts the follow-up program. Checked by hashes,
# processes and the folders the update leaves (no staging, no journal). An
# unsigned manifest and a replayed one are refused. The window's screenshot is
# kept in OUTDIR/e2e/updater-*.png.
#
#   scripts/windows/updater-e2e.sh OUTDIR
#
# The laid-out Updater.exe applies no update (built without a key, or with the
# release key); this script builds one with a test key of its own in
# <build>/updater-e2e and puts it in the copy.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 1; }
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "$1" && pwd)
build=${VARNEL_WINDOWS_BUILD_DIR:-$root/build-windows}
jobs=${VARNEL_JOBS:-2}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
shots="$out/e2e"
mkdir -p "$shots"
say() { echo "updater-e2e.sh: $*" >&2; }
started=$SECONDS
lap() { say "$1 ($((SECONDS - started)) s)"; started=$SECONDS; }
fail() {
  import -window root "$shots/updater-failure.png" 2>/dev/null || true
  say "FAILED: $* (the screen: $shots/updater-failure.png)"
  exit 1
}

# ---- Updater.exe with a test key ------------------------------------------
keybuild="$build/updater-e2e"
mkdir -p "$keybuild/key"
key="$keybuild/key/update-key.pem"
if [ ! -f "$key" ]; then
  openssl genpkey -algorithm ed25519 -out "$key" 2>/dev/null
  openssl pkey -in "$key" -pubout -out "$keybuild/key/update-key.pub"
fi
qt=$("$root/scripts/windows/sdk.sh")
gtest="$build/googletest/install"
prefixes="$qt;$(dirname "$qt")/extras;$gtest"
launcher=()
command -v ccache >/dev/null &&
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$root" -B "$keybuild/suite" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/windows/mingw-w64-x86_64.cmake" \
  -DVARNEL_WINDOWS_SDK_PREFIX="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" \
  -DOPENSSL_USE_STATIC_LIBS=TRUE -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DVARNEL_WERROR=ON \
  -DVARNEL_BUILD_GUI=ON -DVARNEL_BUILD_PROGRAMS=ON -DVARNEL_BUILD_UPDATER=ON \
  -DVARNEL_BUILD_REPORT=OFF -DVARNEL_UPDATE_PUBLIC_KEY="$keybuild/key/update-key.pub" \
  "${launcher[@]}" >/dev/null
cmake --build "$keybuild/suite" --parallel "$jobs" --target Updater >/dev/null
lap "Updater.exe built with a test key"

# ---- A private display, the copy and the server ---------------------------
display=:$((60 + RANDOM % 200))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
site=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$site"
}
trap cleanup EXIT
export DISPLAY=$display
wineserver -k 2>/dev/null || true
wineboot --init >/dev/null 2>&1 || true

drive_c="$WINEPREFIX/drive_c"
app="$drive_c/varnel-update-e2e/Varnel"
other="$drive_c/varnel-update-e2e/elsewhere"
rm -rf "$drive_c/varnel-update-e2e"
mkdir -p "$app" "$other"
# The programs' folder as laid out, without the tests and earlier screenshots.
# A second copy elsewhere runs the same Varscan.exe, which is not the
# installation's to end.
for copy in "$app" "$other"; do
  tar -C "$out" --exclude=./tests --exclude=./e2e -cf - . | tar -C "$copy" -xf -
done
cp "$keybuild/suite/bin/Updater.exe" "$app/Updater.exe"
# The user's update state (highest serial, journal) starts empty.
user=$(wine cmd /c echo %USERNAME% 2>/dev/null | tr -d '\r')
state="$drive_c/users/$user/AppData/Local/Varnel/Updater"
rm -rf "$state"

mkdir -p "$site/files"
# The newer Varscan.exe: its VS_FIXEDFILEINFO file version one build higher.
python3 - "$out/Varscan.exe" "$site/files/Varscan.exe" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(struct.pack("<I", 0xFEEF04BD))
assert at >= 0, "no VS_FIXEDFILEINFO"
ms, ls = struct.unpack_from("<II", data, at + 8)
struct.pack_into("<II", data, at + 8, ms, ls + 1)
open(sys.argv[2], "wb").write(bytes(data))
EOF
new_version=$(python3 - "$site/files/Varscan.exe" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(struct.pack("<I", 0xFEEF04BD))
ms, ls = struct.unpack_from("<II", data, at + 8)
print("%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF))
EOF
)
python3 -u -m http.server --bind 127.0.0.1 --directory "$site" 0 >"$site/server.log" 2>&1 &
server=$!
port=
for _ in $(seq 100); do
  port=$(grep -oE 'port [0-9]+' "$site/server.log" | awk '{ print $2 }' | head -1 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || fail "the HTTP server did not start"
base="http://127.0.0.1:$port"

# Writes manifest $1 for serial $2 into the site; signed with the test key
# unless $3 is "unsigned".
publish() {
  local name=$1 serial=$2 signed=${3:-signed} size digest expires
  size=$(stat -c %s "$site/files/Varscan.exe")
  digest=$(sha256sum "$site/files/Varscan.exe" | awk '{ print $1 }')
  expires=$(date -u -d '+1 day' +%Y-%m-%dT%H:%M:%SZ)
  cat >"$site/$name" <<EOF
<?xml version="1.0"?>
<varnel>
  <serial>$serial</serial>
  <expires>$expires</expires>
  <versionsum>$new_version</versionsum>
  <filecount>1</filecount>
  <product>Varnel</product>
  <plink>$base/download</plink>
  <runafter>Varscan.exe</runafter>
  <runafterpath>-reverse</runafterpath>
  <fileinfo>
    <f0>
      <name>Varscan.exe</name>
      <path>\$Varscan.exe</path>
      <link>$base/files/Varscan.exe</link>
      <version>$new_version</version>
      <size>$size</size>
      <sha256>$digest</sha256>
    </f0>
  </fileinfo>
</varnel>
EOF
  rm -f "$site/$name.sig"
  [ "$signed" = signed ] || return 0
  openssl pkeyutl -sign -rawin -inkey "$key" -in "$site/$name" | base64 -w0 >"$site/$name.sig"
}

wait_for_window() {
  local i
  for ((i = 0; i < $2; ++i)); do
    xdotool search --name "$1" 2>/dev/null | head -1 && return 0
    sleep 1
  done
  return 1
}
# The processes (Linux ids) running the Varscan.exe of folder $1 (Varnel or
# elsewhere): Wine keeps each program's Windows command line, which starts
# with its full path here.
running() { pgrep -fi "varnel-update-e2e.$1.Varscan\.exe" | sort || true; }
sha() { sha256sum "$1" | awk '{ print $1 }'; }
old_hash=$(sha "$app/Varscan.exe")
new_hash=$(sha "$site/files/Varscan.exe")
updater_hash=$(sha "$app/Updater.exe")

# The Updater's windows (its form, then any box it shows), raised in that
# order: there is no window manager, and Varscan's windows lie over the
# middle of the screen too.
updater_windows='^(Varnel Update|Warning|Confirm)$'
form=
raise_updater() {
  local window
  [ -z "$form" ] || xdotool windowraise "$form" 2>/dev/null || true
  for window in $(xdotool search --name "$updater_windows" 2>/dev/null || true); do
    [ "$window" = "$form" ] || xdotool windowraise "$window" 2>/dev/null || true
  done
}
# Runs the Updater against manifest $1, presses "Check for Update", waits for
# the screen (read back by OCR) to say $2, and closes its box and window as a
# user would (Return, then "Close").
drive_updater() {
  local manifest=$1 expect=$2 shot=$3 window i updater boxes
  (cd "$app" && VARNEL_UPDATE_URL="$base/$manifest" wine Updater.exe >"$shots/$shot.log" 2>&1) &
  updater=$!
  window=$(wait_for_window "Varnel Update" 60) || fail "Updater.exe showed no window"
  form=$window
  sleep 2
  raise_updater
  sleep 0.5
  import -window root "$shots/$shot-start.png"
  # "Check for Update", where the form places it.
  xdotool mousemove --window "$window" 74 127 click 1
  for ((i = 0; i < 60; ++i)); do
    sleep 1
    raise_updater
    sleep 0.3
    import -window root "$shots/$shot.png"
    # The form and its boxes open in the middle of the screen; tesseract
    # reads each best cut out alone, in grey, enlarged.
    eval "$(xdotool getwindowgeometry --shell "$window" 2>/dev/null)" || true
    convert "$shots/$shot.png" -crop "${WIDTH:-273}x${HEIGHT:-157}+${X:-374}+${Y:-293}" +repage \
      -colorspace Gray -resize 300% "$shots/$shot.big.png"
    tesseract "$shots/$shot.big.png" - 2>/dev/null >"$shots/$shot.txt" || true
    convert "$shots/$shot.png" -gravity center -crop 560x260+0+0 +repage -colorspace Gray \
      -resize 300% "$shots/$shot.big.png"
    tesseract "$shots/$shot.big.png" - 2>/dev/null >>"$shots/$shot.txt" || true
    grep -qiE "$expect" "$shots/$shot.txt" && break
  done
  rm -f "$shots/$shot.big.png"
  grep -qiE "$expect" "$shots/$shot.txt" ||
    fail "the Updater's screen never said /$expect/ (read: $shots/$shot.txt)"
  for ((i = 0; i < 10; ++i)); do
    kill -0 "$updater" 2>/dev/null || return 0
    # The form's title follows the download; its boxes are the other windows.
    boxes=$( (xdotool search --name "$updater_windows" 2>/dev/null || true) | grep -vx "$window" || true)
    raise_updater
    if [ -n "$boxes" ]; then
      xdotool windowfocus "$(echo "$boxes" | tail -1)" key Return 2>/dev/null || true
    else
      xdotool windowraise "$window" mousemove --window "$window" 193 127 click 1 2>/dev/null || true
    fi
    sleep 2
  done
  kill -0 "$updater" 2>/dev/null && fail "Updater.exe did not end with its window"
  return 0
}

# ---- Varscan.exe runs from the copy and from elsewhere --------------------
wine 'C:\varnel-update-e2e\Varnel\Varscan.exe' >"$shots/varscan-installed.log" 2>&1 &
wine 'C:\varnel-update-e2e\elsewhere\Varscan.exe' >"$shots/varscan-other.log" 2>&1 &
for ((i = 0; i < 60; ++i)); do
  [ -n "$(running Varnel)" ] && [ -n "$(running elsewhere)" ] && break
  sleep 1
done
installed_before=$(running Varnel)
other_before=$(running elsewhere)
[ -n "$installed_before" ] && [ -n "$other_before" ] || fail "the two Varscan.exe did not start"
lap "Varscan.exe running from the copy ($installed_before) and from elsewhere ($other_before)"

# ---- Refused: unsigned, then (after the real one) replayed -----------------
publish unsigned.xml 100 unsigned
drive_updater unsigned.xml "not|verif|sign" updater-unsigned
[ "$(sha "$app/Varscan.exe")" = "$old_hash" ] || fail "an unsigned manifest changed Varscan.exe"
[ "$(running Varnel)" = "$installed_before" ] || fail "an unsigned manifest ended Varscan.exe"
lap "an unsigned manifest was refused, nothing changed"

# ---- The update ------------------------------------------------------------
publish varnel.xml 100
drive_updater varnel.xml "Successful" updater-window
[ "$(sha "$app/Varscan.exe")" = "$new_hash" ] || fail "Varscan.exe was not replaced"
[ "$(sha "$app/Updater.exe")" = "$updater_hash" ] || fail "the Updater replaced itself"
[ "$(sha "$other/Varscan.exe")" = "$old_hash" ] || fail "the other folder's Varscan.exe changed"
# The installed copy was ended; the other folder's runs on. The follow-up
# program is the new Varscan.exe, started from the copy.
for ((i = 0; i < 30; ++i)); do
  installed_after=$(running Varnel)
  [ -n "$installed_after" ] && [ "$installed_after" != "$installed_before" ] && break
  sleep 1
done
[ "$(running elsewhere)" = "$other_before" ] || fail "the Varscan.exe of another folder was ended"
kill -0 "$installed_before" 2>/dev/null && fail "the installed Varscan.exe still runs"
[ -n "$installed_after" ] && [ "$installed_after" != "$installed_before" ] ||
  fail "the follow-up program (the new Varscan.exe) did not start"
leftovers=$(cd "$app" && find . -name '.*varnel-*' -o -name '*.varnel-aside-*' -o -name '.varnel-staging')
[ -z "$leftovers" ] || fail "the update left $leftovers"
[ ! -e "$state/update-journal" ] || fail "the journal was left"
[ "$(tr -d '\r\n' <"$state/update-serial")" = 100 ] || fail "the serial was not kept"
lap "Varscan.exe replaced ($new_version), only its copy ended, the follow-up started"

# ---- Replayed: an older serial, signed ------------------------------------
publish replayed.xml 99
drive_updater replayed.xml "older" updater-replayed
[ "$(sha "$app/Varscan.exe")" = "$new_hash" ] || fail "a replayed manifest changed Varscan.exe"
lap "a replayed manifest was refused"
say "passed"
