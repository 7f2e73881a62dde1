#!/usr/bin/env bash
# Builds the Debian package dist/synchub_<version>_amd64.deb (Release, without the tests, in
# build-package/) and checks what it holds: the program, the unit, the conffile, the dependencies.
#
#   bash scripts/package.sh          # build and check the package
#   bash scripts/package.sh --test   # then install it with dpkg, run it, remove and purge it (as root)
#
# --test needs a machine where synchub is not installed otherwise; systemd need not run. It runs the
# installed program once against the test server named by SYNCHUB_TEST_HOST, _PORT, _USER and
# _PASSWORD (the throwaway server of scripts/test-server.sh when they are not set).
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-}
case "$mode" in "" | --test) ;; *) echo "usage: $0 [--test]" >&2; exit 64 ;; esac
# file and dpkg-shlibdeps work out the package's dependencies.
bash scripts/install-deps.sh file dpkg-dev

rm -rf build-package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DSYNCHUB_BUILD_TESTS=OFF >/dev/null
cmake --build build-package -j"$(nproc)" >/dev/null
(cd build-package && cpack -G DEB >/dev/null)

# The version of project() in CMakeLists.txt, as CPack took it.
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-package/CPackConfig.cmake)
deb=dist/synchub_${version}_amd64.deb
mkdir -p dist
mv "build-package/${deb#dist/}" "$deb"

fail() { echo "package check failed: $*" >&2; exit 1; }

# What the package holds.
contents=$(dpkg-deb -c "$deb")
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/synchub$' <<<"$contents" || fail "no /usr/bin/synchub"
grep -Eq '^-rw-r--r-- root/root .* \./lib/systemd/system/cadQuarvex\.service$' <<<"$contents" \
    || fail "no /lib/systemd/system/cadQuarvex.service"
grep -Eq '^-rw-r----- root/root .* \./etc/synchub/MONITOR\.INI$' <<<"$contents" \
    || fail "no /etc/synchub/MONITOR.INI of mode 640"
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - ./conffiles)" = /etc/synchub/MONITOR.INI ] \
    || fail "MONITOR.INI is not the one conffile"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libmariadb3 libsystemd0 libcpp-httplib0.11; do
    grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
unit=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./lib/systemd/system/cadQuarvex.service)
for line in 'ExecStart="/usr/bin/synchub" --config "/etc/synchub/MONITOR.INI"' User=synchub Group=synchub \
    Type=notify NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes; do
    grep -qxF "$line" <<<"$unit" || fail "the unit lacks $line"
done
# How much the unit leaves exposed (0 to 10, lower is safer), as the README gives it.
exposure=$(systemd-analyze security --offline=true --no-pager build-package/packaging/cadQuarvex.service 2>/dev/null |
    sed -n 's/.*Overall exposure level for cadQuarvex\.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' || fail "the unit's exposure rose to $exposure"
dpkg-deb -f "$deb" Package Version Depends
echo "Built $deb (unit exposure $exposure)"
[ "$mode" = --test ] || exit 0

# ---- Install, run, remove and purge the package ----
if dpkg-query -W -f='${Status}' synchub 2>/dev/null | grep -q 'install ok'; then
    fail "synchub is installed on this machine; the test would purge it (dpkg --purge synchub first)"
fi
config=/etc/synchub/MONITOR.INI
if [ -z "${SYNCHUB_TEST_HOST:-}" ]; then
    bash scripts/test-server.sh start >/dev/null
    eval "$(bash scripts/test-server.sh env)"
fi
sql() { mariadb --no-defaults -h"$SYNCHUB_TEST_HOST" -P"$SYNCHUB_TEST_PORT" -u"$SYNCHUB_TEST_USER" \
        -p"$SYNCHUB_TEST_PASSWORD" "$@"; }
cleanup() {
    dpkg --purge synchub >/dev/null 2>&1 || true
    sql -e "drop database if exists synchub_pkg_erp; drop database if exists synchub_pkg_app" 2>/dev/null || true
}
trap cleanup EXIT
# As the service runs it: its user, no way to gain privileges, no capabilities.
as_service() {
    setpriv --reuid=synchub --regid=synchub --init-groups --no-new-privs --inh-caps=-all \
        --bounding-set=-all "$@"
}

echo "== dpkg -i $deb"
dpkg -i "$deb" >/dev/null || { apt-get install -f -y -qq >/dev/null && dpkg -i "$deb" >/dev/null; }
[ "$(synchub --version)" = "synchub $version" ] || fail "synchub --version gave '$(synchub --version)'"
[ "$(command -v synchub)" = /usr/bin/synchub ] || fail "synchub is not /usr/bin/synchub"
IFS=: read -r _ _ uid _ _ home shell < <(getent passwd synchub) || fail "no user synchub"
[ "$uid" -lt 1000 ] && [ "$shell" = /usr/sbin/nologin ] && [ "$home" = /nonexistent ] \
    || fail "synchub is not a system user: uid $uid, home $home, shell $shell"
getent group synchub >/dev/null || fail "no group synchub"
[ "$(stat -c '%U:%G %a' "$config")" = "root:synchub 640" ] \
    || fail "$config is $(stat -c '%U:%G %a' "$config"), not root:synchub 640"
dpkg-query -W -f='${Conffiles}\n' synchub | grep -q "^ $config " || fail "$config is not a conffile"
[ -f /lib/systemd/system/cadQuarvex.service ] || fail "no unit installed"
as_service cat "$config" >/dev/null || fail "the service's user cannot read $config"
if setpriv --reuid=nobody --regid=nogroup --clear-groups cat "$config" >/dev/null 2>&1; then
    fail "other users can read $config"
fi

echo "== The operator fills in the settings (the sample databases); a reinstall keeps them"
bash scripts/sample-databases.sh synchub_pkg_erp synchub_pkg_app "$config"
dpkg -i "$deb" >/dev/null
grep -qx "BANCO=synchub_pkg_app" "$config" || fail "the reinstall replaced the edited $config"
[ "$(stat -c '%U:%G %a' "$config")" = "root:synchub 640" ] || fail "the reinstall changed $config's owner or mode"

echo "== synchub --once, as the service's user"
as_service synchub --once --config "$config" || fail "synchub --once ended with $?"
[ "$(sql -N synchub_pkg_erp -e "select count(*) from log_monitor where descricao = 'Conectado externo'")" = 1 ] \
    || fail "the installed program did not reach both databases"
[ "$(sql -N synchub_pkg_app -e "select count(*) from produto")" -gt 0 ] || fail "no product reached the app"

# The installed program, as its user, checks the settings, both connections and both schemas.
as_service synchub --check --config "$config" || fail "synchub --check failed"

echo "== dpkg -r keeps the settings and the user; dpkg --purge removes them"
dpkg -r synchub >/dev/null
[ ! -e /usr/bin/synchub ] && [ ! -e /lib/systemd/system/cadQuarvex.service ] || fail "dpkg -r left the program or unit"
[ -f "$config" ] && getent passwd synchub >/dev/null || fail "dpkg -r removed the settings or the user"
dpkg --purge synchub >/dev/null
dpkg-query -W -f='${Status}' synchub 2>/dev/null | grep -q 'ok installed' && fail "synchub is still known to dpkg"
[ ! -e /etc/synchub ] || fail "the purge left /etc/synchub"
! getent passwd synchub >/dev/null || fail "the purge left the user synchub"
! getent group synchub >/dev/null || fail "the purge left the group synchub"
echo "Package test passed"
