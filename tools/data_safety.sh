#!/usr/bin/env bash
# Kills the real program at random moments of its work and checks after every kill that the
# data folder holds nothing half-written.
#   tools/data_safety.sh BUILD_DIR [KILLS]      (default 300 kills)
#
# It starts four lumacast-sim worlds on loopback (one seed, generations 1 to 4, SAFETY_FOLLOWERS
# followers, default 20000) and runs BUILD_DIR/lumacast against a world other than the one the
# saved list came from, so that every sync downloads a large list that differs from the saved
# one: the change log gets thousands of lost, renamed and new followers and the follower file
# a new list. Each run is one of:
#   - headless, SIGKILL after a random delay anywhere in the run (download included);
#   - headless, SIGKILL after a random delay within the settings writes at start;
#   - headless, SIGKILL a random 0-N ms after the change log was seen being written (N from
#     how long the log and the save took in a whole run): while the log is written, between
#     the log and the save, or in the save;
#   - headless, SIGKILL 0-3 ms after the temporary file of the follower save was seen: while
#     the new list is written, flushed and renamed;
#   - the window (QT_QPA_PLATFORM=offscreen), sent SIGTERM about when it is up (it closes and
#     stores the window places, one settings write per key) and SIGKILL 0-N ms after its first
#     settings write was seen; a SIGTERM before the window takes signals ends it at once;
#   - two copies: once a headless run has stored its settings at start, it is stopped and a
#     second headless copy is started on the same data folder; it must end with status 6,
#     saying which process holds the folder, and change nothing; then the first goes on and
#     is killed after a random delay anywhere in the rest of its run.
# Between runs the script puts comments on followers in the follower file (and clears some)
# and hand-edits the settings file (a comment, an unknown key, keys the run writes spelt or
# formatted differently: "OnTop = 1", "ontop=1", "OnTop=0x1", "OnTop=+1"), so that both files
# change in the runs and what the user wrote must survive.
#
# "Old or new", and how the script knows "new": a run's result depends only on the world and
# the follower and settings files it starts from (the list and the log lines come from the
# world's list and the saved list; the window ends where the settings put it). So the same
# run, never killed, on a copy of those files (cached per world and content) gives exactly the
# follower file, settings file and change log lines the killed run would have written. It is
# made after the killed run, whenever that run changed any file. After every kill:
#   - the follower file must be byte-identical to the file before the run or to the
#     reference's file. The reference itself must be a well-formed whole list ("name,id,
#     comment," and a line feed on every line) with as many lines as followers downloaded,
#     keeping the comment of every follower of the saved list still there (by user id);
#   - the settings file must parse (every line ends with a line feed and is blank, a comment,
#     a [section] or a key=value line) and be byte-identical to the one before the run or to
#     the reference's; or, where the run stores several keys (one whole-file replacement per
#     key), consist line by line of the old or the new line, as after some of those writes;
#   - the change log must start with its whole content before the run, followed by none or
#     all of the lines the reference appended that the log did not already end with (the
#     program adds a comparison's lines in one whole-file replacement, and a run killed
#     between its log and its list has left some of them: those are not written again), each
#     ending with a line feed, dated, and equal to the reference's line dates aside (compared
#     by form only, as a run may cross midnight). When the follower file is the new one, the
#     lines must be there: the log is written before the list is saved, so a kill never
#     loses a change.
# A run that ends before its kill must leave exactly the reference's files. Any violation
# stops the script with status 1 and keeps BUILD_DIR/data-safety/: data/ is the failing data
# folder, before/ its files before the run, and the message names the reference's folder.
# Temporary files that kills leave beside the files (FILE.XXXXXX, the replacement not yet
# renamed) are counted in the report. The program removes them when it starts: before runs
# that do not watch for temporary files they are left in place, and a run that got past its
# start must have removed them; before the others the script removes them.
#
# Environment: SAFETY_FOLLOWERS (20000), SAFETY_SEED (the worlds and the random choices; the
# moments still vary with the machine's speed), SAFETY_KEEP=1 keeps BUILD_DIR/data-safety/
# after success, SAFETY_VERBOSE=1 prints a line per run.
set -euo pipefail

