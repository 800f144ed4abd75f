#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs an apt command against one Debian suite of this machine's own mirror, with package
# lists of its own in APT_DIR: this machine's lists, cache and lock stay untouched.
#   suite-apt.sh APT_DIR SUITE update                     fetch the suite's package lists
#   suite-apt.sh APT_DIR SUITE apt-get|apt-cache ARGS...  use them
# The mirror (and its keyring) is the one this machine's apt sources name for its own
# release.
set -euo pipefail
dir=$1 suite=$2
shift 2

# The URI and keyring of the entry for this machine's release, as "URI KEYRING" (KEYRING may
# be empty): deb822 stanzas in sources.list.d first, then one-line entries.
machine_mirror() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [[ -n $codename ]] || return 1
  shopt -s nullglob
  local stanzas=(/etc/apt/sources.list.d/*.sources)
  ((${#stanzas[@]})) && awk -v codename="$codename" '
    function flush() {
      if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " codename " ") && uri != "")
        { print uri, keyring; found = 1; exit }
      types = suites = uri = keyring = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]*#/ { next }
    tolower($1) == "types:" { $1 = ""; types = substr($0, 2) }
    tolower($1) == "suites:" { $1 = ""; suites = substr($0, 2) }
    tolower($1) == "uris:" { uri = $2 }
    tolower($1) == "signed-by:" && $2 ~ /^\// { keyring = $2 }
    END { if (!found) flush() }' "${stanzas[@]}" | head -n1 | grep . && return 0
  local lists=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list)
  for list in "${lists[@]}"; do
    [[ -f $list ]] || continue
    awk -v codename="$codename" '
      $1 != "deb" { next }
      {
        keyring = ""; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { keyring = $i; sub(/^\[?signed-by=/, "", keyring); sub(/\]$/, "", keyring) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == codename) { print $i, keyring; exit }
      }' "$list" | grep . && return 0
  done
  return 1
}

mkdir -p "$dir"/{lists/partial,cache/archives/partial,parts}
options=(
  -o "Dir::Etc::SourceList=$dir/sources.list" -o "Dir::Etc::SourceParts=$dir/parts"
  -o "Dir::Etc::Preferences=$dir/preferences" -o "Dir::Etc::PreferencesParts=$dir/parts"
  -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache" -o "Dir::State::status=$dir/status"
  -o "APT::Architectures::=$(dpkg --print-architecture)" -o "APT::Architectures::=armhf"
  -o "Acquire::Languages=none" -o "APT::Sandbox::User=$(id -un)"
)

# Kernels of one suite may be fetched side by side: one updates the lists while none reads.
exec 9>"$dir/lock"
if [[ $1 == update ]]; then
  flock 9
  read -r uri keyring < <(machine_mirror) ||
    { echo "no entry for this machine's Debian release in /etc/apt/sources.list(.d)" >&2; exit 1; }
  echo "deb ${keyring:+[signed-by=$keyring] }$uri $suite main" >"$dir/sources.list"
  : >"$dir/status"
  apt-get -q "${options[@]}" update >"$dir/update.log" 2>&1 ||
    { cat "$dir/update.log" >&2; exit 1; }
  # apt reports an index it could not fetch as a warning only.
  if grep -q '^[WE]: Failed to fetch' "$dir/update.log"; then
    cat "$dir/update.log" >&2
    exit 1
  fi
  exit 0
fi
flock -s 9
[[ -f $dir/sources.list ]] || { echo "no package lists of $suite in $dir: update first" >&2; exit 1; }
command=$1
shift
exec "$command" "${options[@]}" "$@"
