#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Chromium runs the report page's browser test (headless).
# Open MPI (libopenmpi-dev, openmpi-bin) is optional for a user's build:
# installed when this runs as root (CI), otherwise only named when missing.
set -euo pipefail
need=()
for pkg in g++ cmake ninja-build libgtest-dev libbenchmark-dev gemmi-dev libstb-dev tao-pegtl-dev zlib1g-dev libssl-dev ccache \
  nlohmann-json3-dev chromium; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
optional=()
for pkg in libopenmpi-dev openmpi-bin; do
  dpkg -s "$pkg" >/dev/null 2>&1 || optional+=("$pkg")
done
if [ "$(id -u)" -ne 0 ]; then
  if [ ${#need[@]} -gt 0 ]; then
    echo "missing packages: ${need[*]} (install them with: sudo apt-get install ${need[*]})" >&2
    exit 1
  fi
  if [ ${#optional[@]} -gt 0 ]; then
    echo "note: without ${optional[*]} the simulator is built without MPI (install them with: sudo apt-get" \
      "install ${optional[*]})" >&2
  fi
  exit 0
fi
need+=("${optional[@]}")
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" >/dev/null
fi