usage="usage: tools/data_safety.sh BUILD_DIR [KILLS]"
build=${1:?$usage}
wanted=${2:-300}
[[ $wanted =~ ^[1-9][0-9]*$ ]] || {
  echo "$usage" >&2
  exit 2
}
build=$(cd "$build" && pwd)
prog="$build/lumacast"
sim="$build/lumacast-sim"
for binary in "$prog" "$sim"; do
  [ -x "$binary" ] || {
    echo "data_safety: no $binary (build the targets lumacast and lumacast-sim)" >&2
    exit 2
  }
done
followers=${SAFETY_FOLLOWERS:-20000}
seed=${SAFETY_SEED:-$((RANDOM * 32768 + RANDOM))}
RANDOM=$seed

export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen CANBERRA_DRIVER=null
export LUMACAST_CLIENT_ID=data-safety LUMACAST_ACCESS_TOKEN=simtoken
unset LUMACAST_DATA_DIR LUMACAST_CHANNEL LUMACAST_HEADLESS LUMACAST_API_HOST \
  LUMACAST_CHATTER_HOST LUMACAST_CHAT_SERVER LUMACAST_CA_FILE

work="$build/data-safety"
rm -rf "$work"
data="$work/data"       # the data folder the killed runs work in
before="$work/before"   # its files before the current run
refs="$work/refs"       # reference results, one folder per world, kind and starting files
scratch="$work/scratch" # where reference runs work
marker="$work/marker"   # files changed after its time count for wait_for
mkdir -p "$data" "$before" "$refs" "$scratch" "$work/sim" "$work/xdg"
chmod 700 "$work/xdg"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work/xdg}
channel=vardo
foll_name="${channel}follower.txt"
log_name="${channel}changes.txt"
ini_name=Lumacast.INI

pids=()
running=
cleanup() {
  [ -z "$running" ] || kill -KILL "$running" 2>/dev/null || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---------------------------------------------------------------------------------------------
# Helpers

now_us() {
  local t=$EPOCHREALTIME
  echo "${t//[!0-9]/}"
}
mtime_us() {
  local t
  t=$(stat -c %.6Y "$1")
  echo "${t//[!0-9]/}"
}
# R = a random whole number in [$1, $2] (a global, so that SAFETY_SEED repeats the choices).
rand() {
  if (($2 > $1)); then
    R=$(($1 + (RANDOM * 32768 + RANDOM) % ($2 - $1 + 1)))
  else
    R=$1
  fi
}
# Sleeps without starting a process: a read with a time-out on a pipe nobody writes to.
mkfifo "$work/never"
exec {never}<>"$work/never"
sleep_ms() {
  local ms=$1 frac
  ((ms > 0)) || return 0
  printf -v frac %03d $((ms % 1000))
  read -r -t "$((ms / 1000)).$frac" -u "$never" _ || true
}
# Waits, looking every millisecond, until the running program did something in folder $1:
# list (saved the follower file), log (began to write the change log or its replacement),
# save (began to write the follower file's replacement), settings (began to replace the
# settings file); files count when changed after $marker. False when the program ended first.
wait_for() {
  local dir=$1
  while kill -0 "$running" 2>/dev/null; do
    case $2 in
    list) [ "$dir/$foll_name" -nt "$marker" ] && return 0 ;;
    log)
      { [ "$dir/$log_name" -nt "$marker" ] || compgen -G "$dir/$log_name.??????" >/dev/null; } &&
        return 0
      ;;
    save) compgen -G "$dir/$foll_name.??????" >/dev/null && return 0 ;;
    settings)
      { [ "$dir/$ini_name" -nt "$marker" ] || compgen -G "$dir/$ini_name.??????" >/dev/null; } &&
        return 0
      ;;
    esac
    sleep_ms 1
  done
  return 1
}
last_byte_is_lf() {
  [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' \n')" = 0a ]
}
lines_of() {
  wc -l <"$1" | tr -d ' '
}
# The lines of $2 that the log $1 does not already end with, as the program decides it: the
# longest run of whole lines at the end of the log that all stand among $2 (dates aside)
# counts as written.
not_yet_logged() {
  LC_ALL=C awk '
    function undated(l, p) { p = index(l, ": "); return p ? substr(l, p + 2) : l }
    FILENAME == ARGV[1] { log_[++n] = $0; next }
    { want[++m] = $0 }
    END {
      for (i = 1; i <= m; i++) left[undated(want[i])]++
      for (i = n; i >= 1; i--) {
        k = undated(log_[i])
        if (left[k] > 0) { left[k]--; logged[k]++ } else break
      }
      for (i = 1; i <= m; i++) {
        k = undated(want[i])
        if (logged[k] > 0) { logged[k]--; continue }
        print want[i]
      }
    }' "$1" "$2"
}

