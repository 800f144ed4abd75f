#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl on the simulated board: every command's main path and its bad inputs, as a table of
# cases, plus the board state the calls leave behind. Run inside boardsim:
#   kitctl_board_test.sh BOARDSIM RECORD_SIZE LIBDIR CATALOGUE [EMULATOR...] KITCTL
# RECORD_SIZE is the input event record of kitctl's build (16 on the board, 24 on x86_64).
set -u
boardsim=$1 record_size=$2 libdir=$3 catalogue=$4
shift 4
kitctl=("$@")
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"

# verify MESSAGE COMMAND...: COMMAND succeeds, else MESSAGE is reported.
verify() {
  local message=$1
  shift
  if "$@"; then pass; else fail "$message"; fi
}

# expect STATUS TEXT ARGS...: kitctl ARGS exits with STATUS and prints TEXT (stdout or stderr).
expect() {
  local status=$1 text=$2 out actual
  shift 2
  out=$("${kitctl[@]}" --libdir "$libdir" "$@" 2>&1)
  actual=$?
  if [[ $actual != "$status" ]]; then
    fail "kitctl $* exited $actual, not $status; it printed: $out"
  elif [[ $out != *"$text"* ]]; then
    fail "kitctl $* did not print '$text'; it printed: $out"
  else
    pass
  fi
}

# expect_board FILE CONTENT: a board file holds CONTENT (its line feed aside).
expect_board() {
  local actual
  actual=$(cat "$1" 2>/dev/null) || actual="(missing)"
  if [[ $actual == "$2" ]]; then pass; else fail "$1 holds '$actual', not '$2'"; fi
}

# ---- LIBRARY OPERATION [ARG...] -------------------------------------------------------------
expect 0 'backlightLv3: status 0: the last step exited with code 0' tarnel backlightLv3
expect_board /sys/class/disp/disp/attr/lcdbl 105
expect 1 'pwmLv1: status ' tarnel_factory pwmLv1              # channel 1 not exported yet: the write fails
# In a session the first failure ends it, named, with its status; what follows is not run.
expect 1 'kitctl: tarnel_factory pwmLv1: failed, operation 1 of 2; the 1 after it were not run' \
  tarnel_factory pwmLv1 gpioInit
verify "a session ran on past its failed operation" test ! -e /sys/class/gpio/gpio132
expect 0 'c-pwm:init' vosken_factory pwmInit
expect_board /sys/class/pwm/pwmchip0/pwm3/period 300000
expect_board /sys/class/pwm/pwmchip0/pwm3/enable 0
expect 0 $'c-pwm:lv1 on\npwmLv1: status 0: the last step exited with code 0' vosken_factory pwmLv1
expect_board /sys/class/pwm/pwmchip0/pwm3/duty_cycle 217391
expect 0 'pwmOn: status 0: the last step exited with code 0' vosken_factory pwmOn
expect_board /sys/class/pwm/pwmchip0/pwm3/enable 1
expect 0 'gpioInit: status 0: the last step exited with code 0' vosken_factory gpioInit
expect 0 'gpio3On: status 0: the last step exited with code 0' vosken_factory gpio3On
expect_board /sys/class/gpio/gpio135/value 1
expect 0 'gpio3Off: status 0: the last step exited with code 0' vosken_factory gpio3Off 1   # the argument is ignored
expect_board /sys/class/gpio/gpio135/value 0
expect 0 'gpio7On: status 0: the last step exited with code 0' tarnel_factory gpio7On 255
expect_board /sys/class/gpio/gpio139/value 1
# A factory session in one call, in order, each result printed as a single call prints it.
expect 0 $'pwmLv3: status 0: the last step exited with code 0\npwmOn: status 0: the last step exited with code 0\ngpio1On: status 0: the last step exited with code 0\ngpio2On: status 0: the last step exited with code 0' \
  vosken_factory pwmLv3 pwmOn gpio1On 7 gpio2On
expect_board /sys/class/pwm/pwmchip0/pwm3/duty_cycle 160000
expect_board /sys/class/gpio/gpio132/value 1
expect_board /sys/class/gpio/gpio133/value 1
expect 0 $'gpio1Off: status 0: the last step exited with code 0\ngpio2Off: status 0: the last step exited with code 0' \
  vosken_factory gpio1Off gpio2Off
