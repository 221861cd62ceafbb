#!/bin/sh
# Installs the Debian packages the build needs, when they are missing.
# Usage: scripts/setup.sh [extra package...]
set -e
need=""
native=$(dpkg --print-architecture)
# Installed for this machine's architecture (or for all): a copy for another
# architecture (armhf, i386 for the cross builds) does not count, and a name
# that several architectures have installed is not an error.
installed() {
  case "$1" in
    *:*) dpkg-query -W -f='${db:Status-Status}\n' "$1" 2>/dev/null | grep -qx installed ;;
    *) dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$1" 2>/dev/null |
         grep -qE "^installed ($native|all)\$" ;;
  esac
}
# systemd: its systemd-analyze checks the service units (those tests alone).
# mosquitto, libmosquitto-dev, mosquitto-clients: the fleet bridge and the real
# broker its tests start; libcpp-httplib-dev and chromium: the station's page
# and the headless browser that tests it; python3-serial and python3-paho-mqtt:
# the pyserial loop the benchmarks compare with, and the fleet consumer example.
# python3-websocket: the tests' DevTools connection to the headless browser.
# strace: counts the receivers' system calls in bench_receivers where perf cannot.
for pkg in cmake g++ make googletest libgtest-dev libbenchmark-dev \
    pkgconf libxcb1-dev libxcb-xtest0-dev libevdev-dev libx11-dev xvfb \
    python3 python3-pytest python3-pip python3-venv doxygen \
    libcli11-dev nlohmann-json3-dev systemd \
    mosquitto libmosquitto-dev mosquitto-clients libcpp-httplib-dev chromium \
    python3-serial python3-paho-mqtt openssl python3-websocket \
    strace "$@"; do
  installed "$pkg" || need="$need $pkg"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root, or install them)" >&2
  exit 1
fi
echo "installing:$need"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends $need >/dev/null