# Counters for the report.
runs=0 kills=0 by_kill=0 by_term=0 ended=0 references=0
foll_ok=0 ini_ok=0 log_ok=0
foll_old=0 foll_new=0
log_none=0 log_all=0 log_again=0
ini_unchanged=0 ini_new=0 ini_between=0
temps=0 temps_cleared=0 seeded=0 edited=0 carried=0 second_refused=0
modes=(headless-any headless-settings headless-log headless-save window two-copies)
declare -A mode_runs mode_kills
mode=start gen=1 ref='' delay=0 status=0

failure() {
  echo >&2
  echo "data_safety: FAILURE in run $runs ($mode against world $gen, ${delay} ms, status" \
    "$status; SAFETY_SEED=$seed): $1" >&2
  [ $# -lt 2 ] || printf '%s\n' "${@:2}" >&2
  echo "data_safety: kept $data (the data folder), $before (its files before the run)," \
    "${ref:-no reference} (the run not killed)" >&2
  echo "$kills kills: follower file old/new whole $foll_ok, settings whole $ini_ok," \
    "change log lines whole $log_ok, failures 1"
  trap - EXIT
  cleanup
  exit 1
}

# A follower file: whole lines of "name,id,comment," and, where the service told it, the
# follow date and a comma.
check_follower_form() {
  [ -s "$1" ] && last_byte_is_lf "$1" &&
    LC_ALL=C awk '!/^[^,]*,-?[0-9]+,[^,]*,([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9]Z,)?$/ {
      bad = 1; exit } END { exit bad }' "$1"
}

# The settings file: whole lines, each blank, a comment, a section or a key.
check_settings_form() {
  [ -s "$1" ] && last_byte_is_lf "$1" &&
    LC_ALL=C awk '!/^[ \t]*$/ && !/^[ \t]*[;#]/ && !/^[ \t]*\[[^]]+\][ \t]*$/ &&
      !/^[^=;#[]+=/ { bad = 1; exit } END { exit bad }' "$1"
}

# Change log lines: each dated, each one of the three kinds.
check_log_lines_form() {
  LC_ALL=C awk '!/^[^ :]+ [0-9][0-9]\.[0-9][0-9]\.[0-9][0-9][0-9][0-9]: (New Follower [^,]*,-?[0-9]+|Follower lost [^,]*,-?[0-9]+|Follower [^ ]* renamed to [^ ]*)$/ {
    bad = 1; exit } END { exit bad }' "$1"
}

# Every follower of the new list ($2) that the old list ($1) had, by user id (its first line
# counts), keeps the old comment, renamed or not. Prints how many comments were carried over.
check_comments_carried() {
  LC_ALL=C awk -F, '
    NR == FNR { if (!($2 in old)) old[$2] = $3; next }
    $2 in old {
      if ($3 != old[$2]) {
        printf "the comment of %s (%s) was \"%s\", is \"%s\"\n", $1, $2, old[$2], $3 > "/dev/stderr"
        bad = 1; exit
      }
      if ($3 != "") carried++
    }
    END { if (!bad) print carried + 0; exit bad }' "$1" "$2"
}

# Puts comments on some followers of the follower file and clears some, as the info window
# stores them.
seed_comments() {
  local file=$data/$foll_name step offset
  rand 3 40
  step=$R
  rand 0 $((step - 1))
  offset=$R
  LC_ALL=C awk -F, -v OFS=, -v step="$step" -v offset="$offset" -v run="$runs" '
    NR % step == offset {
      if (NR % 3 == 0) $3 = ""
      else if (NR % 3 == 1) $3 = "note " run "." NR
      else $3 = "Gr\303\274\303\237e aus Lauf " run " (" NR ")"
    }
    { print }' "$file" >"$work/seed.tmp"
  mv "$work/seed.tmp" "$file"
  seeded=$((seeded + 1))
}

