# SPDX-License-Identifier: MIT
# Named emulated boards, for the runner and for `kernelboard feed|watch|env|dump|reset|exec --board`
# (sourced by both). A running board holds a lock on its entry, a file naming the board's run
# folder, in a folder of its owner's alone; an entry whose lock can be taken names no board.
#
# Every folder on the way to the registry belongs to this user or to root and no one else
# may write to it: the registry is then reached by path without a race, and no other user
# can swap it for a link (root's clean-up would remove what the link names) or squat it
# beforehand. Root keeps its registry under /run, whatever XDG_RUNTIME_DIR it inherited.

# trusted_path PATH: PATH and each folder above it are this user's or root's, none is
# writable by anyone else, and none is a link.
trusted_path() {
  local path=$1 owner mode type
  while [[ $path == ?*/ ]]; do path=${path%/}; done
  while :; do
    read -r owner mode type < <(stat -c '%u %a %F' -- "$path" 2>/dev/null) || return 1
    [[ $type == directory && ! -L $path ]] || return 1
    [[ $owner == 0 || $owner == "$EUID" ]] || return 1
    # Group or others may not write, but for root's sticky /tmp-like folders (1777 and the
    # like), where nobody may rename what is not theirs.
    if ((8#$mode & 8#022)); then
      ((8#$mode & 8#1000)) && [[ $owner == 0 ]] || return 1
    fi
    [[ $path == / ]] && return 0
    path=${path%/*}
    path=${path:-/}
  done
}

# The folder that holds this user's registry folder: root's /run; else XDG_RUNTIME_DIR, or
# the systemd runtime folder, or the home folder's cache, the first of them that is safe.
registry_parent() {
  local candidate
  if ((EUID == 0)); then
    printf '/run'
    return
  fi
  for candidate in "${XDG_RUNTIME_DIR:-}" "/run/user/$EUID" "${HOME:-}/.cache"; do
    [[ $candidate == /* ]] || continue
    # The registry folder itself must be this user's: a parent others share (a sticky
    # /tmp) would let them take the name first.
    [[ $(stat -c %u -- "$candidate" 2>/dev/null) == "$EUID" ]] || continue
    trusted_path "$candidate" && { printf '%s' "$candidate"; return; }
  done
  return 1
}

registry_dir() {
  local parent
  parent=$(registry_parent) || return 1
  printf '%s/kernelboard-boards-%s' "$parent" "$EUID"
}

valid_board_name() {
  [[ $1 =~ ^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$ ]]
}

# Opens the registry folder, making it if needed; refuses one that is not this user's alone.
open_registry() {
  local dir
  if ! dir=$(registry_dir); then
    echo "kernelboard: no folder of this user's alone for the board registry" \
      "(XDG_RUNTIME_DIR, /run/user/$EUID or ~/.cache)" >&2
    return 1
  fi
  mkdir -m 0700 "$dir" 2>/dev/null
  if [[ -L $dir || ! -d $dir || ! -O $dir ]]; then
    echo "kernelboard: $dir: not a folder of this user's" >&2
    return 1
  fi
  chmod 0700 "$dir" || return 1
  printf '%s' "$dir"
}

# same_file FD PATH: the open descriptor FD is the file PATH names now.
same_file() {
  [[ $(stat -L -c '%d:%i' "/dev/fd/$1" 2>/dev/null) == $(stat -c '%d:%i' -- "$2" 2>/dev/null) ]]
}

# claim_board NAME RUN_FOLDER: sets board_entry and board_lock (the locked descriptor), or
# says why not and fails.
claim_board() {
  local dir attempt
  dir=$(open_registry) || return 1
  board_entry=$dir/$1
  # A board that is just ending may remove the entry between our open and our lock: the
  # locked file would then be one nobody finds, so open it again.
  for attempt in 1 2 3; do
    [[ ! -L $board_entry ]] || break
    exec {board_lock}<>"$board_entry" || break
    if ! flock -n "$board_lock"; then
      echo "kernelboard: $1: a board of that name is already running" >&2
      exec {board_lock}>&-
      board_entry=''
      return 1
    fi
    if same_file "$board_lock" "$board_entry"; then
      chmod 0600 "$board_entry" && printf '%s\n' "$2" >"/dev/fd/$board_lock" && return 0
      break
    fi
    exec {board_lock}>&-
  done
  echo "kernelboard: $board_entry: cannot be claimed" >&2
  board_entry=''
  return 1
}

release_board() {
  [[ -n ${board_entry:-} ]] || return 0
  # Only the entry this board locked: a later board of the same name may own the path now.
  same_file "$board_lock" "$board_entry" && rm -f -- "$board_entry"
  exec {board_lock}>&-
  board_entry=''
}

# board_run_folder NAME: prints the run folder of the running board NAME, or fails.
board_run_folder() {
  local dir entry lock folder
  dir=$(registry_dir) || return 1
  entry=$dir/$1
  [[ -d $dir && -O $dir && ! -L $dir && -f $entry && ! -L $entry ]] || return 1
  exec {lock}<"$entry" || return 1
  if flock -n -s "$lock"; then
    exec {lock}<&-
    return 1
  fi
  folder=$(<"/dev/fd/$lock")
  exec {lock}<&-
  [[ -n $folder && -d $folder && -O $folder && ! -L $folder ]] || return 1
  printf '%s' "$folder"
}

# Run folders (${TMPDIR:-/tmp}/kernelboard.XXXXXX) hold a lock for as long as their board
# runs; hold_run_folder FOLDER takes it. The lock file gets its name only once locked, so a
# folder being set up is never taken for a stale one.
hold_run_folder() {
  exec {run_lock}>"$1/.lock.new" && flock -n "$run_lock" && mv -- "$1/.lock.new" "$1/.lock"
}

# Removes this user's run folders whose board has gone without cleaning up (killed by
# SIGKILL): their lock can be taken.
remove_stale_run_folders() {
  local folder lock
  for folder in "${TMPDIR:-/tmp}"/kernelboard.??????; do
    [[ -d $folder && ! -L $folder && -O $folder && -f $folder/.lock && ! -L $folder/.lock ]] ||
      continue
    exec {lock}<"$folder/.lock" || continue
    flock -n "$lock" && rm -rf -- "$folder"
    exec {lock}<&-
  done
}
