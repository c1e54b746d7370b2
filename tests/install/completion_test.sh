#!/bin/bash
# The bash completion completes zarvel's options, and after them the DOS
# command and its arguments as that command's own completion does.
# Usage: completion_test.sh COMPLETION_FILE [COMMANDS_SOURCE]
set -u
system=/usr/share/bash-completion/bash_completion
if [ ! -r "$system" ]; then
  echo "bash-completion is not installed"
  exit 77
fi
# shellcheck disable=SC1090
. "$system"
# shellcheck disable=SC1090
. "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/subdir" "$dir/tools" "$dir/tools/Bin"
: >"$dir/settings.txt"
: >"$dir/bcat.com"
: >"$dir/BUILD.BAT"
: >"$dir/tools/Bin/masm.exe"
: >"$dir/tools/Bin/readme.txt"
printf 'DOS_DRIVE_D=%s\r\nDOS_PATH=C:\\SUBDIR;D:\\BIN\r\n' "$dir/tools" >"$dir/dos.txt"
cd "$dir" || exit 1

failed=0
# completions LINE: COMPREPLY for LINE, the cursor at its end.
completions() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _zarvel zarvel "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
}
# complete_has LINE EXPECTED: the completions of LINE include EXPECTED.
complete_has() {
  local line=$1 expected=$2 c
  completions "$line"
  for c in "${COMPREPLY[@]}"; do [[ $c == "$expected" ]] && return 0; done
  echo "'$line': no '$expected' in: ${COMPREPLY[*]}"
  failed=1
}
complete_has "zarvel -" "-v"
complete_has "zarvel --he" "--help"
complete_has "zarvel -ssett" "-ssettings.txt"
complete_has "zarvel -tsub" "-tsubdir"
complete_has "zarvel -v ech" "echo"
complete_has "zarvel CD" "cd"
complete_has "zarvel bca" "bcat.com"
complete_has "zarvel bu" "BUILD.BAT"
complete_has "zarvel -sdos.txt mas" "masm.exe"
complete_has "zarvel sub" "subdir"
# complete_lacks LINE WORD: WORD is no completion of LINE.
complete_lacks() {
  local line=$1 word=$2 c
  completions "$line"
  for c in "${COMPREPLY[@]}"; do
    if [[ $c == "$word" ]]; then
      echo "'$line': '$word' is offered"
      failed=1
    fi
  done
}
complete_lacks "zarvel th" "then"
complete_lacks "zarvel -sdos.txt rea" "readme.txt"
complete_lacks "zarvel ma" "masm.exe"
# The internal commands are the processor's own.
if [ -n "${2-}" ]; then
  ours=$(grep -o '^    {"[A-Z]*"' "$2" | tr -dc 'A-Z\n' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  listed=$(printf '%s\n' $_zarvel_internal | sort | tr '\n' ' ')
  if [ "$ours" != "$listed" ]; then
    echo "internal commands: processor has '$ours', completion '$listed'"
    failed=1
  fi
fi
complete_has "zarvel -v ls --al" "--all"
complete_has "zarvel build.bat sett" "settings.txt"
exit $failed
