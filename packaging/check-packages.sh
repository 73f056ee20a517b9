#!/usr/bin/env bash
# Checks the two Debian packages that `./dev package` left in BUILD_DIR: their
# contents and control fields, the desktop entry and metainfo by the validators,
# lintian (no errors), and the extracted programs: `kestrune --version`, and the
# service answering a request on a free loopback port.
#   packaging/check-packages.sh BUILD_DIR
set -euo pipefail

BUILD="${1:?usage: check-packages.sh BUILD_DIR}"
APP_ID=org.kestrune.Kestrune
ICON_SIZES=(16 22 24 32 48 64 128 256 512)

fail() {
  echo "check-packages: $*" >&2
  exit 1
}

shopt -s nullglob
client_debs=("$BUILD"/kestrune_*.deb)
service_debs=("$BUILD"/kestrune-service_*.deb)
shopt -u nullglob
client_deb="${client_debs[0]:-}"
service_deb="${service_debs[0]:-}"
[ -f "$client_deb" ] || fail "no kestrune_*.deb in $BUILD"
[ -f "$service_deb" ] || fail "no kestrune-service_*.deb in $BUILD"

scratch="$(mktemp -d)"
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Every path must be in the package's listing.
expect_files() {
  local deb="$1"; shift
  local listing
  listing="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|')"
  for path in "$@"; do
    grep -qxF "$path" <<<"$listing" || fail "$(basename "$deb") lacks $path"
  done
}

client_files=(
  /usr/bin/kestrune
  "/usr/share/applications/$APP_ID.desktop"
  "/usr/share/metainfo/$APP_ID.metainfo.xml"
  "/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
  /usr/share/doc/kestrune/copyright
  /usr/share/doc/kestrune/changelog.gz
  /usr/share/man/man1/kestrune.1.gz
)
for size in "${ICON_SIZES[@]}"; do
  client_files+=("/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
expect_files "$client_deb" "${client_files[@]}"
expect_files "$service_deb" /usr/bin/kestrune-service /lib/systemd/system/kestrune-service.service \
  /etc/kestrune-service/kestrune-service.conf /usr/share/doc/kestrune-service/copyright \
  /usr/share/doc/kestrune-service/changelog.gz /usr/share/man/man8/kestrune-service.8.gz
dpkg-deb --ctrl-tarfile "$service_deb" | tar -xO ./conffiles | grep -qxF /etc/kestrune-service/kestrune-service.conf \
  || fail "the service's configuration is not a conffile"

# Dependencies come from the libraries the programs link.
for pair in "$client_deb:libqt6widgets6" "$service_deb:libsqlite3-0"; do
  deb="${pair%%:*}"
  dpkg-deb -f "$deb" Depends | grep -q "${pair##*:}" || fail "$(basename "$deb") does not depend on ${pair##*:}"
done

dpkg-deb -x "$client_deb" "$scratch/root"
dpkg-deb -x "$service_deb" "$scratch/root"
root="$scratch/root"

desktop-file-validate "$root/usr/share/applications/$APP_ID.desktop" || fail "the desktop entry is not valid"
appstreamcli validate --no-net "$root/usr/share/metainfo/$APP_ID.metainfo.xml" >"$scratch/appstream.log" 2>&1 \
  || { cat "$scratch/appstream.log" >&2; fail "the metainfo is not valid"; }
cmp -s "$root/usr/share/doc/kestrune/copyright" "$(dirname "$0")/../LICENSE" || fail "the copyright file is not the licence"

# The programs answer --version and --help without a window, and agree with the packages.
client_version="$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrune" --version)" || fail "kestrune --version failed"
service_version="$("$root/usr/bin/kestrune-service" --version)" || fail "kestrune-service --version failed"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/kestrune" --help | grep -q '^usage: kestrune' || fail "kestrune --help"
"$root/usr/bin/kestrune-service" --help | grep -q '^usage: kestrune-service' || fail "kestrune-service --help"
[ "$client_version" = "kestrune $(dpkg-deb -f "$client_deb" Version)" ] \
  || fail "kestrune --version says '$client_version', the package $(dpkg-deb -f "$client_deb" Version)"
[ "$service_version" = "kestrune-service $(dpkg-deb -f "$service_deb" Version)" ] \
  || fail "kestrune-service --version says '$service_version'"
grep -q "version=\"${client_version#kestrune }\"" "$root/usr/share/metainfo/$APP_ID.metainfo.xml" \
  || fail "the metainfo has no release ${client_version#kestrune }"

# The extracted service serves on a free loopback port (its SQLite storage even
# where the environment names a database); /api/me without a session is 401.
env -u KESTRUNE_SERVICE_DATABASE "$root/usr/bin/kestrune-service" --listen 127.0.0.1:0 --data "$scratch/data" >"$scratch/service.out" 2>"$scratch/service.err" &
service_pid=$!
line=""
for _ in $(seq 1 100); do
  line="$(grep -m1 '^listening on ' "$scratch/service.out" || true)"
  [ -n "$line" ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat "$scratch/service.err" >&2; fail "the service did not start"; }
  sleep 0.1
done
[ -n "$line" ] || fail "the service did not report its address"
address="${line#listening on http://}"
exec 3<>"/dev/tcp/${address%:*}/${address##*:}"
printf 'GET /api/me HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$address" >&3
status="$(head -n1 <&3 | tr -d '\r')"
exec 3<&-
[[ "$status" == "HTTP/1.1 401"* ]] || fail "GET /api/me answered '$status', expected 401"

# lintian: no errors (it exits non-zero on one, or when it cannot run); its
# warnings are printed for the record.
lintian_status=0
lintian --tag-display-limit 0 "$client_deb" "$service_deb" >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.log" >&2 || true
if [ "$lintian_status" -ne 0 ] || grep -q '^E: ' "$scratch/lintian.log"; then
  fail "lintian reports errors (exit $lintian_status)"
fi

echo "packages checked: $(basename "$client_deb") $(basename "$service_deb")"
