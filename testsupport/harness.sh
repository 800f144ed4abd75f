# SPDX-License-Identifier: MIT
# What the shell tests share, sourced once their arguments are read: a scratch folder ($work)
# that goes at exit, a tally of checks (pass; fail MESSAGE, which prints "FAIL: MESSAGE"; stop
# MESSAGE where the test cannot go on) and finish, which reports the tally and ends the test
# with its status. A test that sets work_parent before sourcing gets its folder there: one the
# emulated board shares.
work=$(mktemp -d ${work_parent:+-p "$work_parent"}) || exit 1
# The tree's root, for the helpers below, whatever folder a test moves to.
harness_root=$(cd "${BASH_SOURCE%/*}/.." && pwd)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

pass() {
  passed=$((passed + 1))
}

fail() {
  echo "FAIL: $*"
  failed=$((failed + 1))
}

# stop MESSAGE: a failure that leaves nothing for the later checks to work on.
stop() {
  fail "$@"
  finish
}

# finish [ALL_PASSED]: the tally ("N passed, M failed" where the checks count their passes,
# else the number failed, if any), then ALL_PASSED if nothing failed. Exits 1 if anything did.
finish() {
  if ((passed > 0)); then
    echo "$passed passed, $failed failed"
  elif ((failed > 0)); then
    echo "$failed failed"
  fi
  ((failed == 0)) || exit 1
  [[ -z ${1:-} ]] || echo "$1"
  exit 0
}

# wait_for FILE PATTERN: up to 10 s for a line of FILE matching the extended regex PATTERN.
wait_for() {
  for _ in $(seq 100); do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# wait_for_kernel_board KERNELBOARD PID NAME: waits up to 30 s until the emulated board PID,
# started with --name NAME and its error output sent to $work/board.err, has taken its name, and
# then for its first answer, which waits for the boot. A board that ended first skips the test if
# its status says so (77) and stops it otherwise.
wait_for_kernel_board() {
  local kernelboard=$1 board=$2 name=$3 registry
  registry=$(. "$harness_root/kernelboard/board-registry.sh" && registry_dir)
  for _ in $(seq 300); do
    [[ -s $registry/$name ]] && break
    kill -0 "$board" 2>/dev/null || break
    sleep 0.1
  done
  "$kernelboard" dump --board "$name" >/dev/null 2>"$work/dump.err" && return 0
  kill -0 "$board" 2>/dev/null && stop "the board does not answer: $(<"$work/dump.err")"
  wait "$board"
  (($? == 77)) && { cat "$work/board.err"; exit 77; }
  stop "the board did not start: $(<"$work/board.err")"
}

# wait_for_board BOARDSIM PID NAME [TEXT]: waits up to 10 s until the board PID, started with
# --name NAME and its error output sent to $work/board.err, answers `dump --board` with output
# that holds TEXT, if given; the last answer is left in $dump. Returns 1 if the board is still
# running but has not answered so. A board that ended first skips the test if its status says
# so (77) and stops it otherwise.
wait_for_board() {
  local boardsim=$1 board=$2 name=$3 text=${4:-} status
  for _ in $(seq 100); do
    dump=$("$boardsim" dump --board "$name" 2>&1) && [[ $dump == *"$text"* ]] && return 0
    kill -0 "$board" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$board" 2>/dev/null; then
    wait "$board"
    status=$?
    ((status == 77)) && { cat "$work/board.err"; exit 77; }
    stop "the board ended (status $status) before it could be reached: $(cat "$work/board.err")"
  fi
  return 1
}
