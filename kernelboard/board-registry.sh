# SPDX-License-Identifier: MIT
# Named emulated boards, for the runner and for `kernelboard feed|dump|reset|exec --board`
# (sourced by both). A running board holds a lock on its entry, a file naming the board's run
# folder, in a folder of its owner's alone; an entry whose lock can be taken names no board.

registry_dir() {
  printf '%s/kernelboard-boards-%s' "${XDG_RUNTIME_DIR:-/tmp}" "$(id -u)"
}

valid_board_name() {
  [[ $1 =~ ^[A-Za-z0-9_-][A-Za-z0-9._-]{0,63}$ ]]
}

# Opens the registry folder, making it if needed; refuses one that is not this user's alone.
open_registry() {
  local dir
  dir=$(registry_dir)
  mkdir -m 0700 "$dir" 2>/dev/null
  if [[ -L $dir || ! -d $dir || ! -O $dir ]]; then
    echo "kernelboard: $dir: not a folder of this user's" >&2
    return 1
  fi
  chmod 0700 "$dir" || return 1
  printf '%s' "$dir"
}

# claim_board NAME RUN_FOLDER: sets board_entry and board_lock (the locked descriptor), or
# says why not and fails.
claim_board() {
  local dir
  dir=$(open_registry) || return 1
  board_entry=$dir/$1
  exec {board_lock}<>"$board_entry" || return 1
  if ! flock -n "$board_lock"; then
    echo "kernelboard: $1: a board of that name is already running" >&2
    exec {board_lock}>&-
    board_entry=''
    return 1
  fi
  chmod 0600 "$board_entry" && printf '%s\n' "$2" >"$board_entry"
}

release_board() {
  [[ -n ${board_entry:-} ]] || return 0
  rm -f "$board_entry"
  exec {board_lock}>&-
  board_entry=''
}

# board_run_folder NAME: prints the run folder of the running board NAME, or fails.
board_run_folder() {
  local dir entry lock folder
  dir=$(registry_dir)
  entry=$dir/$1
  [[ -d $dir && -O $dir && -f $entry && ! -L $entry ]] || return 1
  exec {lock}<"$entry" || return 1
  if flock -n -s "$lock"; then
    exec {lock}<&-
    return 1
  fi
  exec {lock}<&-
  folder=$(<"$entry")
  [[ -n $folder && -d $folder && -O $folder ]] || return 1
  printf '%s' "$folder"
}

# board_running NAME: the board still holds its entry's lock.
board_running() {
  local entry lock
  entry=$(registry_dir)/$1
  [[ -f $entry ]] || return 1
  exec {lock}<"$entry" || return 1
  if flock -n -s "$lock"; then
    exec {lock}<&-
    return 1
  fi
  exec {lock}<&-
}
