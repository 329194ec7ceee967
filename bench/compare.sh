#!/usr/bin/env bash
# Side-by-side benchmark of mcsim with peers doing the same work, on one core:
#   W-FIT-1  fitting a 200,000-row CSV file (bench/wfit1_data.h): mcsim fit, SciPy,
#            R fitdistrplus;
#   W-SIM-1  simulating 1,000,000 cases of six correlated inputs, one categorical input and a
#            linear target (bench/gen_wsim1.cpp): mcsim simulate, NumPy/SciPy, OpenTURNS,
#            and the same run inside the component with the target compiled
#            (simulation_bench), on one and on two cores.
#
#   bench/compare.sh [BUILD_DIR]        BUILD_DIR defaults to build-release in the repository
#
# Installs the peers' Debian packages that are missing, builds mcsim in Release in BUILD_DIR
# when needed, writes the workloads with fixed seeds, runs REPEAT rounds under /usr/bin/time -v
# pinned with taskset (each round runs every row once, the first row rotating from round to
# round, and bench/floors.cpp's floors once), checks that the answers agree, and prints one
# table of CPU and wall time with their ranges and the floors beside it (also written to
# OUT_DIR/table.md). Exit status 1 when a run fails or the answers disagree.
#
# Environment: REPEAT (5), OUT_DIR (BUILD_DIR/compare), CORE (0, the core of the one-core
# rows), CORES2 (0,1, the cores of the two-core row), WSIM_CASES (1000000), SEED (20261206).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$repo/build-release}")
out=$(realpath -m "${OUT_DIR:-$build/compare}")
repeat=${REPEAT:-5}
core=${CORE:-0}
cores2=${CORES2:-0,1}
cases=${WSIM_CASES:-1000000}
seed=${SEED:-20261206}
python=/usr/bin/python3 # Debian's python, which sees the Debian numpy, scipy and openturns

