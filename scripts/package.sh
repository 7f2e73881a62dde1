#!/usr/bin/env bash
# Builds the Debian package dist/synchub_<version>_amd64.deb (Release, without the tests, in
# build-package/) and checks what it holds: the program, the unit, the conffile, the dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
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
for lib in libmariadb3 libsystemd0; do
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