# The settings file as a user might have edited it. The program stores a key by rewriting
# its line as KEY=VALUE, so a key spelt or formatted otherwise makes the run change the file.
# The values are those the program stores (the window's places under the offscreen
# platform); where they differ, the run changes those lines too.
ini_lines=(
  "[SCREEN]" "OnTop=1" "left=0" "top=0" "width=266" "height=600" ""
  "[SOUND]" "; no beep when chatters come and go" "Status=0" "Chat=1" ""
  "[BOTS]" "HIDE=1" ""
  "[NOTIFY]" "ON=1" ""
  "[CHANNEL]" "NAME=$channel" "Extra=a key the program does not know" ""
  "[INFO]" "left=300" "top=0" "width=828" "height=740"
)
edit_settings() { # $1: headless or window (which keys the run stores)
  local eligible=() lines=("${ini_lines[@]}") i n k key value
  for i in "${!ini_lines[@]}"; do
    case ${ini_lines[i]} in
    OnTop=* | Chat=* | HIDE=* | ON=*) eligible+=("$i") ;; # stored at every start
    left=* | top=* | width=* | height=*) [ "$1" = headless ] || eligible+=("$i") ;; # at exit
    esac
  done
  if [ "$1" = headless ]; then rand 1 3; else rand 2 6; fi
  n=$R
  for ((k = 0; k < n; k++)); do
    rand 0 $((${#eligible[@]} - 1))
    i=${eligible[R]}
    key=${ini_lines[i]%%=*}
    value=${ini_lines[i]#*=}
    rand 0 3
    case $R in
    0) lines[i]="$key = $value" ;;
    1) lines[i]="${key,,}=$value" ;;
    2) lines[i]="$key=$(printf '0x%x' "$value")" ;;
    3) lines[i]="$key=+$value" ;;
    esac
  done
  {
    echo "; Lumacast settings, edited by hand before run $runs"
    printf '%s\n' "${lines[@]}"
  } >"$data/$ini_name"
  edited=$((edited + 1))
}

# ---------------------------------------------------------------------------------------------
# The simulated service: one world per generation, all of the same seed.

declare -A port ircs
echo "data_safety: starting lumacast-sim, $followers followers, generations 1-4 (SAFETY_SEED=$seed)"
for g in 1 2 3 4; do
  ready="$work/sim/ready$g"
  "$sim" --port 0 --ircs-port auto --cert-dir "$work/sim" --print-ready --seed "$seed" \
    --followers "$followers" --chatters 30 --generation "$g" >"$ready" 2>"$work/sim/log$g" &
  pids+=($!)
  for _ in $(seq 300); do
    grep -q READY "$ready" 2>/dev/null && break
    sleep 0.1
  done
  line=$(grep READY "$ready") || {
    echo "data_safety: lumacast-sim did not start:" >&2
    cat "$work/sim/log$g" >&2
    exit 2
  }
  port[$g]=$(sed -n 's/.* port=\([0-9]*\).*/\1/p' <<<"$line")
  ircs[$g]=$(sed -n 's/.* ircs=\([0-9]*\).*/\1/p' <<<"$line")
done

# Starts the program (kind headless or window) in the background in data folder $1 against
# world $2, its output in $4.out and $4.err; its pid in `running`.
program_args() { # data folder $1, world $2, kind $3; sets args
  args=(--data-dir "$1" --api-host "localhost:${port[$2]}"
    --chatter-host "localhost:${port[$2]}" --ca-file "$work/sim/ca.pem" --channel "$channel"
    --chat-server "ircs://localhost:${ircs[$2]}")
  [ "$3" = window ] || args+=(--headless)
}
start_program() {
  local dir=$1 g=$2 kind=$3 out=$4 args
  program_args "$dir" "$g" "$kind"
  "$prog" "${args[@]}" >"$out.out" 2>"$out.err" &
  running=$!
}

# ---------------------------------------------------------------------------------------------
# Reference runs: the run of kind $1 against world $2 from the files in before/, not killed,
# on a copy. Sets ref (its folder, with follower.txt, settings.ini, appended.txt and times)
# and times_of[kind], the times of the latest reference of that kind (µs from the start):
# t_ini (settings stored at start), t_names (end of the download), t_save (follower file
# saved), t_end (end of the run); for the window t_wfirst and t_wlast, from SIGTERM to its
# first and its last settings write.

