#!/usr/bin/env bash
# Checks that mcsim installs and packages like a C++ library, from an already built build folder
# (CI runs it after `make test`, so nothing is compiled again but the example host):
#
#   1. `cmake --install BUILD --prefix TMP/prefix`: versioned libraries with their symlinks, the
#      command, the headers (each one compiled on its own against the installed tree only), the
#      CMake package and mcsim.pc;
#   2. examples/host built against that tree only, once with find_package(mcsim) and once with
#      pkg-config, and run on examples/data/sales.csv;
#   3. the Debian package (CPack): its Depends, its files unpacked with `dpkg-deb -x` into a
#      scratch root, the example built against that root and run, and
#      `apt-get install --simulate` for its dependencies. Nothing is installed on the machine.
#
#   scripts/install-check.sh [BUILD]      BUILD: the build folder (default build)
#
# The scratch folder is removed on success and kept (and named) on a failure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$here/build}" 2>/dev/null && pwd)" || {
    echo "install-check: no build folder ${1:-$here/build}; run make build first" >&2
    exit 2
}
jobs="$(nproc)"
work="$(mktemp -d "${TMPDIR:-/tmp}/mcsim-install-check.XXXXXX")"
prefix="$work/prefix"
data="$here/examples/data/sales.csv"
cases=20000
libs=(mcsim mcmath mcxml mcthread mccommon)

step() { echo "install-check: $*"; }
fail() {
    echo "install-check: FAILED: $*" >&2
    echo "install-check: scratch folder kept: $work" >&2
    exit 1
}
trap 'echo "install-check: FAILED at line $LINENO; scratch folder kept: $work" >&2' ERR

# A build folder configured before the install rules existed has no CPack configuration yet.
if [ ! -f "$build/CPackConfig.cmake" ]; then
    cmake "$build" >/dev/null
fi
# Only what is installed, which `make test` has built already.
cmake --build "$build" -j "$jobs" --target "${libs[@]}" mcsim_cli >/dev/null

# ---- 1. The installed tree ---------------------------------------------------------------------

