#!/usr/bin/env bash
# Fuzzes every parser of outside bytes with libFuzzer (clang, AddressSanitizer, UBSan).
#
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]   each target (default: all) for SECONDS (default 180)
#   bash scripts/fuzz.sh --smoke                 a short run of each, with a fixed seed (the test command)
#   FUZZ_KEEP_GOING=1 bash scripts/fuzz.sh ...   go on after a finding, and list every distinct one
#
# The targets run FUZZ_JOBS at a time (default 4). A long run starts from the seed corpus in
# fuzz/corpus/<target> and keeps what it finds in build/fuzz/corpus/<target>; the smoke run uses
# only the seed corpus, so its result does not depend on earlier runs. An input that breaks an
# invariant or crashes a target is kept in build/fuzz/artifacts/<target>/ and printed; the script
# then fails. Rerun one with: build/fuzz/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."

targets_all=(record_assembly_fuzz records_fuzz depth_fuzz settings_fuzz command_line_fuzz
             edit_filter_fuzz numbers_fuzz order_commands_fuzz expert_advisor_fuzz)
# The depth gateway's configuration, recordings, books and messages.
targets_all+=(gateway_config_fuzz replay_fuzz panel_book_fuzz fix_books_fuzz stream_book_fuzz)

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
        [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && extra=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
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

# Every distinct finding of a target: what broke (the check, or the sanitizer's report), how
# many inputs broke it, and the shortest of them with its detail.
list_findings() {
    local target=$1 file key detail
    for file in "$build/artifacts/$target"/*; do
        [ -f "$file" ] || continue
        { "$build/$target" "$file" 2>&1 || true; } >"$work/rerun.txt"
        key=$(grep -m 1 -E '^==== invariant broken|ERROR: |runtime error' "$work/rerun.txt" |
              sed -E 's/^==== invariant broken \(([^)]*\/)?([^)/]*)\)/\2/; s/^==[0-9]+==//' | cut -c1-150 || true)
        detail=$(grep -m 1 -E '^==== [^i]' "$work/rerun.txt" | cut -c1-300 || true)
        printf '%s\t%s\t%s\t%s\n' "${key:-no report}" "$(wc -c <"$file")" "$file" "$detail"
    done | sort -t $'\t' -k1,1 -k2,2n | awk -F '\t' '
        $1 != key { if (key != "") print_one(); key = $1; n = 0; size = $2; file = $3; detail = $4 }
        { n++ }
        function print_one() { printf "  %d input(s): %s\n    shortest (%d bytes) %s\n    %s\n", n, key, size, file, detail }
        END { if (key != "") print_one() }'
}

status=0
for target in "${targets[@]}"; do
    if wait "${pids[$target]}"; then result=ok; else result=FAILED; fi
    ls "$build/artifacts/$target"/* >/dev/null 2>&1 && result=FAILED
    [ "$result" = ok ] || status=1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    [ -n "$runs" ] || runs=$(grep -oE '^#[0-9]+' "$work/$target.log" | tail -n 1 | tr -d '#' || true)
    printf 'fuzz: %-22s %-6s %s runs in %s s\n' "$target" "$result" "${runs:-?}" "$seconds"
    [ "$result" = FAILED ] || continue
    if [ "${FUZZ_KEEP_GOING:-0}" = 1 ]; then
        list_findings "$target"
        continue
    fi
    echo "---- $target: what broke"
    grep -E '^==== |ERROR: |runtime error|^SUMMARY|#[0-9]+ .* in .*/(panel|fuzz)/' "$work/$target.log" | head -n 30 || true
    for file in "$build/artifacts/$target"/*; do
        [ -f "$file" ] || continue
        echo "---- reproducer $file ($(wc -c <"$file") bytes), rerun with: $build/$target $file"
        head -c 600 "$file" | od -An -c | head -n 20
    done
    echo "---- full log: $work/$target.log"
done
exit $status
