# SPDX-License-Identifier: MIT
# What the evemu tests of both boards (boardsim/tests/evemu_test.sh and
# kernelboard/tests/evemu_test.sh) expect of their session, written by hand: KEY_UP, an encoder
# step forward, KEY_LEFT, KEY_END pressed and released, an encoder step back. Sourced after
# testsupport/harness.sh.

# session_keys NAME: the keys' recording as evemu_read.py reads it, times left out, for the
# keys' device named NAME.
session_keys() {
  echo "name $1
bits 01:0067 01:0068 01:0069 01:006a 01:006b"
  for key in 0067 0069 006b; do
    for value in 1 0; do printf '0001 %s %s\n0000 0000 0\n' "$key" "$value"; done
  done
}

# session_encoder NAME: the encoder's recording likewise, for its device named NAME.
session_encoder() {
  echo "name $1
bits 02:0000
0002 0000 1
0000 0000 0
0002 0000 -1
0000 0000 0"
}

# The key values kitctl keys reads of the session.
session_values='3 key 103 released
1 encoder +1
7 key 105 released
11 key 107 released
2 encoder -1'

# session_watched: what watch prints of the keys' records (times left out) when the keys'
# recording is fed.
session_watched() {
  for key in '103 (KEY_UP)' '105 (KEY_LEFT)' '107 (KEY_END)'; do
    for value in 1 0; do
      echo "type 1 (EV_KEY), code $key, value $value"
      echo "type 0 (EV_SYN), code 0 (SYN_REPORT), value 0"
    done
  done
}