step "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
libdir="$(cd "$(dirname "$(find "$prefix" -name libmcsim.so -print -quit)")" && pwd)"
for lib in "${libs[@]}"; do
    [ -L "$libdir/lib$lib.so" ] || fail "lib$lib.so is not a symlink"
    [ "$(readlink "$libdir/lib$lib.so")" = "lib$lib.so.1" ] ||
        fail "lib$lib.so does not point at lib$lib.so.1"
    [ -L "$libdir/lib$lib.so.1" ] || fail "lib$lib.so.1 is not a symlink"
    [ -f "$(readlink -f "$libdir/lib$lib.so.1")" ] || fail "lib$lib.so.1 points nowhere"
    soname="$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')"
    [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has SONAME '$soname', not lib$lib.so.1"
done
for f in bin/mcsim share/doc/mcsim/README.md; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for f in cmake/mcsim/mcsimConfig.cmake cmake/mcsim/mcsimConfigVersion.cmake \
    cmake/mcsim/mcsimTargets.cmake pkgconfig/mcsim.pc; do
    [ -f "$libdir/$f" ] || fail "$(basename "$libdir")/$f is not installed"
done
"$prefix/bin/mcsim" --version >/dev/null || fail "the installed mcsim command does not run"
# The installed demo runs on the installed examples, whatever the current folder.
(cd "$work" && "$prefix/bin/mcsim" demo --help) | grep -qF "$prefix/share/mcsim/examples" ||
    fail "the installed mcsim demo does not default to the installed examples"
(cd "$work" && "$prefix/bin/mcsim" demo --cases 2000 --threads 1 >"$work/demo.log" 2>&1) ||
    fail "the installed mcsim demo fails (see $work/demo.log)"

# Every public header compiles on its own with nothing but the installed include folder (and
# the system's, for Xerces-C and Boost): none includes a header that stayed out.
mapfile -t headers < <(cd "$prefix/include/mcsim" && find . -name '*.h' | sed 's|^\./||' | sort)
[ ${#headers[@]} -gt 0 ] || fail "no header is installed"
step "compiling each of the ${#headers[@]} installed headers on its own"
mkdir -p "$work/headers"
export MCSIM_CHECK_INCLUDE="$prefix/include/mcsim" MCSIM_CHECK_DIR="$work/headers"
printf '%s\n' "${headers[@]}" | xargs -P "$jobs" -I{} bash -c '
    src="$MCSIM_CHECK_DIR/$(echo "{}" | tr / _).cpp"
    printf "#include \"%s\"\n#include \"%s\"\n" "{}" "{}" >"$src"
    if ! "${CXX:-c++}" -std=c++17 -fsyntax-only -Wall -Wextra -I"$MCSIM_CHECK_INCLUDE" "$src" \
        >"$src.log" 2>&1; then
        echo "install-check: the installed header {} does not compile on its own:" >&2
        head -n 20 "$src.log" >&2
        exit 255
    fi' || fail "an installed header is not self-contained"

# ---- 2. The example host against the installed tree --------------------------------------------

# Runs the example built at $1 and checks that it reports the target.
run_example() {
    local exe="$1" out="$2"
    "$exe" "$data" "$out/plan.xml" "$cases" >"$out/run.log" 2>&1 ||
        { cat "$out/run.log" >&2; fail "$exe failed"; }
    grep -q '^profit: mean ' "$out/run.log" ||
        { cat "$out/run.log" >&2; fail "$exe printed no mean"; }
    grep -q 'percentile 95: ' "$out/run.log" || fail "$exe printed no percentile"
    grep -q '<SimulationPlan' "$out/plan.xml" || fail "$exe wrote no plan"
}

# Builds the example with find_package(mcsim) from the tree under $1 into $2 and runs it.
cmake_example() {
    local root="$1" out="$2"
    cmake -S "$here/examples/host" -B "$out" -DCMAKE_PREFIX_PATH="$root" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$out.configure.log" 2>&1 ||
        { cat "$out.configure.log" >&2; fail "find_package(mcsim) failed under $root"; }
    local found
    found="$(sed -n 's/^mcsim_DIR:PATH=//p' "$out/CMakeCache.txt")"
    case "$(readlink -f "$found")" in
    "$(readlink -f "$root")"/*) ;;
    *) fail "find_package(mcsim) found $found, not the tree under $root" ;;
    esac
    cmake --build "$out" -j "$jobs" >"$out.build.log" 2>&1 ||
        { cat "$out.build.log" >&2; fail "the example does not build against $root"; }
    local loaded
    loaded="$(ldd "$out/example_host" | awk '$1 == "libmcsim.so.1" { print $3 }')"
    case "$(readlink -f "$loaded")" in
    "$(readlink -f "$root")"/*) ;;
    *) fail "the example loads libmcsim.so.1 from '$loaded', not from under $root" ;;
    esac
    run_example "$out/example_host" "$out"
}

step "building and running examples/host with find_package(mcsim)"
cmake_example "$prefix" "$work/example-cmake"

step "building and running examples/host with pkg-config"
mkdir -p "$work/example-pkgconfig"
pcdir="$libdir/pkgconfig"
pcprefix="$(PKG_CONFIG_PATH="$pcdir" pkg-config --variable=prefix mcsim)" ||
    fail "pkg-config cannot read mcsim.pc"
[ "$(readlink -f "$pcprefix")" = "$(readlink -f "$prefix")" ] ||
    fail "mcsim.pc names the prefix $pcprefix, not $prefix"
PKG_CONFIG_PATH="$pcdir" make -s -C "$here/examples/host" OUT="$work/example-pkgconfig" \
    >"$work/example-pkgconfig.build.log" 2>&1 ||
    {
        cat "$work/example-pkgconfig.build.log" >&2
        fail "the example does not build with pkg-config"
    }
run_example "$work/example-pkgconfig/example_host" "$work/example-pkgconfig"

# ---- 3. The Debian package -----------------------------------------------------------------------

step "building the Debian package"
command -v dpkg-shlibdeps >/dev/null ||
    fail "dpkg-shlibdeps is missing (scripts/install-deps.sh installs dpkg-dev)"
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb="$(find "$work/package" -maxdepth 1 -name 'mcsim_*.deb' -print -quit)"
[ -n "$deb" ] || fail "cpack made no mcsim_*.deb"
depends="$(dpkg-deb -f "$deb" Depends)"
step "$(basename "$deb"): Depends: $depends"
for dep in libc6 libstdc++6 libxerces-c3.2 libmuparser2v5; do
    echo "$depends" | grep -q "\b$dep\b" || fail "the package does not depend on $dep"
done
dpkg-deb -c "$deb" >"$work/contents.txt"
for f in usr/bin/mcsim usr/include/mcsim/simulation_evaluation/secalgorithm.h \
    usr/share/doc/mcsim/README.md; do
    grep -q " \./$f\$" "$work/contents.txt" || fail "the package lacks /$f"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/mcsim" --version >/dev/null || fail "the packaged mcsim command does not run"
[ -f "$(find "$root/usr" -path '*/cmake/mcsim/mcsimConfig.cmake' -print -quit)" ] ||
    fail "the package lacks mcsimConfig.cmake"
[ -f "$(find "$root/usr" -path '*/pkgconfig/mcsim.pc' -print -quit)" ] ||
    fail "the package lacks mcsim.pc"
step "building and running examples/host against the unpacked package"
cmake_example "$root/usr" "$work/example-deb"

step "apt-get install --simulate $(basename "$deb")"
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get cannot install the package's dependencies"; }
grep -q '^Inst mcsim ' "$work/apt.log" ||
    { cat "$work/apt.log" >&2; fail "apt-get would not install mcsim"; }
sed -n 's/^Inst /install-check:   would install /p' "$work/apt.log"

trap - ERR
rm -rf "$work"
step "passed"
