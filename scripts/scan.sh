#!/usr/bin/env bash
# The settings scan of the README ("Choosing the settings"): runs the program once per cell of a grid of
# gamma, power, -divZero value and level count, each cell in a folder of its own under scan/ of the
# working directory, lists the cells that gave a minus log evidence, lowest first, and says what to
# scan next (scan_advice.awk). A cell run before with the same program, files and command line is kept.
set -u
unset CDPATH  # a cd that looks elsewhere, and prints where it went, would misplace the cells
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prog=$(dirname "$here")/build/release/src/VorlaneRegMotion
gammas="1e-3 3e-3 1e-2 3e-2"
powers="2/3 1 3/2 2"
divzeros="false true"
levels=""
jobs=$(nproc 2> /dev/null || echo 1)
list=""
tab=$'\t'
opts=()

usage() {
  cat << EOF
usage: bash scripts/scan.sh -inPath <list file> [-prog <program>] [-gammas "<values>"] [-powers "<values>"]
         [-divzeros "<values>"] [-levels "<values>"] [-jobs <n>] [option value]...
Runs the program once per cell of the grid in scan/<cell>/ of the working directory and lists the
cells by their minus log evidence, best first; every other argument goes to every cell. Defaults:
  -prog $prog -jobs $jobs (the machine's cores)
  -gammas "$gammas" -powers "$powers" -divzeros "$divzeros"
  -levels: the level rule's count for the largest displacement of a quick Horn & Schunck run, and one
           more where it pads the window alike (at most 7)
EOF
}

refuse() {  # a command line the scan does not run: nothing is run or written
  printf 'scan.sh: %s (bash scripts/scan.sh -h: the usage)\n' "$1" >&2
  exit 2
}

isnum() { [[ $1 =~ ^[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?$ ]]; }
isvalue() {  # a number, or a ratio a/b of numbers with b not zero
  isnum "$1" || { [[ $1 == */* ]] && isnum "${1%%/*}" && isnum "${1#*/}" && [[ ${1#*/} =~ ^[^eE]*[1-9] ]]; }
}

for a in "$@"; do case $a in -h | -help | --help) usage; exit 0 ;; esac; done
declare -A given=()
while (($#)); do
  case $1 in
    -inPath | -prog | -gammas | -powers | -divzeros | -levels | -jobs)
      (($# >= 2)) || refuse "$1 needs a value"
      [[ -v given[$1] ]] && refuse "$1 is given twice"
      given[$1]=1
      case $1 in
        -inPath) list=$2 ;; -prog) prog=$2 ;; -gammas) gammas=$2 ;; -powers) powers=$2 ;;
        -divzeros) divzeros=$2 ;; -levels) levels=$2 ;; -jobs) jobs=$2 ;;
      esac
      shift 2 ;;
    -gamma | -power) refuse "$1 is scanned: give its values with $1s" ;;
    -divZero) refuse "-divZero is scanned: give its values with -divzeros" ;;
    -multiresol) refuse "-multiresol is scanned: give its values with -levels" ;;
    *) opts+=("$1"); shift ;;
  esac
done

# The grid, each value checked before anything runs: no value reaches a command line unchecked.
read -r -d '' -a G <<< "$gammas"; read -r -d '' -a P <<< "$powers"
read -r -d '' -a Z <<< "$divzeros"; read -r -d '' -a N <<< "$levels"
for v in "${G[@]}"; do isvalue "$v" || refuse "-gammas value '$v' is not a number or a ratio a/b"; done
for v in "${P[@]}"; do isvalue "$v" || refuse "-powers value '$v' is not a number or a ratio a/b"; done
for v in "${Z[@]}"; do
  [[ ${v,,} =~ ^(false|off|no|0|true|on|yes|1)$ ]] ||
    refuse "-divzeros value '$v' is not false, off, no, 0, true, on, yes or 1"