declare -A times_of
reference() {
  local kind=$1 g=$2 key start attempt result t_term t_ini t_names t_save t_end
  local t_wfirst=0 t_wlast=0 loaded n
  key="$kind-$g-$(cat "$before/follower.txt" "$before/settings.ini" | sha256sum | cut -c1-16)"
  ref="$refs/$key"
  if [ ! -d "$ref" ]; then
    references=$((references + 1))
    for attempt in 1 2 3 4; do
      rm -rf "$scratch" "$ref.tmp"
      mkdir -p "$scratch" "$ref.tmp"
      cp "$before/follower.txt" "$scratch/$foll_name"
      cp "$before/settings.ini" "$scratch/$ini_name"
      touch "$marker"
      start=$(now_us)
      start_program "$scratch" "$g" "$kind" "$ref.tmp/run"
      result=0
      if [ "$kind" = headless ]; then
        { wait "$running"; } 2>/dev/null || result=$?
      else
        # Up once the follower file is saved (the end of the start-up sequence); then give
        # the window time to take signals.
        wait_for "$scratch" list || true
        sleep_ms $((300 * attempt))
        touch "$marker"
        t_term=$(now_us)
        kill -TERM "$running" 2>/dev/null || true
        wait_for "$scratch" settings || true
        t_wfirst=$(($(now_us) - t_term))
        { wait "$running"; } 2>/dev/null || result=$?
        t_wlast=$(($(mtime_us "$scratch/$ini_name") - t_term))
      fi
      t_end=$(($(now_us) - start))
      running=
      [ "$kind" = window ] && [ "$result" = 143 ] && continue # SIGTERM came too early
      break
    done
    [ "$result" = 0 ] || failure "the reference run ended with status $result" \
      "$(tail -5 "$ref.tmp/run.err")"
    cp "$scratch/$foll_name" "$ref.tmp/follower.txt"
    cp "$scratch/$ini_name" "$ref.tmp/settings.ini"
    cp "$scratch/$log_name" "$ref.tmp/appended.txt"
    t_ini=$(($(mtime_us "$scratch/$ini_name") - start))
    t_names=$(($(mtime_us "$scratch/Names.txt") - start))
    t_save=$(($(mtime_us "$scratch/$foll_name") - start))
    echo "$t_ini $t_names $t_save $t_end $t_wfirst $t_wlast" >"$ref.tmp/times"
    mv "$ref.tmp" "$ref"

    # What a whole run writes must itself be whole and right.
    check_follower_form "$ref/follower.txt" ||
      failure "the reference's follower file is not a well-formed list"
    if [ "$kind" = headless ]; then
      loaded=$(sed -n 's/^\([0-9]*\) Follower loaded.*/\1/p' "$ref/run.out" | tail -1)
      [ "$(lines_of "$ref/follower.txt")" = "$loaded" ] ||
        failure "the reference saved $(lines_of "$ref/follower.txt") followers of $loaded loaded"
    fi
    n=$(check_comments_carried "$before/follower.txt" "$ref/follower.txt" 2>&1) ||
      failure "the reference lost a comment of the saved list" "$n"
    carried=$((carried + n))
    [ -s "$ref/appended.txt" ] ||
      failure "the reference logged no change (the worlds should differ)"
    if ! last_byte_is_lf "$ref/appended.txt" || ! check_log_lines_form "$ref/appended.txt"; then
      failure "the reference's change log lines are not whole dated lines"
    fi
    check_settings_form "$ref/settings.ini" || failure "the reference's settings do not parse"
    [ "$(lines_of "$ref/settings.ini")" = "$(lines_of "$before/settings.ini")" ] ||
      failure "the reference added or removed settings lines (the check needs every key there)"
  fi
  times_of[$kind]=$(cat "$ref/times")
}

# ---------------------------------------------------------------------------------------------
# The checks after a run: $1 is 1 when it was killed, 0 when it ended on its own.

