#!/bin/bash
# SPDX-License-Identifier: MIT
# kitctl doctor on the simulated board: all ok on a fresh board, then a table of broken boards,
# each with the line that names its problem and the exit status; the JSON form parsed back;
# nothing written to the board. Run inside boardsim:
#   doctor_board_test.sh BOARD LIBDIR [EMULATOR...] KITCTL
# BOARD is "fresh" (boardsim's defaults), "no-ttyS1", "ttyS1-file" or "no-gpio-sysfs-legacy"
# (the boardsim options of the same names; on the last, state and the factory library too).
# KIT_TABLE_BOARDS names the board table's boards, joined by commas: a fresh board is all ok
# for each of them.
set -u
board=$1 libdir=$2
shift 2
kitctl=("$@")
tests=$(dirname "${BASH_SOURCE[0]}")
source "${BASH_SOURCE%/*}/../../../testsupport/harness.sh"
# doctor only reads, so it ends however the board is broken; a hang is a failure, not a wait.
guard=(timeout -k 5 120)

# Under an emulator such as qemu-user the input ioctls are not passed on, and doctor says so
# with a warning on each input device instead of asking.
emulated=false
((${#kitctl[@]} > 1)) && emulated=true

# doctor STATUS PATTERN [ARGS...]: kitctl doctor ARGS exits with STATUS and prints a line
# matching the extended regular expression PATTERN.
doctor() {
  local status=$1 pattern=$2 out actual
  shift 2
  out=$("${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor "$@" 2>&1)
  actual=$?
  if [[ $actual != "$status" ]]; then
    fail "doctor $* exited $actual, not $status; it printed:"$'\n'"$out"
  elif ! grep -Eq -- "$pattern" <<<"$out"; then
    fail "doctor $* printed no line matching '$pattern'; it printed:"$'\n'"$out"
  else
    pass
  fi
}

# all_ok ARGS...: every check of doctor ARGS is ok (input: warn under an emulator), exit 0.
all_ok() {
  local out status others
  out=$("${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor "$@" 2>&1)
  status=$?
  others=$(grep -Ev '^ok ' <<<"$out" | grep -Ev '^(kitctl doctor: board|STATUS|[0-9]+ ok, )')
  $emulated && others=$(grep -Ev '^(warn +input\.event[12] .*Function not implemented| +fix: run kitctl doctor natively)' <<<"$others")
  if [[ $status == 0 && -z $others ]]; then pass; else
    fail "doctor $* on a fresh board exited $status; not ok:"$'\n'"$others"
  fi
}

# make_module OUT ARGS...: a module file for kitctl's machine unless ARGS say otherwise
# (make_module.py).
make_module() {
  python3 "$tests/make_module.py" "$1" --like "${kitctl[-1]}" "${@:2}"
}

# A process holding a file open on a file system whose server no longer answers. The server
# gives up after a minute; doctor must have finished long before, without it.
start_stalled_holder() {
  mkdir -p "$work/stalled"
  python3 -B "$tests/stalled_fuse.py" "$work/stalled" 60 &
  echo $! >"$work/stalled.pid"
  for _ in {1..100}; do [[ -e $work/stalled/held ]] && break; sleep 0.1; done
  sleep 600 <"$work/stalled/held" &
  echo $! >"$work/holder.pid"
}

stop_stalled_holder() {
  if kill "$(cat "$work/stalled.pid")"; then pass; else
    fail "doctor waited until the stalled file system's server gave up"
  fi
  kill "$(cat "$work/holder.pid")"
  umount -l "$work/stalled"
  wait
}

case $board in
no-ttyS1)
  doctor 1 '^fail +serial\.ttyS1 +/dev/ttyS1: No such file or directory$'
  doctor 1 '^ +fix: enable the UART'
  doctor 1 '"check": "serial.ttyS1", "status": "fail"' --json
  ;;
ttyS1-file)
  doctor 1 '^fail +serial\.ttyS1 +/dev/ttyS1 is a regular file, not a terminal$'
  doctor 1 "^ +fix: remove it: /dev/ttyS1 must be the UART's device node"
  ;;
no-gpio-sysfs-legacy)
  # A kernel without the global-number interface: doctor names the kernel option and the
  # per-chip interface; the lines are not checked one by one, for they cannot be looked up.
  doctor 1 '^fail +gpio\.class +/sys/class/gpio/export does not exist: the kernel has no global-number GPIO interface \(built without CONFIG_GPIO_SYSFS_LEGACY\)$'
  doctor 1 '^ +fix: build the kernel with CONFIG_GPIO_SYSFS_LEGACY=y: the kit exports lines by their global numbers \(132 to 139\); the per-chip interface is there \(/sys/class/gpio/chip0/export, '
  doctor 1 '"check": "gpio.class", "status": "fail"' --json
  out=$("${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor 2>&1)
  if grep -Eq '^[a-z]+ +gpio\.(chip|[0-9]+) ' <<<"$out"; then
    fail "doctor checked lines it cannot look up:"$'\n'"$out"
  else pass; fi
  # state says why the lines are unknown instead of showing them not exported.
  out=$("${guard[@]}" "${kitctl[@]}" state 2>&1)
  status=$?
  if [[ $status == 1 ]] &&
    grep -q '^kitctl: state: /sys/class/gpio/export does not exist: the kernel has no global-number GPIO interface (built without CONFIG_GPIO_SYSFS_LEGACY); lines are not shown by number$' <<<"$out" &&
    grep -Eq '^gpio132 +1 +\? +\? +\?$' <<<"$out" && ! grep -Eq '^gpio[0-9]+ .* no ' <<<"$out"; then
    pass
  else
    fail "state on a kernel without the global numbers exited $status:"$'\n'"$out"
  fi
  # The factory library reports the failure, never success, and exports nothing.
  for operation in gpioInit gpio1On gpioUnexport; do
    if "${guard[@]}" "${kitctl[@]}" --libdir "$libdir" tarnel_factory "$operation" >/dev/null 2>&1; then
      fail "tarnel_factory $operation succeeded on a kernel without the global GPIO numbers"
    else pass; fi
  done
  if [[ $(ls /sys/class/gpio/chip0) == $'export\nlabel\nngpio\nunexport' ]]; then pass; else
    fail "a line was exported through the per-chip interface: $(ls /sys/class/gpio/chip0)"
  fi
  ;;
fresh)
  release=$(uname -r)
  # ---- a fresh board ---------------------------------------------------------------------------
  : >/run/boardsim/sysfs-writes.log
  : >/run/boardsim/shell-commands.log
  : >/run/boardsim/module-requests.log
  all_ok
  for table_board in ${KIT_TABLE_BOARDS//,/ }; do all_ok --board "$table_board"; done
  for log in sysfs-writes shell-commands module-requests; do
    if [[ -s /run/boardsim/$log.log ]]; then fail "doctor wrote to the board: $(cat /run/boardsim/$log.log)"
    else pass; fi
  done
  doctor 0 '^ok +pwm\.channel +npwm 4 covers channel 1$'
  doctor 0 '^ok +pwm\.channel +npwm 4 covers channel 3$' --board vosken
  doctor 0 '^ok +module\.gpio_keys +/etc/gpio_keys\.ko built for [^ ]+; not loaded$'
  insmod /etc/gpio_keys.ko
  doctor 0 '^ok +module\.gpio_keys +/etc/gpio_keys\.ko built for [^ ]+; loaded now$'
  rmmod gpio_keys
  # A kernel with gpio_keys built in shows it in /sys/module without initstate, as 7.2 does.
  mkdir /sys/module/gpio_keys
  doctor 0 '^warn +module\.gpio_keys +/etc/gpio_keys\.ko built for [^ ]+; the kernel has gpio_keys built in \(/sys/module/gpio_keys\) and refuses a module of that name$'
  doctor 0 '^ +fix: the built-in driver serves the board, but insModEncoder fails at this module; build the kernel with gpio_keys as a module \(=m\) for the factory test to load it$'
  rmdir /sys/module/gpio_keys
  doctor 0 '^ok +serial\.ttyS1 +/dev/ttyS1 is terminal [0-9]+:[0-9]+ of the tty driver pty_slave \(pty:slave\); not opened, so its lines and settings stay as they are$'
  # Opening a UART raises DTR and RTS: doctor never opens the port. An inotify watch on the
  # node sees every open; a shell's open of it is seen first, so the watch is known to work.
  if python3 - "${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor <<'PYTHON'; then pass; else fail "doctor opened /dev/ttyS1"; fi
import ctypes, os, subprocess, sys
libc = ctypes.CDLL(None, use_errno=True)
IN_OPEN = 0x20
watch = libc.inotify_init1(os.O_NONBLOCK)
assert watch >= 0 and libc.inotify_add_watch(watch, b"/dev/ttyS1", IN_OPEN) >= 0, ctypes.get_errno()
def opened():
    try:
        return len(os.read(watch, 4096)) > 0
    except BlockingIOError:
        return False
subprocess.run(["sh", "-c", ": </dev/ttyS1"], check=True)
assert opened(), "the watch does not see an open"
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
assert not opened(), "doctor opened /dev/ttyS1"
PYTHON
  $emulated || doctor 0 '^ok +input\.event1 +/dev/input/event1 "rotary-encoder" \(input version 1\.0\.1\) reports relative X motion \(REL_X, code 0\)$'
  $emulated || doctor 0 '^ok +input\.event2 +/dev/input/event2 "gpio-keys" \(input version 1\.0\.1\) reports keys 103 to 107$'

  # ---- the JSON form, parsed back and compared with the table --------------------------------
  "${kitctl[@]}" --libdir "$libdir" doctor --board vosken --json >"$work/doctor.json"
  json_status=$?
  "${kitctl[@]}" --libdir "$libdir" doctor --board vosken >"$work/doctor.table"
  if python3 - "$work/doctor.json" "$work/doctor.table" "$json_status" <<'PYTHON'; then pass; else fail "JSON form"; fi
import json, re, sys
document = json.load(open(sys.argv[1]))
table = [re.match(r'(ok|warn|fail) +(\S+) +(.*)$', line) for line in open(sys.argv[2])]
rows = [(m[1], m[2], m[3]) for m in table if m]
checks = document["checks"]
assert document["board"] == "vosken", document["board"]
assert all(set(c) == {"check", "status", "detail", "fix"} for c in checks), checks
assert [(c["status"], c["check"], c["detail"]) for c in checks] == rows, (checks, rows)
assert all((c["status"] == "ok") == (c["fix"] == "") for c in checks), checks
for status in ("ok", "warn", "fail"):
    assert document[status] == sum(c["status"] == status for c in checks), document
assert int(sys.argv[3]) == (1 if document["fail"] else 0), sys.argv[3]
names = [c["check"] for c in checks]
assert "backlight" not in names and "kit.libvosken_factory.so" in names, names
PYTHON

  # ---- broken boards: break, check the line and exit status, repair ---------------------------
  cp /etc/rotary_encoder.ko /etc/gpio_keys.ko "$work/"
  shared_library=$(IFS=:; for dir in $libdir; do [[ -e $dir/libframecheck.so ]] && echo "$dir/libframecheck.so"; done | head -n 1)
  other_kernel=$(python3 -c '
import sys
image = open("/etc/rotary_encoder.ko", "rb").read()
start = image.index(b"vermagic=") + len(b"vermagic=")
end = image.index(b" ", start)
sys.stdout.buffer.write(image[:start] + b"0.0.0-other".ljust(end - start, b"x") + image[end:])' >"$work/other.ko" && echo ok)
  [[ $other_kernel == ok ]] || fail "cannot make a module for another kernel"
  # The ELF class and machine that are not kitctl's own.
  read -r native_class native_machine < <(python3 -c '
import sys
header = open(sys.argv[1], "rb").read(20)
print(32 * header[4], int.from_bytes(header[18:20], "little"))' "${kitctl[-1]}")
  other_class=$((native_class == 32 ? 64 : 32))
  other_machine=$((native_machine == 40 ? 62 : 40))
  # bind_text TEXT FILE: FILE reads TEXT until unmounted.
  bind_text() {
    echo "$1" >"$work/${2##*/}"
    mount --bind "$work/${2##*/}" "$2"
  }
  # /dev/input with an event1 that is a link to itself.
  event1_loop() {
    mkdir -p "$work/input"
    ln -sfn event1 "$work/input/event1"
    mount --bind "$work/input" /dev/input
  }

  # Each row: exit status | line pattern | doctor arguments | break | repair.
  cases=(
    "0|^warn +gpio\.135 +already exported, direction out$||echo 135 >/sys/class/gpio/export; echo out >/sys/class/gpio/gpio135/direction|echo 135 >/sys/class/gpio/unexport"
    "0|^ +fix: if nothing else uses it: echo 137 > /sys/class/gpio/unexport||echo 137 >/sys/class/gpio/export|echo 137 >/sys/class/gpio/unexport"
    "0|^ok +gpio\.134 +exported by another user, direction in; the kit never touches it$||echo 134 >/sys/class/gpio/export|echo 134 >/sys/class/gpio/unexport"
    "0|^warn +pwm\.export +channel 1 is already exported||echo 1 >/sys/class/pwm/pwmchip0/export|echo 1 >/sys/class/pwm/pwmchip0/unexport"
    "0|^warn +pwm\.export +channel 3 is already exported|--board vosken|echo 3 >/sys/class/pwm/pwmchip0/export|echo 3 >/sys/class/pwm/pwmchip0/unexport"
    "0|^ok +pwm\.export +channel 3 is not exported|--board vosken|echo 1 >/sys/class/pwm/pwmchip0/export|echo 1 >/sys/class/pwm/pwmchip0/unexport"
    "1|^fail +module\.gpio_keys +/etc/gpio_keys\.ko: No such file or directory$||rm /etc/gpio_keys.ko|cp $work/gpio_keys.ko /etc/"
    "1|^fail +module\.rotary_encoder +/etc/rotary_encoder\.ko is not an ELF file, so not a kernel module$||echo not a module >/etc/rotary_encoder.ko|cp $work/rotary_encoder.ko /etc/"
    "1|^fail +module\.rotary_encoder +/etc/rotary_encoder\.ko is ELF but not a kernel module||cp $shared_library /etc/rotary_encoder.ko|cp $work/rotary_encoder.ko /etc/"
    "1|^fail +module\.rotary_encoder +/etc/rotary_encoder\.ko was built for kernel 0\.0\.0-other|--board vosken|cp $work/other.ko /etc/rotary_encoder.ko|cp $work/rotary_encoder.ko /etc/"
    "0|^warn +backlight +lcdbl holds 250, outside the levels' 0 to 210$||echo 250 >/sys/class/disp/disp/attr/lcdbl|echo 0 >/sys/class/disp/disp/attr/lcdbl"
    "0|^warn +serial\.users +/dev/ttyS1 is held open by [0-9]+ \(sleep\)$||sleep 60 </dev/ttyS1 & echo \$! >$work/holder|kill \$(cat $work/holder); wait"
    "0|^ok +serial\.users +no other process holds /dev/ttyS1 open$||start_stalled_holder|stop_stalled_holder"
    "1|^fail +serial\.ttyS1 +/dev/ttyS1 is character device 1:3, which no tty driver of this kernel serves \(/proc/tty/drivers\)$||mount --bind /dev/null /dev/ttyS1|umount /dev/ttyS1"
    "1|^fail +module\.gpio_keys +/etc/gpio_keys\.ko is built for .+ \(ELF[36][24]\), not for this machine$||make_module /etc/gpio_keys.ko --machine $other_machine --vermagic '$release SMP'|cp $work/gpio_keys.ko /etc/"
    "1|^fail +module\.gpio_keys +/etc/gpio_keys\.ko is built for .+ \(ELF$other_class\), not for this machine$||make_module /etc/gpio_keys.ko --class $other_class --vermagic '$release SMP'|cp $work/gpio_keys.ko /etc/"
    "1|^fail +module\.gpio_keys +/etc/gpio_keys\.ko is built for .+ \(ELF[36][24], big-endian\), not for this machine$||make_module /etc/gpio_keys.ko --order big --vermagic '$release SMP'|cp $work/gpio_keys.ko /etc/"
    "0|^ok +module\.rotary_encoder +/etc/rotary_encoder\.ko built for ||make_module /etc/rotary_encoder.ko --at 0xffff0000 --vermagic '$release SMP'|cp $work/rotary_encoder.ko /etc/"
    "1|^fail +gpio\.chip +no GPIO chip covers line\(s\) 132, .*, 139; gpiochip0 says base 100 and ngpio 9223372036854775807, which no GPIO chip has$||bind_text 100 /sys/class/gpio/gpiochip0/base; bind_text 9223372036854775807 /sys/class/gpio/gpiochip0/ngpio|umount /sys/class/gpio/gpiochip0/base /sys/class/gpio/gpiochip0/ngpio"
    "1|^fail +input\.event1 +/dev/input/event1 cannot be opened for reading by uid 0: Too many levels of symbolic links$||event1_loop|umount /dev/input"
    "1|^ +fix: /dev/input/event1 must be the encoder driver's event device||event1_loop|umount /dev/input"
  )
  for row in "${cases[@]}"; do
    IFS='|' read -r status pattern arguments break repair <<<"$row"
    eval "$break"
    # shellcheck disable=SC2086  # the arguments are words
    doctor "$status" "$pattern" $arguments
    eval "$repair"
  done
  # The sparse 4 GiB module again: doctor reads its header and the sections it needs, never
  # the whole file.
  make_module /etc/rotary_encoder.ko --at 0xffff0000 --vermagic "$release SMP"
  peak=$(python3 -c '
import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "${kitctl[@]}" --libdir "$libdir" doctor)
  if [[ $peak =~ ^[0-9]+$ ]] && ((peak < 128 * 1024)); then pass; else
    fail "doctor took $peak KiB for a sparse 4 GiB module"
  fi
  cp "$work/rotary_encoder.ko" /etc/

  # Without --libdir, doctor searches where the loader would for kitctl: here, from the build
  # tree, the library folders kitctl records (its RUNPATH) come first.
  libdir='' doctor 0 '^ok +kit\.libframecheck\.so +/.+/crc/libframecheck\.so \('
  # A copy of kitctl elsewhere has none: LD_LIBRARY_PATH, /etc/ld.so.conf's folders, then the
  # system's. Include lines without a path, as ldconfig reads them: nothing to include.
  mkdir "$work/bin"
  cp "${kitctl[-1]}" "$work/bin/kitctl"
  saved_kitctl=("${kitctl[@]}")
  kitctl=(env -u LD_LIBRARY_PATH "${kitctl[@]:0:${#kitctl[@]}-1}" "$work/bin/kitctl")
  cp /etc/ld.so.conf "$work/ld.so.conf" 2>/dev/null
  printf 'include\ninclude \t # nothing\n/nonexistent/lib\ninclude' >/etc/ld.so.conf
  # Under the build's emulator LD_LIBRARY_PATH is the emulator's own (the cross loader's C
  # library), and the copy's recorded folders are not known to be missing yet: both may lead.
  leading=''
  ((${#saved_kitctl[@]} > 1)) && leading='([^:]+:)*'
  # Where the kit's development package for kitctl's machine is installed, the system's own
  # multiarch folder holds libtarnel.so, and that is the one the loader would take.
  triplet=x86_64-linux-gnu
  $emulated && triplet=arm-linux-gnueabihf
  installed=''
  for dir in /lib/$triplet /usr/lib/$triplet; do
    [[ -e $dir/libtarnel.so ]] && { installed=$dir/libtarnel.so; break; }
  done
  if [[ -n $installed ]]; then
    libdir='' doctor 0 "^ok +kit\\.libtarnel\\.so +$installed \\("
  else
    libdir='' doctor 1 "^fail +kit\\.libtarnel\\.so +libtarnel\\.so not found in $leading/nonexistent/lib(:[^:]+)*:/lib:/usr/lib\$"
  fi
  kitctl=("${saved_kitctl[@]}")

  # Text that would forge lines: control bytes are escaped in the table; the JSON keeps valid
  # UTF-8 as it is and writes any other byte as \udcXX.
  python3 -c 'import time
open("/proc/self/comm", "wb").write(b"a\x1b[2J\\\nok \xff\xc3\xa9")
time.sleep(60)' </dev/ttyS1 &
  holder=$!
  for _ in {1..100}; do grep -q 'ok ' /proc/$holder/comm && break; sleep 0.1; done
  doctor 0 '^warn +serial\.users +/dev/ttyS1 is held open by [0-9]+ \(a\\x1b\[2J\\\\\\x0aok \\xffé\)$'
  "${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor --json >"$work/forged.json"
  if python3 - "$work/forged.json" <<'PYTHON'; then pass; else fail "JSON of a forged name"; fi
import json, sys
raw = open(sys.argv[1], "rb").read()
assert b"\xc3\xa9" in raw and b"\\u00c3" not in raw, "valid UTF-8 is not kept as it is"
document = json.loads(raw.decode("utf-8"))
detail = next(c["detail"] for c in document["checks"] if c["check"] == "serial.users")
assert detail.encode("utf-8", "surrogateescape").endswith(b" (a\x1b[2J\\\nok \xff\xc3\xa9)"), detail
PYTHON
  kill $holder
  wait
  make_module /etc/gpio_keys.ko --vermagic $'0.0\e]0;x\a SMP'
  doctor 1 '^fail +module\.gpio_keys +/etc/gpio_keys\.ko was built for kernel 0\.0\\x1b\]0;x\\x07, this one is '
  # Unicode format characters that would reorder or hide what follows (a right-to-left
  # override, a line separator, a zero width space, a tag) are escaped; other text is not.
  # (U+202E, U+2028, U+200B and U+E0041 in UTF-8, whatever the locale)
  make_module /etc/gpio_keys.ko --vermagic "$(printf '0.0\342\200\256gnp.\342\200\250x\342\200\213\363\240\201\201é SMP')"
  doctor 1 '^fail +module\.gpio_keys +/etc/gpio_keys\.ko was built for kernel 0\.0\\u202egnp\.\\u2028x\\u200b\\U000e0041é, this one is '
  "${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor --json >"$work/format.json"
  if python3 - "$work/format.json" <<'PYTHON'; then pass; else fail "JSON of format characters"; fi
import json, sys
raw = open(sys.argv[1], "rb").read()
for hidden in ("\u202e", "\u2028", "\u200b", "\U000e0041"):
    assert hidden.encode() not in raw, hidden + " is written as it is"
assert b"\\u202egnp.\\u2028x\\u200b\\udb40\\udc41\xc3\xa9" in raw, "not escaped as \\uXXXX"
document = json.loads(raw.decode("utf-8"))
detail = next(c["detail"] for c in document["checks"] if c["check"] == "module.gpio_keys")
assert "0.0\u202egnp.\u2028x\u200b\U000e0041\u00e9," in detail, detail
PYTHON
  cp "$work/gpio_keys.ko" /etc/

  all_ok   # every repair undid its break

  # A library of another machine: a copy of the kit whose libframecheck.so claims another
  # e_machine (ARM becomes x86-64, anything else ARM).
  mkdir "$work/foreign"
  for name in tarnel tarnel_factory treedigest framecheck; do
    (IFS=:; for dir in $libdir; do [[ -e $dir/lib$name.so ]] && cp "$dir/lib$name.so" "$work/foreign/" && break; done)
  done
  python3 -c '
import sys
path = sys.argv[1]
image = bytearray(open(path, "rb").read())
image[18:20] = (62 if int.from_bytes(image[18:20], "little") == 40 else 40).to_bytes(2, "little")
open(path, "wb").write(image)' "$work/foreign/libframecheck.so"
  libdir=$work/foreign doctor 1 '^fail +kit\.libframecheck\.so +.*/foreign/libframecheck\.so is built for .+ \(ELF(32|64)\), not for this machine$'
  libdir=$work/foreign doctor 1 '^ok +kit\.libtarnel\.so +.*/foreign/libtarnel\.so'
  # A PC with the kit built for two machines: the other machine's copies come first, in
  # --libdir and in the loader's folders alike, and are passed over as the loader passes them.
  mkdir -p "$work/two/other" "$work/two/own"
  for name in tarnel tarnel_factory treedigest framecheck; do
    (IFS=:; for dir in $libdir; do [[ -e $dir/lib$name.so ]] && cp "$dir/lib$name.so" "$work/two/own/" && break; done)
    python3 -c '
import sys
image = bytearray(open(sys.argv[1], "rb").read())
image[18:20] = (62 if int.from_bytes(image[18:20], "little") == 40 else 40).to_bytes(2, "little")
open(sys.argv[2], "wb").write(image)' "$work/two/own/lib$name.so" "$work/two/other/lib$name.so"
  done
  libdir=$work/two/other:$work/two/own all_ok
  libdir=$work/two/other:$work/two/own doctor 0 '^ok +kit\.libtarnel_factory\.so +.*/two/own/libtarnel_factory\.so \(.+\); passed over, as the loader does, the copy for another machine: .*/two/other/libtarnel_factory\.so$'
  libdir=$work/two/other doctor 1 '^ +fix: install the kit.s build for this machine \(.+\) and name its directory with --libdir; the .+ build belongs on a board of that machine$'
  if out=$("${kitctl[@]}" --libdir "$work/two/other:$work/two/own" crc 31 32 33 34 35 36 37 38 39 2>&1) && [[ $out == 0xD64E ]]
  then pass; else fail "kitctl did not load the copy for this machine: $out"; fi
  if out=$("${kitctl[@]}" --libdir "$work/two/other" crc 31 2>&1); [[ $? == 1 && $out == "kitctl: libframecheck.so: none for this machine in $work/two/other ($work/two/other/libframecheck.so is built for another)" ]]
  then pass; else fail "kitctl with only the other machine's copy: $out"; fi
  saved_kitctl=("${kitctl[@]}")
  kitctl=(env -u LD_LIBRARY_PATH "${kitctl[@]:0:${#kitctl[@]}-1}" "$work/bin/kitctl")
  printf '%s\n' "$work/two/other" "$work/two/own" >/etc/ld.so.conf
  libdir='' all_ok
  libdir='' doctor 0 '^ok +kit\.libtreedigest\.so +.*/two/own/libtreedigest\.so \(.+\); passed over, as the loader does, the copy for another machine: .*/two/other/libtreedigest\.so$'
  kitctl=("${saved_kitctl[@]}")
  if [[ -e $work/ld.so.conf ]]; then cp "$work/ld.so.conf" /etc/; else rm /etc/ld.so.conf; fi
  # Another user may not read the input devices (root's, 0660), and cannot look at root's
  # processes when asked who holds the serial line (opened to all for the while).
  saved_kitctl=("${kitctl[@]}")
  kitctl=(setpriv --reuid=65534 --regid=65534 --clear-groups "${saved_kitctl[@]}")
  doctor 1 '^fail +input\.event1 +/dev/input/event1 cannot be opened for reading by uid 65534: Permission denied$'
  doctor 1 '^fail +serial\.ttyS1 +/dev/ttyS1 cannot be opened for reading and writing: Permission denied$'
  mode=$(stat -L -c %a /dev/ttyS1)
  chmod 666 /dev/ttyS1
  doctor 1 '^warn +serial\.users +no process visible to uid 65534 holds /dev/ttyS1 open; [0-9]+ processes of other users could not be looked at$'
  chmod "$mode" /dev/ttyS1
  kitctl=("${saved_kitctl[@]}")
  libdir=/nonexistent doctor 1 '^fail +kit\.libtarnel\.so +libtarnel\.so not found in /nonexistent$'
  # ---- no board at all: one line, how to reach one, status 77 ----------------------------------
  mount -t tmpfs none /sys
  doctor 77 '^kitctl: doctor: this machine is no tarnel board \(no /sys/class/pwm/pwmchip0, no GPIO chip for lines 132 to 139, no /sys/class/disp/disp/attr/lcdbl\); run it on the board, or on the simulated one \(boardsim -- kitctl doctor, as root\) or the emulated one \(build/armhf/kernelboard/kernelboard -- build/armhf/tools/kitctl/kitctl doctor, in the kit.s source tree\)$'
  if out=$("${guard[@]}" "${kitctl[@]}" --libdir "$libdir" doctor --board vosken --json 2>/dev/null); [[ $? == 77 && -z $out ]]
  then pass; else fail "doctor --json off the board printed: $out"; fi
  # One of the board's devices is enough to check the rest.
  mkdir -p /sys/class/pwm/pwmchip0
  doctor 1 '^fail +gpio\.class +/sys/class/gpio \(with its export file\) does not exist$'
  umount /sys
  # ---- usage ---------------------------------------------------------------------------------
  doctor 2 "^kitctl: doctor: unknown board 'rover' \(tarnel or vosken\)$" --board rover
  doctor 2 "^kitctl: option '--board' needs a value$" --board
  doctor 2 "^kitctl: doctor: unexpected argument 'now'$" now
  doctor 2 "^kitctl: unknown option '--verbose'$" --verbose
  doctor 0 '^Usage: kitctl doctor \[--board tarnel\|vosken\] \[--json\]$' --help
  ;;
*)
  fail "unknown board '$board'"
  ;;
esac

finish
