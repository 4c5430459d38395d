# Sourced by scripts/test, scripts/ci-stress and scripts/tsan-run: what their runs of the test
# programs share.
#
#   suite_jobs         how many test processes the suite runs at once: twice the cores on a
#                      machine of fewer than four, where much of a test's time is a wait for its
#                      peers, its children or a window; as many as the cores on a larger one,
#                      where more sanitized processes at once cost more CPU than the waits they
#                      fill (7 cores: -j 14 took 393 s and 2,457 s of CPU, -j 7 290 s and 1,517 s).
#   report_failure LOG the failed tests of a test program's log, the first sanitizer report with
#                      its stacks under the test that was running when it came, and the log's end.

suite_jobs() {
  local cores
  cores=$(nproc)
  echo "$((cores >= 4 ? cores : 2 * cores))"
}

report_failure() {
  local log=$1
  grep -E '^\[  FAILED  \]|Failure' "$log" | head -40 || true
  awk '/^\[ RUN/ { run = $0 }
       /(WARNING|ERROR): [A-Za-z]+Sanitizer|runtime error/ { if (!shown++) print run; p = 1 }
       p && /Shadow bytes around|^SUMMARY/ { print; p = 0 }
       p' "$log" | head -120 || true
  tail -n 15 "$log"
}
