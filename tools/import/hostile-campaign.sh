#!/usr/bin/env bash
# The importer's hostile-input campaign, widened for measuring rather than for CI: every
# case on every seed it fits and 200 flipped bits a sample, ending with the table of
# outcomes. The exit status is the test's: non-zero when any run was a defect.
#   tools/import/hostile-campaign.sh BUILD_DIR [GTEST_FILTER]
set -uo pipefail

build=${1:?usage: hostile-campaign.sh BUILD_DIR [GTEST_FILTER]}
program=$build/tests/importhostile/lumenvale_import_hostile_tests
if [[ ! -x $program ]]; then
    echo "hostile-campaign.sh: $program: not built (cmake --build $build --target lumenvale_import_hostile_tests)" >&2
    exit 1
fi

start=$SECONDS
LUMENVALE_CAMPAIGN=full "$program" --gtest_filter="${2:-ImportHostile.*}"
status=$?
echo "hostile-campaign.sh: $((SECONDS - start)) s"
exit $status