expect_board /sys/class/gpio/gpio132/value 0
expect 0 'insModEncoder: status 0: the last step exited with code 0' tarnel_factory insModEncoder
expect 1 'insModEncoder: ' tarnel_factory insModEncoder   # already loaded: the last load fails
expect 0 'rmModEncoder: status 0: the last step exited with code 0' tarnel_factory rmModEncoder
expect 0 'retKeyex: 5' tarnel retKeyex 104 0
expect 0 'retKey: 2' tarnel retKey 0 -1
expect 0 'retKey: 0' tarnel retKey 0 0
expect 0 'psbInit: 0' tarnel psbInit
expect 0 'psbGetValue: 0' tarnel psbGetValue
expect 0 'psbClearValue: done' tarnel psbClearValue
expect 0 'Usage: kitctl' --help

expect 2 "unknown library or command 'nosuch'" nosuch pwmOn
expect 2 "tarnel: unknown operation 'pwmLv7'" tarnel pwmLv7
expect 2 "unknown operation 'gpio1On'" tarnel gpio1On      # a factory operation, not tarnel's
expect 2 'tarnel: missing operation' tarnel
expect 2 'retKey: missing argument' tarnel retKey 0
expect 2 'pwmOn: too many arguments' tarnel pwmOn 1
expect 2 "gpio1On: argument '256' is not 0 to 255" vosken_factory gpio1On 256
expect 2 "gpio1On: argument '-1' is not 0 to 255" vosken_factory gpio1On -1
expect 2 'retKey: code and value must be 32-bit integers' tarnel retKey 0 x
expect 2 'retKey: code and value must be 32-bit integers' tarnel retKey 2147483648 0
expect 2 "framecheck is object-based: use 'kitctl crc'" framecheck objCreate
expect 2 "treedigest works on a directory tree: use 'kitctl digest'" treedigest generate_md5_for_directory
expect 2 'missing command'
expect 2 "unknown option '--bogus'" --bogus
expect 2 "option '--libdir' needs a value" --libdir
expect 1 'libtarnel.so: not found in /nonexistent' --libdir /nonexistent tarnel pwmOn
expect 2 "unknown library or command '../tarnel'" ../tarnel pwmOn

# An empty entry of the search path is skipped, never read as the current directory: a
# library planted there would be loaded (and its constructor run) in place of the kit's.
mkdir "$work/planted"
echo 'not a library' >"$work/planted/libtarnel.so"
for search in ":$libdir" "$libdir::" "::$libdir"; do
  out=$(cd "$work/planted" && "${kitctl[@]}" --libdir "$search" tarnel psbGetValue 2>&1)
  verify "--libdir '$search' loaded the planted library: $out" test "$out" = 'psbGetValue: 0'
  out=$(cd "$work/planted" && KITCTL_LIBDIR=$search "${kitctl[@]}" tarnel psbGetValue 2>&1)
  verify "KITCTL_LIBDIR='$search' loaded the planted library: $out" test "$out" = 'psbGetValue: 0'
done

# ---- crc ----------------------------------------------------------------------------------------
check_input=313233343536373839
expect 0 '0xD64E' crc "$check_input"                      # the object's defaults: GENIBUS
expect 0 '0x4ED6' crc --swap "$check_input"
expect 0 '0x31C3' crc --preset xmodem 31 32 33 34 35 36 37 38 39
expect 0 '0x4B37' crc --poly 0x8005 --init FFFF --xorout 0 --refin 1 --refout 1 3132333435 36373839
expect 0 '0x0000' crc ''                                  # the empty frame: init XOR xorout
expect 0 '0x0000' crc --preset xmodem "$(printf '%0160d' 0)"   # 80 bytes, the most
expect 2 'too many bytes (at most 80)' crc "$(printf '%0162d' 0)"
expect 2 "bad hexadecimal '3g'" crc 3g
expect 2 "bad hexadecimal '123'" crc 123
expect 2 "bad hexadecimal '0x31'" crc 0x31
expect 2 'missing frame bytes' crc --preset xmodem
expect 2 "option '--poly' needs a value" crc --poly
expect 2 "--poly '10000' is not a 16-bit hexadecimal value" crc --poly 10000 31
expect 2 "--refin '2' is not 0 or 1" crc --refin 2 31
expect 2 "unknown preset 'nope'" crc --preset nope 31
expect 2 'cannot be combined' crc --preset xmodem --poly 1 31
expect 2 "unknown option '--bogus'" crc --bogus 31
# A result that cannot be written is a failure, not a result.
out=$("${kitctl[@]}" --libdir "$libdir" crc 31 2>&1 >/dev/full)
status=$?
verify "kitctl crc 31 >/dev/full exited $status; it printed: $out" \
  test "$status" = 1 -a "$out" = 'kitctl: write error: No space left on device'