# ---------------------------------------------------------------------------------------------
# Packages: the peers' and the tools that time and pin the runs, only those that are missing.
install_peers() {
    local packages=(python3-numpy python3-scipy python3-openturns r-base-core
                    r-cran-fitdistrplus time util-linux)
    local missing=() p
    for p in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "compare: installing ${missing[*]}"
    local sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# mcsim in Release; an existing build folder of another build type is not reconfigured.
build_mcsim() {
    bash "$repo/scripts/install-deps.sh"
    if [ -f "$build/CMakeCache.txt" ]; then
        local type
        type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
        if [ "$type" != "Release" ]; then
            echo "compare: $build is a $type build; give a Release build folder" >&2
            exit 2
        fi
    else
        cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMCSIM_BUILD_TESTS=OFF \
            >/dev/null
    fi
    mkdir -p "$out"
    if ! cmake --build "$build" -j "$(nproc)" --target mcsim_cli gen_wfit1 gen_wsim1 floors \
        simulation_bench >"$out/build.log" 2>&1; then
        tail -n 30 "$out/build.log" >&2
        echo "compare: the build failed (whole log in $out/build.log)" >&2
        exit 2
    fi
}

install_peers
build_mcsim
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
mcsim=$build/bin/mcsim
mkdir -p "$out/time" "$out/log"
rm -f "$out"/time/* "$out"/log/*
runs=$out/runs.tsv
: >"$runs"

# ---------------------------------------------------------------------------------------------
# Workloads
wfit1_rows=200000
"$build/bin/gen_wfit1" "$out/wfit1.csv" "$wfit1_rows"
"$build/bin/gen_wsim1" "$out/wsim1.xml" "$out/wsim1.model"

# The contenders, one line each: ID WORKLOAD TOOL THREADS CORES UNITS RESULT; contender_cmd ID
# prints nothing and sets `cmd` to the command line of ID.
contenders=(
    "fit-mcsim W-FIT-1 mcsim 1 1 $wfit1_rows $out/wfit1-fitstats.xml"
    "fit-scipy W-FIT-1 SciPy 1 1 $wfit1_rows $out/wfit1-scipy.json"
    "fit-r W-FIT-1 fitdistrplus 1 1 $wfit1_rows $out/wfit1-fitdistrplus.json"
)
# The subcommand is listed by `mcsim --help` once it exists.
has_simulate=0
if "$mcsim" --help 2>/dev/null | grep -Eq '^[[:space:]]+simulate[[:space:]]'; then
    has_simulate=1
    for setup in "1 1" "2 1" "2 2"; do
        read -r threads ncores <<<"$setup"
        contenders+=("sim-mcsim-t$threads-c$ncores W-SIM-1 mcsim $threads $ncores $cases \
$out/wsim1-mcsim-t$threads-c$ncores.json")
    done
else
    echo "compare: note: $mcsim has no 'simulate' subcommand yet; its W-SIM-1 rows are skipped"
fi
contenders+=(
    "sim-numpy W-SIM-1 NumPy/SciPy 1 1 $cases $out/wsim1-numpy.json"
    "sim-ot W-SIM-1 OpenTURNS 1 1 $cases $out/wsim1-openturns.json"
    "floors - - 1 1 0 -"
)

contender_cmd() {
    local t
    case $1 in
    fit-mcsim)
        cmd=("$mcsim" fit "$out/wfit1.csv" --threads 1 -o "$out/wfit1-plan.xml"
             --fit-stats "$out/wfit1-fitstats.xml") ;;
    fit-scipy)
        cmd=("$python" "$repo/bench/peers/wfit1_scipy.py" "$out/wfit1.csv"
             "$out/wfit1-scipy.json") ;;
    fit-r)
        cmd=(Rscript "$repo/bench/peers/wfit1_fitdistrplus.R" "$out/wfit1.csv"
             "$out/wfit1-fitdistrplus.json") ;;
    sim-mcsim-t*)
        t=${1#sim-mcsim-t}
        cmd=("$mcsim" simulate "$out/wsim1.xml" --cases "$cases" --seed "$seed"
             --threads "${t%%-*}" --json "$out/wsim1-mcsim-${1#sim-mcsim-}.json") ;;
    sim-numpy)
        cmd=("$python" "$repo/bench/peers/wsim1_numpy.py" "$out/wsim1-numpy.json" "$cases"
             "$seed") ;;
    sim-ot)
        cmd=("$python" "$repo/bench/peers/wsim1_openturns.py" "$out/wsim1-openturns.json"
             "$cases" "$seed") ;;
    floors)
        cmd=("$build/bin/floors" "$out/wfit1.csv" 7 "$cases") ;;
    esac
}

# run_once ID CORES RESULT ROUND: one run of ID pinned to CORES, one thread per BLAS and
# OpenMP pool, under /usr/bin/time -v (time/ID.ROUND). Its output goes to log/ID.ROUND.out
# and .err, and the RESULT file it writes is copied to log/ID.ROUND.result.
run_once() {
    local id=$1 cpus=$2 result=$3 round=$4 cmd=()
    contender_cmd "$id"
    [ "$result" != - ] && rm -f "$result"
    /usr/bin/time -v -o "$out/time/$id.$round" \
        taskset -c "$cpus" env OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "${cmd[@]}" \
        >"$out/log/$id.$round.out" 2>"$out/log/$id.$round.err" || true
    if [ "$result" != - ] && [ -f "$result" ]; then
        cp "$result" "$out/log/$id.$round.result"
    fi
}

# Rounds: round r runs every contender once, starting at contender r mod N, so that no
# contender always runs first (cold caches) or always after the same neighbour, and a load
# that comes and goes touches every contender alike.
n=${#contenders[@]}
echo "compare: $repeat rounds of $n runs (W-FIT-1 $wfit1_rows rows, W-SIM-1 $cases cases);" \
    "one-core runs on core $core"
for ((r = 1; r <= repeat; r++)); do
    order=()
    for ((k = 0; k < n; k++)); do
        read -r id _ _ _ ncores _ result <<<"${contenders[$(((r - 1 + k) % n))]}"
        cpus=$core
        [ "$ncores" = 2 ] && cpus=$cores2
        run_once "$id" "$cpus" "$result" "$r"
        order+=("$id")
    done
    echo "compare: round $r/$repeat done (${order[*]}); load $(cut -d' ' -f1 /proc/loadavg)"
done

# row ID WORKLOAD TOOL THREADS CORES UNITS RESULT TIMES NOTE
row() {
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$runs"
}
floors_list=$out/floors.txt
: >"$floors_list"
for c in "${contenders[@]}"; do
    read -r id workload tool threads ncores units result <<<"$c"
    if [ "$id" = floors ]; then
        for ((r = 1; r <= repeat; r++)); do
            echo "$out/log/floors.$r.out" >>"$floors_list"
        done
        continue
    fi
    files=()
    for ((r = 1; r <= repeat; r++)); do
        files+=("$out/time/$id.$r")
    done
    times=$(IFS=,; echo "${files[*]}")
    [ "$id" = fit-mcsim ] && result="$result,$out/wfit1-mcsim.txt"
    row "$id" "$workload" "$tool" "$threads" "$ncores" "$units" "$result" "$times" ""
done
cp "$out/log/fit-mcsim.1.out" "$out/wfit1-mcsim.txt"
if [ $has_simulate = 0 ]; then
    row sim-mcsim W-SIM-1 mcsim 1 1 "$cases" - - \
        "skipped: this mcsim has no simulate subcommand yet"
fi

# The same simulation inside the component, with the linear target compiled in C++ instead of
# the command's formula interpreter (bench/simulation_bench.cpp): the component's own speed.
component=$out/wsim1-component.json
: >"$component"
echo "compare: W-SIM-1 in the component, on 1 and on 2 cores"
for setup in "1 $core" "2 $cores2"; do
    read -r threads cpus <<<"$setup"
    taskset -c "$cpus" "$build/bin/simulation_bench" \
        --benchmark_filter="BM_SimulateWSim1/threads:$threads/" \
        --benchmark_repetitions="$((repeat > 5 ? repeat : 5))" --benchmark_format=json \
        >"$out/log/component-t$threads.json" 2>"$out/log/component-t$threads.err" || true
    echo "$threads $out/log/component-t$threads.json" >>"$component"
done

# ---------------------------------------------------------------------------------------------
# The table and the checks
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
git -C "$repo" diff --quiet HEAD 2>/dev/null || commit="$commit plus uncommitted changes"
{
    cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
    echo "Machine: $(nproc) cores, $cpu, $(free -g | awk '/^Mem:/ {print $2}') GiB"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $commit"
    echo "Load average $load_before before the runs, $(cut -d' ' -f1-3 /proc/loadavg) after"
    echo "$repeat rounds, each running every contender once, the first contender rotating;"
    echo "medians and ranges over the rounds; one-core rows pinned with taskset -c $core"
    echo
} >"$out/header.txt"
status=0
"$python" "$repo/bench/peers/summarize.py" "$runs" "$out/table-body.md" "$component" \
    "$floors_list" || status=1
cat "$out/header.txt" "$out/table-body.md" >"$out/table.md"
echo
echo "compare: table written to $out/table.md"
for f in "$out"/time/*; do
    if ! grep -q 'Exit status: 0' "$f"; then
        echo "compare: a run failed: $f (logs in $out/log)" >&2
        status=1
    fi
done
exit $status
