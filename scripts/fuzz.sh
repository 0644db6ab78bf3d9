#!/usr/bin/env bash
# Fuzzes every parser of outside bytes with libFuzzer (clang, AddressSanitizer, UBSan).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]   each target (default: all) for SECONDS (default 180)
#   bash scripts/fuzz.sh --smoke                 a short run of each, with a fixed seed (the test command)
#
# The targets run FUZZ_JOBS at a time (default 4). A long run starts from the seed corpus in
# fuzz/corpus/<target> and keeps what it finds in build/fuzz/corpus/<target>; the smoke run uses
# only the seed corpus, so its result does not depend on earlier runs. An input that breaks an
# invariant or crashes a target is kept in build/fuzz/artifacts/<target>/ and printed; the script
# then fails. Rerun one with: build/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(record_assembly_fuzz records_fuzz depth_fuzz settings_fuzz command_line_fuzz
             edit_filter_fuzz numbers_fuzz order_commands_fuzz)

smoke=0
seconds=180
if [ "${1:-}" = --smoke ]; then
    smoke=1
    seconds=4
    shift
elif [[ "${1:-}" =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${targets_all[@]}")
jobs=${FUZZ_JOBS:-4}

if ! command -v clang++ >/dev/null 2>&1; then
    if [ $smoke -eq 1 ]; then
        echo "fuzz: clang++ is not installed; the fuzz targets are skipped"
        exit 0
    fi
    echo "fuzz: clang++ is needed (bash scripts/bootstrap.sh installs it)" >&2
    exit 1
fi

build=build/fuzz
cmake -S fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build"

work="$build/run"
rm -rf "$work"
mkdir -p "$work"

# Records and settings lines are long (up to 4096 bytes): their inputs need room past that.
max_len() {
    case "$1" in
        record_assembly_fuzz | records_fuzz | settings_fuzz) echo 16384 ;;
        *) echo 4096 ;;
    esac
}

run_target() {
    local target=$1 corpus artifacts
    artifacts="$build/artifacts/$target"
    mkdir -p "$artifacts"
    if [ $smoke -eq 1 ]; then
        corpus="$work/corpus/$target"
        extra=(-seed=1)
    else
        corpus="$build/corpus/$target"
        extra=()
    fi
    mkdir -p "$corpus"
    # -timeout: an input that takes seconds is a hang (a loop bounded by outside bytes).
    "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$corpus" "fuzz/corpus/$target" \
        >"$work/$target.log" 2>&1
}

declare -A pids=()
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    rm -f "$build/artifacts/$target"/{crash,leak,timeout,oom,slow-unit}-* 2>/dev/null || true
    run_target "$target" &
    pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then result=ok; else result=FAILED; status=1; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    coverage=$(grep -o 'cov: [0-9]*' "$work/$target.log" | tail -n 1 || true)
    printf 'fuzz: %-22s %-6s %s runs in %s s, %s\n' "$target" "$result" "${runs:-?}" "$seconds" "${coverage:-}"
    if [ "$result" = FAILED ]; then
        echo "---- $target: what broke"
        grep -E '^==== |ERROR: |runtime error|^SUMMARY|#[0-9]+ .* in .*/(panel|fuzz)/' "$work/$target.log" | head -n 30
        for file in "$build/artifacts/$target"/*; do
            [ -f "$file" ] || continue
            echo "---- reproducer $file ($(wc -c <"$file") bytes), rerun with: $build/$target $file"
            head -c 600 "$file" | od -An -c | head -n 20
        done
        echo "---- full log: $work/$target.log"
    fi
done
exit $status