# Every catalogue model by name, on the catalogue's check input.
presets=0
while IFS=, read -r name _ _ _ _ _ check; do
  [[ $name == \#* || $name == name || -z $name ]] && continue
  expect 0 "0x${check#0x}" crc --preset "$name" "$check_input"
  presets=$((presets + 1))
done <"$catalogue"
listed=$("${kitctl[@]}" crc --list | grep -c '^CRC-16/')
verify "catalogue rows $presets, listed presets $listed" test "$presets" = 31 -a "$listed" = 31

# ---- digest -------------------------------------------------------------------------------------
mkdir -p "$work/tree/sub"
printf 'abc' >"$work/tree/abc"
printf 'two words' >"$work/tree/sub/file with blanks"
: >"$work/tree/.hidden"
expect 0 "$work/tree.md5: 3 files" digest "$work/tree" "$work/tree.md5"
verify "manifest lacks the digest of abc: $(cat "$work/tree.md5")" \
  grep -qx '900150983cd24fb0d6963f7d28e17f72  tree/abc' "$work/tree.md5"
verify "md5sum -c disagrees with the manifest" bash -c "cd '$work' && md5sum --quiet -c tree.md5"
expect 1 "$work/tree/abc: Not a directory" digest "$work/tree/abc" "$work/x.md5"
expect 1 'No such file or directory' digest "$work/none" "$work/x.md5"
expect 1 'lies inside' digest "$work/tree" "$work/tree/out.md5"
expect 1 'lies inside' digest "$work/tree" "$work/tree/sub/../out.md5"
expect 1 'lies inside' digest "$work/tree/" "$work/tree/sub/out.md5"
verify "a refused manifest was written" test ! -e "$work/tree/out.md5" -a ! -e "$work/tree/sub/out.md5"
expect 0 "$work/tree-sibling.md5: 3 files" digest "$work/tree" "$work/tree-sibling.md5"
# A file of the tree under another name, or the file standard output goes to, would have its
# content replaced or the report mixed into the manifest: refused, nothing written.
ln "$work/tree/abc" "$work/abc-link"
expect 1 'is '"$work"'/tree/abc under another name (a hard link)' digest "$work/tree" "$work/abc-link"
verify "the tree's file was overwritten: $(cat "$work/tree/abc")" test "$(cat "$work/tree/abc")" = abc
out=$("${kitctl[@]}" --libdir "$libdir" digest "$work/tree" /dev/stdout 2>&1 >"$work/stdout.md5")
verify "a manifest on a redirected standard output ($?): $out" \
  test "$?" = 1 -a ! -s "$work/stdout.md5" -a -n "$(grep 'standard output or error goes to' <<<"$out")"
# --quiet leaves out the two progress lines per file, and nothing else.
out=$("${kitctl[@]}" --libdir "$libdir" digest --quiet "$work/tree" "$work/quiet.md5" 2>&1)
verify "digest --quiet printed: $out" test "$out" = "$work/quiet.md5: 3 files"
verify "--quiet changed the manifest" cmp -s "$work/tree.md5" "$work/quiet.md5"

# --check: a tree against an earlier manifest, here a copy of the tree under another name.
cp -a "$work/tree" "$work/copy"
out=$(cd "$work" && "${kitctl[@]}" --libdir "$libdir" digest --check tree.md5 2>&1)
status=$?
verify "check of an unchanged tree exited $status: $out" test "$status" = 0 -a \
  "$(sort <<<"$out")" = $'tree.md5: 3 files: 3 ok, 0 changed, 0 missing, 0 new\ntree/.hidden: OK\ntree/abc: OK\ntree/sub/file with blanks: OK'
expect 0 '' digest --check --quiet "$work/tree.md5" "$work/copy"
printf 'abd' >"$work/copy/abc"
rm "$work/copy/.hidden"
printf 'new' >"$work/copy/sub/added"
out=$("${kitctl[@]}" --libdir "$libdir" digest --check --quiet "$work/tree.md5" "$work/copy" 2>&1)
status=$?
verify "check of a changed tree exited $status: $out" test "$status" = 1 -a \
  "$(sort <<<"$out")" = "$work"$'/tree.md5: 4 files: 1 ok, 1 changed, 1 missing, 1 new\ntree/.hidden: MISSING\ntree/abc: CHANGED\ntree/sub/added: NEW'
"${kitctl[@]}" --libdir "$libdir" digest --check --json "$work/tree.md5" "$work/copy" >"$work/check.json"
verify "check --json: $(cat "$work/check.json")" python3 -c '
import json, sys
document = json.load(open(sys.argv[1]))
lines = [line.split("  ", 1)[1] for line in open(sys.argv[2]).read().splitlines()]
statuses = {f["path"]: (f["status"], f["line"]) for f in document["files"]}
line = lambda path: lines.index(path) + 1
assert statuses == {"tree/abc": ("changed", line("tree/abc")),
                    "tree/sub/file with blanks": ("ok", line("tree/sub/file with blanks")),
                    "tree/.hidden": ("missing", line("tree/.hidden")),
                    "tree/sub/added": ("new", 0)}, statuses
assert (document["ok"], document["changed"], document["missing"], document["new"]) == (1, 1, 1, 1)
' "$work/check.json" "$work/tree.md5"
: >"$work/empty.md5"
expect 1 "$work/empty.md5: names no tree" digest --check "$work/empty.md5"
expect 1 "tree/abc: NEW" digest --check "$work/empty.md5" "$work/tree"
expect 1 "$work/none.md5: No such file or directory" digest --check "$work/none.md5"
# A manifest that is a FIFO is not read; a tree file that turns into a FIFO or keeps growing
# once looked up is not read forever.
mkfifo "$work/manifest-fifo"
exec 3<>"$work/manifest-fifo"  # a writer that never ends it
expect 1 "$work/manifest-fifo: not a regular file" digest --check "$work/manifest-fifo" "$work/tree"
exec 3<&-
printf '%s  shifting/file\n' 900150983cd24fb0d6963f7d28e17f72 >"$work/shifting.md5"
mkdir "$work/shifting"
for mode in fifo grow; do
  python3 -B "${BASH_SOURCE%/*}/shifting_fuse.py" "$work/shifting" "$mode" 60 &
  for _ in $(seq 50); do mountpoint -q "$work/shifting" && break; sleep 0.1; done
  reason=$([[ $mode == fifo ]] && echo 'no longer a regular file' || echo 'it grew while it was read')
  out=$(timeout 20 "${kitctl[@]}" --libdir "$libdir" digest --check --quiet "$work/shifting.md5" "$work/shifting" 2>&1)
  verify "check of a file that turns ($mode) exited $?: $out" test "$?" = 1 -a "${out%%$'\n'*}" = "shifting/file: UNREADABLE ($reason)"
  umount "$work/shifting"
  wait
done
# The manifest holds 256 files at most; the rest are counted and the run is a failure.
mkdir "$work/big"
touch "$work/big/"{1..257}
expect 1 "$work/big: 1 of 257 files left out" digest "$work/big" "$work/big.md5"
mkdir "$work/full"
touch "$work/full/"{1..256}
expect 0 "$work/full.md5: 256 files" digest "$work/full" "$work/full.md5"
# A link that dangles into the tree would have the library create the manifest there.
ln -s "$work/tree/new.md5" "$work/into-tree.md5"
expect 1 'lies inside' digest "$work/tree" "$work/into-tree.md5"
verify "a manifest was written through a dangling link" test ! -e "$work/tree/new.md5"

# The manifest is read back and checked; a run that did not get it all to storage exits 1.
# A FIFO, a pipe or a device takes the manifest but cannot give it back: said, never reopened.
mkfifo "$work/fifo"
exec 3<>"$work/fifo"  # a reader from the start, so the library's open never meets none
expect 0 'not a regular file, so it cannot be read back' digest "$work/tree" "$work/fifo"
timeout 2 cat <&3 >"$work/fifo.out"  # what the FIFO holds; it never ends while fd 3 writes
exec 3<&-
verify "the FIFO's reader did not get the manifest" grep -q '  tree/abc$' "$work/fifo.out"
expect 0 'written but not checked' digest "$work/tree" /dev/null
piped=$("${kitctl[@]}" --libdir "$libdir" digest "$work/tree" /dev/stdout 2>"$work/pipe.err" | cat)
verify "a pipe as output: $piped $(cat "$work/pipe.err")" \
  grep -q 'cannot be read back' "$work/pipe.err"
# A file system that fills up: the lines that did not fit are named.
mkdir -p "$work/small" "$work/many"
mount -t tmpfs -o size=4k none "$work/small"
for i in $(seq 250); do printf '%s' "$i" >"$work/many/file-$i"; done
expect 1 'has no line in' digest "$work/many" "$work/small/many.md5"
# A file system gone read-only keeps an earlier manifest, which is not this run's.
rm "$work/small/many.md5"
"${kitctl[@]}" --libdir "$libdir" digest "$work/tree" "$work/small/tree.md5" >/dev/null 2>&1
mount -o remount,ro "$work/small"
expect 1 'not written: the library could not open it' digest "$work/tree" "$work/small/tree.md5"
umount "$work/small"
# What the caller cannot read is not in the manifest: named, and the run fails.
mkdir -p "$work/locked/closed" && chmod 0777 "$work" "$work/locked"
printf 'x' >"$work/locked/open"
printf 'y' >"$work/locked/secret" && chmod 0000 "$work/locked/secret"
printf 'z' >"$work/locked/closed/inside" && chmod 0000 "$work/locked/closed"
saved_kitctl=("${kitctl[@]}")
kitctl=(setpriv --reuid=65534 --regid=65534 --clear-groups "${saved_kitctl[@]}")
expect 1 "$work/locked/secret: has no line in $work/locked.md5 (Permission denied)" \
  digest "$work/locked" "$work/locked.md5"
expect 1 "$work/locked/closed/: cannot be read (Permission denied)" \
  digest "$work/locked" "$work/locked.md5"
kitctl=("${saved_kitctl[@]}")
expect 2 'digest: missing argument' digest "$work/tree"
expect 2 'digest: too many arguments' digest "$work/tree" "$work/x.md5" extra

# ---- keys ---------------------------------------------------------------------------------------
feed() { "$boardsim" feed --record-size "$record_size" "$@"; }

"${kitctl[@]}" --libdir "$libdir" keys --count 4 --timeout 30 >"$work/keys.out" 2>"$work/keys.err" &
monitor=$!
if wait_for "$work/keys.err" 'following key values'; then
  # One key value at a time, each answered before the next: the slot holds only the latest.
  feed 1 2 0 1;    wait_for "$work/keys.out" ' 1 encoder \+1$'
  feed 1 2 0 -1;   wait_for "$work/keys.out" ' 2 encoder -1$'
  feed 2 1 103 1; feed 2 1 103 0;                  wait_for "$work/keys.out" ' 3 key 103 released$'
  feed 2 1 104 1; feed 2 1 104 2; feed 2 1 104 0;  wait_for "$work/keys.out" ' 5 key 104 released$'
fi
wait "$monitor"
status=$?
expected=$'1 encoder +1\n2 encoder -1\n3 key 103 released\n5 key 104 released'
values=$(sed -E 's/^[0-9]+\.[0-9]{6} //' "$work/keys.out")
if [[ $status == 0 && $values == "$expected" ]]; then pass
else fail "keys exited $status and printed: $(cat "$work/keys.out" "$work/keys.err")"; fi

"${kitctl[@]}" --libdir "$libdir" keys >/dev/null 2>"$work/term.err" &
monitor=$!
wait_for "$work/term.err" 'following key values'
kill -TERM "$monitor"
verify "keys did not end cleanly on SIGTERM" wait "$monitor"

expect 0 'time is up after 0 key values' keys --timeout 1
expect 2 "unknown option '--bogus'" keys --bogus
expect 2 "--count '0' is not 1 to 1000000" keys --count 0
expect 2 "option '--timeout' needs a value" keys --timeout

finish