foll_state='' ini_state='' log_k=0 log_total=0
check_after() {
  local killed=$1 f=$data/$foll_name s=$data/$ini_name l=$data/$log_name s0 s1

  [ -f "$f" ] || failure "the follower file is gone"
  [ -f "$s" ] || failure "the settings file is gone"
  [ -f "$l" ] || failure "the change log is gone"
  check_settings_form "$s" || failure "the settings file does not parse (a partial line?)" \
    "$(tail -c 80 "$s" | od -An -c | tr -s ' ' | tr -d '\n')"
  s0=$(stat -c %s "$before/changes.txt")
  s1=$(stat -c %s "$l")
  # A kill that changed nothing needs no reference.
  if [ "$killed" = 1 ] && cmp -s "$f" "$before/follower.txt" &&
    cmp -s "$s" "$before/settings.ini" && ((s0 == s1)) &&
    cmp -s "$l" "$before/changes.txt"; then
    foll_state=old ini_state=unchanged log_k=0 log_total='?'
    return
  fi
  reference "$kind" "$gen"

  # The follower file: the old list or the new one, byte for byte.
  if cmp -s "$f" "$ref/follower.txt"; then
    foll_state=new
  elif cmp -s "$f" "$before/follower.txt"; then
    foll_state=old
  else
    failure "the follower file is neither the old nor the new list" \
      "$(lines_of "$f") lines (old $(lines_of "$before/follower.txt"), new" \
      "$(lines_of "$ref/follower.txt")); it ends in:" \
      "$(tail -c 60 "$f" | od -An -c | tr -s ' ' | tr -d '\n')"
  fi

  # The settings file: old, new, or line by line one of the two.
  if cmp -s "$s" "$before/settings.ini"; then
    ini_state=unchanged
  elif cmp -s "$s" "$ref/settings.ini"; then
    ini_state=new
  else
    LC_ALL=C awk 'FILENAME == ARGV[1] { old[FNR] = $0; n1 = FNR; next }
      FILENAME == ARGV[2] { new[FNR] = $0; n2 = FNR; next }
      { n3 = FNR; if ($0 != old[FNR] && $0 != new[FNR]) bad = 1 }
      END { exit bad || n1 != n2 || n3 != n1 }' \
      "$before/settings.ini" "$ref/settings.ini" "$s" ||
      failure "the settings file is none of the contents the run writes" \
        "$(diff "$ref/settings.ini" "$s" | head -20)"
    ini_state=between
  fi

  # The change log: the old content, then whole lines the run would append, in order.
  ((s1 >= s0)) || failure "the change log shrank from $s0 to $s1 bytes"
  cmp -s -n "$s0" "$before/changes.txt" "$l" || failure "the change log's earlier lines changed"
  tail -c +$((s0 + 1)) "$l" >"$work/appended"
  if [ -s "$work/appended" ]; then
    last_byte_is_lf "$work/appended" || failure "the change log ends in a partial line" \
      "$(tail -c 80 "$l" | od -An -c | tr -s ' ' | tr -d '\n')"
    check_log_lines_form "$work/appended" || failure "the change log got a malformed line"
  fi
  log_k=$(lines_of "$work/appended")
  not_yet_logged "$before/changes.txt" "$ref/appended.txt" >"$work/fresh"
  log_total=$(lines_of "$work/fresh")
  ((log_k <= log_total)) || failure "the change log got $log_k lines, the run writes $log_total"
  sed 's/^[^:]*: //' "$work/appended" >"$work/appended.nodate"
  head -n "$log_k" "$work/fresh" | sed 's/^[^:]*: //' >"$work/expected.nodate"
  cmp -s "$work/appended.nodate" "$work/expected.nodate" ||
    failure "the change log got other lines than the run writes" \
      "$(diff "$work/expected.nodate" "$work/appended.nodate" | head -10)"
  ((log_k == 0 || log_k == log_total)) ||
    failure "the change log got $log_k of the run's $log_total lines, not none or all"
  [ "$foll_state" = old ] || ((log_k == log_total)) ||
    failure "the new follower list was saved without the change log lines"

  if [ "$killed" = 0 ]; then
    [ "$foll_state" = new ] || failure "a whole run left the old follower file"
    [ "$ini_state" = new ] || cmp -s "$before/settings.ini" "$ref/settings.ini" ||
      failure "a whole run left other settings than it writes"
  fi
}

# Counts a kill that passed the checks.
count_kill() {
  kills=$((kills + 1))
  mode_kills[$mode]=$((${mode_kills[$mode]:-0} + 1))
  foll_ok=$((foll_ok + 1)) ini_ok=$((ini_ok + 1)) log_ok=$((log_ok + 1))
  case $foll_state in
  old) foll_old=$((foll_old + 1)) ;;
  new) foll_new=$((foll_new + 1)) ;;
  esac
  case $ini_state in
  unchanged) ini_unchanged=$((ini_unchanged + 1)) ;;
  new) ini_new=$((ini_new + 1)) ;;
  between) ini_between=$((ini_between + 1)) ;;
  esac
  if ((log_k == 0)); then
    log_none=$((log_none + 1))
  else
    log_all=$((log_all + 1))
  fi
  if [ "$foll_state" = old ] && ((log_k > 0)); then
    log_again=$((log_again + 1))
  fi
}

