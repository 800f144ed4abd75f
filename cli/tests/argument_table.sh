#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs a tool's table of command lines and checks each outcome: the exit status, the first line
# on standard error and the first on standard output. A usage error must be exactly two lines,
# the problem and the pointer to --help, never the whole help.
#   argument_table.sh TABLE VERSION [EMULATOR...] TOOL
# TABLE is a bash file of `outcome STATUS STDERR STDOUT ARGS...` lines; STDERR and STDOUT are
# glob patterns for the first line ('' for none, '*' for any). Its `full STDERR ARGS...` lines
# run the tool with standard output on /dev/full: what it writes there is lost, so it must exit
# 1 and say so. It may use $version and $tool.
set -u
table=$1 version=$2
shift 2
command=("$@")
tool=$(basename "${command[-1]}")

outcome() {
  local status=$1 err_pattern=$2 out_pattern=$3 actual out err
  shift 3
  local -a args=("$@")
  out=$("${command[@]}" "${args[@]}" 2>"$work/stderr")
  actual=$?
  err=$(<"$work/stderr")
  local problem=
  if [[ $actual != "$status" ]]; then
    problem="exited $actual, not $status"
  elif [[ ${err%%$'\n'*} != $err_pattern ]]; then
    problem="standard error starts '${err%%$'\n'*}', not '$err_pattern'"
  elif [[ ${out%%$'\n'*} != $out_pattern ]]; then
    problem="standard output starts '${out%%$'\n'*}', not '$out_pattern'"
  elif [[ $status == 2 && $err != *$'\n'"Try '$tool --help'." ]]; then
    problem="a usage error is not followed by exactly one line \"Try '$tool --help'.\""
  elif [[ $status == 2 && $(wc -l <"$work/stderr") != 2 ]]; then
    problem="a usage error printed $(wc -l <"$work/stderr") lines on standard error, not 2"
  fi
  if [[ -n $problem ]]; then
    fail "$tool ${args[*]:0:6}: ${problem:0:300}"
  else
    pass
  fi
}

full() {
  local err_pattern=$1 actual err
  shift
  local -a args=("$@")
  "${command[@]}" "${args[@]}" >/dev/full 2>"$work/stderr"
  actual=$?
  err=$(<"$work/stderr")
  if [[ $actual == 1 && ${err%%$'\n'*} == $err_pattern ]]; then
    pass
  else
    fail "$tool ${args[*]:0:6} >/dev/full: exited $actual (not 1), standard error '${err:0:300}'"
  fi
}

source "${BASH_SOURCE%/*}/../../testsupport/harness.sh"
# A string far beyond any name or number the tools take.
long=$(printf 'x%.0s' {1..5000})
# shellcheck source=/dev/null
source "$table"
((passed > 0)) || fail "$tool: the table ran no command line"
finish
