#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
# the page's layering and declared-names checks, the C++ tests (CTest), the page tests and the
# real-window tests (node:test).
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

status=0
# The page's layering: no import cycles, no import from a higher layer, no view importing another.
node_modules/.bin/depcruise src/app --config .dependency-cruiser.cjs --output-type err || status=1
# Every name the page's scripts use is declared or imported.
node_modules/.bin/eslint src || status=1
(cd build && ctest --output-on-failure --timeout 600 -j"$(nproc)") || status=1
# A test file that hangs fails after half an hour instead of holding the run
# (each wait inside it has its own bound, well below that).
timeout_flag=()
node --help | grep -q -- '--test-timeout' && timeout_flag=(--test-timeout=1800000)
# Page and window tests that share nothing (each starts its own test host,
# browser, display, data folder and ports) run side by side; those that hold
# the machine (a page kept busy or slowed on purpose, a first paint watched
# frame by frame) run alone after them.
alone=(tests/app/busy-close.test.mjs tests/app/first-paint.test.mjs tests/app/typing.test.mjs)
side_by_side=()
for file in tests/app/*.test.mjs tests/page/*.test.mjs; do
  [[ " ${alone[*]} " == *" $file "* ]] || side_by_side+=("$file")
done
jobs=$(( $(nproc) / 2 ))
(( jobs < 1 )) && jobs=1
node --test --test-concurrency="$jobs" "${timeout_flag[@]}" "${side_by_side[@]}" || status=1
node --test --test-concurrency=1 "${timeout_flag[@]}" "${alone[@]}" || status=1
exit $status