# ---------------------------------------------------------------------------------------------
# The start: a whole run makes the first follower list; references of both kinds give the
# first times.

printf '%s\n' "; Lumacast settings, edited by hand" "${ini_lines[@]}" >"$data/$ini_name"
start_program "$data" 1 headless "$work/first"
{ wait "$running"; } 2>/dev/null || {
  echo "data_safety: the first run failed:" >&2
  cat "$work/first.err" >&2
  exit 2
}
running=
check_follower_form "$data/$foll_name" || {
  echo "data_safety: the first run wrote no well-formed follower list" >&2
  exit 2
}
touch "$data/$log_name"
list_gen=1 # the world of the saved follower list
cp "$data/$foll_name" "$before/follower.txt"
cp "$data/$ini_name" "$before/settings.ini"
reference headless 2
reference window 3

start_time=$(now_us)
echo "data_safety: $wanted kills wanted; work folder $work"
while ((kills < wanted)); do
  runs=$((runs + 1))
  ((runs <= wanted * 4)) || failure "too few runs could be killed ($kills of $runs)"
  # Another world than the one of the saved list, so that the run finds changes.
  rand 1 3
  gen=$R
  ((gen < list_gen)) || gen=$((gen + 1))
  rand 0 10
  case $R in
  0 | 1 | 2) mode=headless-any ;;
  3) mode=headless-settings ;;
  4 | 5) mode=headless-log ;;
  6) mode=headless-save ;;
  10) mode=two-copies ;;
  *) mode=window ;;
  esac
  kind=${mode%%-*}
  [ "$mode" != two-copies ] || kind=headless

  # Temporary files that earlier kills left: the program removes them at its start. Runs
  # that watch for temporary files would take them for the run's own, so those find none.
  stale=()
  case $mode in
  headless-any | headless-settings)
    while IFS= read -r f; do stale+=("$f"); done < <(find "$data" -maxdepth 1 -name '*.??????')
    ;;
  *) find "$data" -maxdepth 1 -name '*.??????' -delete ;;
  esac
  mode_runs[$mode]=$((${mode_runs[$mode]:-0} + 1))

  # The user's edits between runs.
  rand 0 3
  ((R != 0)) || seed_comments
  rand 0 1
  ((R != 0)) || edit_settings "$kind"
  if (($(stat -c %s "$data/$log_name") > 4000000)); then
    : >"$data/$log_name" # keep the log small: the user may empty it between runs
  fi
  cp "$data/$foll_name" "$before/follower.txt"
  cp "$data/$ini_name" "$before/settings.ini"
  cp "$data/$log_name" "$before/changes.txt"

  # The moment of the kill: a random delay from the start, or a short random delay after the
  # program was seen doing something; the latest reference of the kind tells the durations.
  read -r t_ini t_names t_save t_end t_wfirst t_wlast <<<"${times_of[$kind]}"
  status=0
  delay=0
  ref=''
  touch "$marker"
  start_program "$data" "$gen" "$kind" "$work/run"
  case $mode in
  headless-any) # anywhere in the run
    rand 0 $((t_end * 11 / 10000))
    delay=$R
    sleep_ms "$delay"
    ;;
  headless-settings) # the settings writes at start
    rand 0 $((t_ini / 1000 + 10))
    delay=$R
    sleep_ms "$delay"
    ;;
  headless-log) # the change log writes, up to and with the save
    if wait_for "$data" log; then
      rand 0 $(((t_save - t_names) / 1000 + 2))
      delay=$R
      sleep_ms "$delay"
    fi
    ;;
  headless-save) # writing, flushing and renaming the new follower file
    if wait_for "$data" save; then
      rand 0 3
      delay=$R
      sleep_ms "$delay"
    fi
    ;;
  two-copies) # a second copy while the first holds the folder, then kill the first
    # The first holds the folder once it stores its settings; stopped meanwhile, it still
    # holds it however long the second copy takes to start.
    if wait_for "$data" settings && kill -STOP "$running" 2>/dev/null; then
      program_args "$data" "$gen" headless
      second=0
      "$prog" "${args[@]}" >"$work/second.out" 2>"$work/second.err" || second=$?
      kill -CONT "$running" 2>/dev/null || true
      [ "$second" = 6 ] || failure "the second copy ended with status $second, not 6" \
        "$(tail -3 "$work/second.err")"
      grep -q "another running copy of Lumacast (process $running)" "$work/second.err" ||
        failure "the second copy did not name the process that holds the folder" \
          "$(cat "$work/second.err")"
      second_refused=$((second_refused + 1))
      rand 0 $((t_end * 11 / 10000))
      delay=$R
      sleep_ms "$delay"
    fi
    ;;
  window) # SIGTERM about when the window is up, SIGKILL among the settings writes at exit
    rand $((t_save / 1000 - 300)) $((t_save / 1000 + 700))
    sleep_ms "$R"
    touch "$marker"
    kill -TERM "$running" 2>/dev/null || true
    if wait_for "$data" settings; then
      rand 0 $(((t_wlast - t_wfirst) / 1000 + 2))
      delay=$R
      sleep_ms "$delay"
    fi
    ;;
  esac
  kill -KILL "$running" 2>/dev/null || true
  { wait "$running"; } 2>/dev/null || status=$? # without the shell's "Killed" notice
  running=
  case $status in
  137) by_kill=$((by_kill + 1)) ;;
  143) by_term=$((by_term + 1)) ;;
  0) ended=$((ended + 1)) ;;
  *) failure "the run ended with status $status" "$(tail -5 "$work/run.err")" ;;
  esac
  killed=1
  # A window closes on SIGTERM with status 0, also during its start-up sequence, where it
  # stores nothing it had not finished: a window run is always one cut short.
  [ "$status" != 0 ] || [ "$mode" = window ] || killed=0
  check_after "$killed"
  [ "$killed" = 0 ] || count_kill
  [ "$foll_state" = old ] || list_gen=$gen
  [ "${SAFETY_VERBOSE:-0}" = 0 ] || echo "run $runs $mode, world $gen, ${delay} ms: status" \
    "$status, follower file $foll_state, settings $ini_state, log $log_k/$log_total" >&2

  # A run that got past its start (it ended on its own, or changed a file) removed what
  # earlier kills had left.
  if [ "$killed" = 0 ] || [ "$foll_state" = new ] || [ "$log_k" != 0 ] ||
    [ "$ini_state" != unchanged ]; then
    for f in "${stale[@]}"; do
      [ ! -e "$f" ] || failure "a temporary file that a kill left was not removed at the start" "$f"
    done
    temps_cleared=$((temps_cleared + ${#stale[@]}))
  fi
  # Temporary files of replacements that this kill cut short.
  left=0
  while IFS= read -r f; do
    [[ " ${stale[*]} " == *" $f "* ]] || left=$((left + 1))
  done < <(find "$data" -maxdepth 1 -name '*.??????')
  temps=$((temps + left))
  if [ "$killed" = 1 ] && ((kills % 50 == 0)); then
    echo "data_safety: $kills kills in $runs runs, $((($(now_us) - start_time) / 1000000)) s" >&2
  fi
done

seconds=$((($(now_us) - start_time) / 1000000))
echo "$runs runs in $seconds s, $references reference runs; killed by SIGKILL $by_kill, by" \
  "SIGTERM before the window took it $by_term; ended before the kill $ended"
for m in "${modes[@]}"; do
  printf '  %-18s %4d runs, %4d kills\n' "$m" "${mode_runs[$m]:-0}" "${mode_kills[$m]:-0}"
done
echo "follower file after a kill: old $foll_old, new $foll_new (comments put on followers" \
  "$seeded times; $carried comments carried over in the reference runs)"
echo "change log after a kill: none of the run's lines $log_none, all $log_all; old list with" \
  "the lines logged (the next run writes only those not logged yet) $log_again"
echo "settings after a kill: unchanged $ini_unchanged, new $ini_new, between (some keys" \
  "stored) $ini_between; hand edits $edited"
echo "temporary files left beside the files by kills: $temps; seen removed by the next start:" \
  "$temps_cleared"
echo "second copies on the busy data folder refused (status 6, nothing changed): $second_refused"
echo "$kills kills: follower file old/new whole $foll_ok, settings whole $ini_ok," \
  "change log lines whole $log_ok, failures 0"
if [ "${SAFETY_KEEP:-0}" != 1 ]; then
  trap - EXIT
  cleanup
  rm -rf "$work"
fi
