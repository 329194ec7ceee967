#!/usr/bin/env bash
# Installs the Debian packages mcsim builds and tests with, and only those that are missing.
# Safe to run again: a machine that has everything is left untouched.
set -euo pipefail

packages=(
    build-essential
    cmake
    make
    pkg-config
    googletest
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    libxerces-c-dev
    libboost-dev
    libeigen3-dev
    libnlopt-cxx-dev
    libcli11-dev
    libmuparser-dev
    nlohmann-json3-dev
    # Vectorised logarithms of the goodness-of-fit sums.
    libsleef-dev
    clang
    # The HTML reports are tested in headless Chromium, driven by a Python script over the
    # DevTools protocol (standard library only), with a font for their text.
    chromium
    python3
    fonts-dejavu-core
    # The Python module (python/) and its tests.
    pybind11-dev
    python3-dev
    python3-numpy
    python3-pytest
    # Runs shared by the processes of an mpirun job, and their check in the tests.
    libopenmpi-dev
    openmpi-bin
    # make package: dpkg-shlibdeps finds the Debian package's Depends, with file's help.
    dpkg-dev
    file
    # make fuzz: libFuzzer and clang's sanitizer runtimes (only a recommendation of clang).
    libclang-rt-14-dev
)

# --list prints the packages, one per line (scripts/check-deps.py checks them).
if [ "${1:-}" = "--list" ]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
        echo "install-deps: run this as root, or install sudo, to install: ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