done
for v in "${N[@]}"; do [[ $v =~ ^[1-7]$ ]] || refuse "-levels value '$v' is not a level count from 1 to 7"; done
[[ $jobs =~ ^[1-9][0-9]{0,5}$ ]] || refuse "-jobs value '$jobs' is not a positive integer"
if ((${#G[@]} == 0 || ${#P[@]} == 0 || ${#Z[@]} == 0)) || [[ -n ${given[-levels]-} && ${#N[@]} == 0 ]]; then
  refuse "the grid has no cell: -gammas, -powers, -divzeros and -levels each need a value"
fi
[[ -n $list ]] || refuse "no list file: give it with -inPath"
[[ $list == /* ]] || list=$PWD/$list
[[ -f $list || -p $list || -c $list ]] && mapfile -t L < "$list" 2> /dev/null ||
  refuse "the list file $list cannot be read"
((${#L[@]} >= 3)) || refuse "the list file $list has fewer than three lines (image 1, image 2, the output)"
[[ $prog == */* ]] || prog=$(type -P -- "$prog" || echo "./$prog")
[[ $prog == /* ]] || prog=$PWD/$prog
[[ -f $prog && -x $prog ]] ||
  refuse "the program $prog is not there or not executable: build it (bash scripts/build.sh build/release)\
 or give -prog"

# One scan at a time in a working directory: the lock is held until this scan and its cells end.
reason=$({ mkdir -p scan && : >> scan/lock; } 2>&1) || {
  printf 'scan.sh: scan/ cannot be written (%s): nothing is run\n' "${reason##*: }" >&2
  exit 1
}
exec 9>> scan/lock
flock -n 9 || {
  echo "scan.sh: another scan runs in $PWD/scan/ (it holds scan/lock): this one runs nothing;" \
    "start it again once that one ends" >&2
  exit 1
}

# What a kept cell must have run: the program's bytes and those of every file the list names.
sum() {  # of a regular file's bytes (a device or a pipe is named as such)
  [[ -f $1 ]] || { echo "not a regular file"; return; }
  sha256sum < "$1" 2> /dev/null | cut -c 1-64
}
keyHead="program $(sum "$prog")"
for k in 0 1 3 4; do  # the list's lines, their relative paths made absolute (the output line set per cell)
  line=${L[k]-}
  [[ $line == '' || $line == $'\r' || $line == /* ]] || L[k]=$PWD/$line
  file=${L[k]-}
  file=${file%$'\r'}
  [[ -z $file ]] || keyHead+=$'\n'"file $file $(sum "$file")"
done
keyTail=$(printf 'option %q\n' "${opts[@]}")

# Runs one cell in folder $1 (made anew, holding its list) with values $2..$5; its exit status in `status`.
# The program does not get the lock's descriptor: only the scan holds the lock.
runCell() {
  cd "$1" && { "$prog" -inPath list -gamma "$2" -power "$3" -divZero "$4" -multiresol "$5" "${opts[@]}" \
    > log 2>&1 9>&-
    echo $? > status; }
}
remake() {  # empties folder $1 and writes its list and key $2, or names it and says why not
  local err
  err=$({ rm -rf -- "$1" && mkdir -- "$1" && printf '%s\n' "${L[@]}" > "$1/list" &&
    printf '%s\n' "$2" > "$1/key"; } 2>&1) && return
  err=${err##*$'\n'}
  printf '%s/: cannot be made anew (%s): not run\n' "$1" "${err##*: }" >&2
  return 1
}

# Without -levels: the level rule's count (at least 1 + log2 of the largest displacement) for the 99th
# percentile of the displacement length of a quick Horn & Schunck run, without a 16-pixel border (the
# largest value is an outlier at the border or where the images have no texture), and one more.
if [[ -z ${given[-levels]-} ]]; then
  L[2]=$PWD/scan/quick/
  remake scan/quick "quick" || exit 1
  (cd scan/quick && "$prog" -inPath list -HS true -alpha 100 -multiresol 4 "${opts[@]}" > log 2>&1) || {
    echo "scan.sh: the quick Horn & Schunck run for the level count failed (see scan/quick/log): give -levels" >&2
    exit 1
  }
  size=$(sed -n 's/^image size before \([0-9]*\) \([0-9]*\),.*/\1 \2/p' scan/quick/log | tail -n 1)
  read -r rule d < <(cat scan/quick/UV_*.motion 2> /dev/null | awk '
    NR == 1 { w = $1; h = $2; b = w > 32 && h > 32 ? 16 : 0 }
    NR > 2 && $1 >= b && $1 < h - b && $2 >= b && $2 < w - b { print sqrt($3 * $3 + $4 * $4) }' |
    sort -g | awk '{ d[NR] = $1 } END { k = int(NR * 0.99); if (k < 1) k = 1; if (NR == 0) exit
      x = 1 + (d[k] > 0 ? log(d[k]) / log(2) : 0); n = int(x); if (n < x) n++
      printf "%d %.2f\n", n < 1 ? 1 : n, d[k] }')
  [[ -n ${d-} ]] || {
    echo "scan.sh: the quick Horn & Schunck run wrote no motion table (see scan/quick/log): give -levels" >&2
    exit 1
  }
  said="a largest displacement of $d pixels (the 99th percentile of a quick Horn & Schunck run, scan/quick/)"
  read -r w h <<< "${size:-0 0}"
  pad() { echo $((($1 + (1 << $2) - 1) >> $2 << $2)); }  # a side padded to a multiple of 2^levels
  if ((rule > 7)); then
    N=(7) said="the program's largest count, below the level rule's $rule for $said"
  elif ((rule == 7)); then
    N=(7) said="the level rule's count for $said, the program's largest"
  elif [[ "$(pad "$w" "$rule") $(pad "$h" "$rule")" == "$(pad "$w" $((rule + 1))) $(pad "$h" $((rule + 1)))" ]]; then
    N=("$rule" $((rule + 1))) said="the level rule's count for $said, and one more"
  else
    N=("$rule") said="the level rule's count for $said; not $((rule + 1)) as well, which pads the window to"
    said+=" $(pad "$w" $((rule + 1))) $(pad "$h" $((rule + 1))), not $(pad "$w" "$rule") $(pad "$h" "$rule")"
  fi
  echo "levels ${N[*]}: $said" >&2
  levels=${N[*]}
fi

# Each cell in a folder of its own: kept when its last run exited 0 with the same key, else made anew
# and queued; a folder that cannot be made anew is named and its cell neither run nor listed.
declare -A seen=()
cells=() queued=()
for g in "${G[@]}"; do for p in "${P[@]}"; do for z in "${Z[@]}"; do for n in "${N[@]}"; do
  name=gamma${g}_power${p}_divZero${z}_levels${n}
  d=scan/${name//\//over}
  [[ -v seen[$d] ]] && continue
  seen[$d]=1
  L[2]=$PWD/$d/
  key=$keyHead$'\n'$(printf '%s\n' "${L[@]}")$'\n'"cell $g $p $z $n"$'\n'$keyTail
  if [[ $(cat "$d/status" 2> /dev/null) == 0 && $(cat "$d/key" 2> /dev/null) == "$key" ]]; then
    echo "$d/: kept from an earlier scan with the same program, files and command line" >&2
  elif remake "$d" "$key"; then
    queued+=("$d $g $p $z $n")
  else
    continue
  fi
  cells+=("$d $g $p $z $n")
done; done; done; done

# The slowest cells first, those of the highest law at lag 4 (gamma * 4^power), so that a round ends on
# quick cells; `jobs` at a time.
mapfile -t order < <(printf '%s\n' "${queued[@]}" | awk 'NF { split($2, a, "/"); split($3, b, "/")
    print (a[1] / (2 in a ? a[2] : 1)) * 4 ^ (b[1] / (2 in b ? b[2] : 1)) "\t" NR "\t" $0 }' |
  LC_ALL=C sort -t "$tab" -k1,1gr -k2,2n | cut -f 3)
running=0
for c in "${order[@]}"; do
  ((running < jobs)) || { wait -n; running=$((running - 1)); }
  read -r d g p z n <<< "$c"
  (runCell "$d" "$g" "$p" "$z" "$n") &
  running=$((running + 1))
done
wait

# A cell is listed when its run exited 0 with a minus log evidence, a number not zero (-nbItTrace 0
# writes 0; a degenerate run writes nan); every other cell is named with why.
if ((${#cells[@]} == 0)); then
  echo "scan.sh: scan/ cannot be written: no cell could be made" >&2
  exit 1
fi
for c in "${cells[@]}"; do
  read -r d g p z n <<< "$c"
  s=$(cat "$d/status" 2> /dev/null)
  v=$(tail -n 1 "$d/evidence_resol0" 2> /dev/null | cut -f 3)
  if [[ -z $s ]]; then
    echo "$d/: not run" >&2
  elif [[ $s != 0 ]]; then
    echo "$d/: exit $s, not listed (see $d/log)" >&2
  elif ! isnum "$v" || [[ ! ${v%%[eE]*} =~ [1-9] ]]; then
    echo "$d/: no minus log evidence (see $d/log)" >&2
  else
    size=$(sed -n 's/^image size before \(.*\), and after expanding \(.*\)$/\1\t\2/p' "$d/log" | tail -n 1)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$v" "$d" "$g" "$p" "$z" "$n" "${size:-$tab}"
  fi
done | LC_ALL=C sort -t "$tab" -k1,1g -k2,2 |
  awk -F "$tab" -v gammas="$gammas" -v powers="$powers" -v divzeros="$divzeros" -v levels="$levels" \
    -f "$here/scan_advice.awk"
