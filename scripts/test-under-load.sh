#!/usr/bin/env bash
# Runs the test command (scripts/test.sh) with a CPU load beside it: twice
# as many busy loops as the machine has cores, as other builds and tests
# would make. The loops end with the run, also when it is interrupted; the
# run's status is this script's status.
set -uo pipefail
cd "$(dirname "$0")/.."

loops=()
end_load() {
  ((${#loops[@]})) || return 0
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
  loops=()
}
trap end_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

count=$(( $(nproc) * 2 ))
for ((i = 0; i < count; i++)); do
  sh -c 'while :; do :; done' &
  loops+=("$!")
done
echo "test-under-load: $count busy loops beside the tests" >&2

scripts/test.sh
