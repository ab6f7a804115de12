#!/usr/bin/env bash
# Measures the Monte Carlo cost of two revisions side by side in one run,
# through the programs' command line only (the library API changes between
# revisions, so nothing here links against lib/).
#
# usage: bench/compare_commits.sh BASE_REV [HEAD_REV]
#
#   BASE_REV   any commit-ish
#   HEAD_REV   any commit-ish; without it, the working tree as it is now
#              (a snapshot of its tracked and untracked, not ignored, files)
#
# For each revision it builds Quillon and Quillonp_build (Release, no tests,
# no benchmarks, no fuzz targets; only HEAD's builder is used) in a temporary
# git worktree and keeps the programs and the revision's data/ in
# $QUILLON_COMPARE_CACHE/<commit hash> (default /tmp/quillon_compare), reused
# by later runs. Then, on hairpins of 50, 200, 1,000 and 2,000 nucleotides
# built by HEAD's Quillonp_build, plus the P4-P6 domain of 1gid (chain A) and
# the 2,455-nt rRNA of 6zu5 (chain L50) when ../shared/structures (or
# $QUILLON_STRUCTURES) is present:
#
#   1. instructions per move attempt (callgrind): a fixed-temperature run of
#      N iterations minus one of 0 iterations, divided by N times the attempts
#      per iteration (nucleotides + chains: every chain ends in a dummy record);
#   2. move attempts per second: native runs, BASE and HEAD alternately, user
#      CPU time minus that of the 0-iteration run; the median of the rounds,
#      and the median of the rounds' HEAD/BASE ratios;
#   3. peak resident memory of a replica exchange run with 1 and 8 replicas
#      on the 50-nucleotide hairpin;
#   and the attempts per second at 2,000 nucleotides over those at 50.
#
# Each measurement is printed as a markdown table: model, nt, BASE, HEAD,
# HEAD/BASE. Environment: QUILLON_COMPARE_HEAD_KEYS (configuration lines
# added to HEAD's fixed-temperature runs only, e.g. "TWO_STAGE_ACCEPTANCE 1":
# an opt-in mode of HEAD against BASE's default; replica runs keep the plain
# configuration), QUILLON_COMPARE_KEYS (lines added to both revisions'
# fixed-temperature runs: one opt-in mode, before and after a change),
# QUILLON_COMPARE_ROUNDS (native rounds, default 7),
# QUILLON_COMPARE_JOBS (callgrind runs at once, default 2: instruction counts
# do not depend on the load), QUILLON_COMPARE_KEEP=1 keeps the work folder.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C  # decimal points in every number read or printed

die() {
  echo "compare_commits: $*" >&2
  exit 1
}
note() { echo "== $*" >&2; }

[[ $# -ge 1 && $# -le 2 ]] || {
  sed -n '6,10p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

for tool in git cmake ninja valgrind awk sort tar sha256sum flock; do
  command -v "$tool" >/dev/null || die "$tool not found"
done
[[ -x /usr/bin/time ]] || command -v python3 >/dev/null || die "neither /usr/bin/time nor python3 found"

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
REPO=$(git -C "$SCRIPT_DIR" rev-parse --show-toplevel) || die "not inside a git repository"
CACHE=${QUILLON_COMPARE_CACHE:-/tmp/quillon_compare}
ROUNDS=${QUILLON_COMPARE_ROUNDS:-7}
JOBS=${QUILLON_COMPARE_JOBS:-2}
STRUCTURES=${QUILLON_STRUCTURES:-$REPO/../shared/structures}
SEED=7

# Iterations per model: callgrind runs of well under a minute each, native
# runs of about a second each (some 100,000 attempts).
declare -A CG_ITER=([hairpin50]=200 [hairpin200]=50 [hairpin1000]=5 [hairpin2000]=2 [1gid]=20 [rrna]=1)
declare -A NATIVE_ITER=([hairpin50]=2000 [hairpin200]=500 [hairpin1000]=100 [hairpin2000]=50 [1gid]=600 [rrna]=40)

# --------------------------------------------------------------------------
# Temporary files, worktrees and child processes go away on every exit.
WORK=$(mktemp -d /tmp/quillon_compare_run.XXXXXX)
WORKTREES=()
declare -A CHILDREN=()  # process groups still running, by leader id
cleanup() {
  local status=$?
  set +e
  trap - EXIT INT TERM
  local pid
  for pid in "${!CHILDREN[@]}"; do kill -TERM -- "-$pid" 2>/dev/null; done
  wait 2>/dev/null
  for wt in "${WORKTREES[@]+"${WORKTREES[@]}"}"; do
    [[ -e $wt ]] && git -C "$REPO" worktree remove --force "$wt" >/dev/null 2>&1
    [[ -e $wt ]] && rm -rf "$wt"
  done
  if [[ ${#WORKTREES[@]} -gt 0 ]]; then git -C "$REPO" worktree prune >/dev/null 2>&1; fi
  if [[ ${QUILLON_COMPARE_KEEP:-0} == 1 ]]; then
    echo "work folder kept: $WORK" >&2
  else
    rm -rf "$WORK"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Every program runs in a process group of its own, in the background, and is
# waited for: a signal then reaches the cleanup at once (not when the program
# ends), and the cleanup ends the whole group (cmake's ninja, valgrind).
spawn() {
  set -m
  "$@" &
  LAST_PID=$!
  set +m
  CHILDREN[$LAST_PID]=1
}
reap() {
  local status=0
  wait "$1" || status=$?
  unset "CHILDREN[$1]"
  return "$status"
}
run() {
  spawn "$@"
  reap "$LAST_PID"
}
in_dir() {
  cd "$1" || return
  shift
  "$@"
}

# --------------------------------------------------------------------------
# Revisions

# Sets KEY (cache folder name), LABEL and KIND (commit|tree) for a revision
# argument; an empty argument is the working tree.
resolve() {
  local rev=$1
  if [[ -n $rev ]]; then
    KEY=$(git -C "$REPO" rev-parse --verify --quiet "$rev^{commit}") || die "unknown revision: $rev"
    LABEL=$(git -C "$REPO" rev-parse --short "$KEY")
    KIND=commit
    return
  fi
  # A clean working tree is its HEAD commit.
  if [[ -z $(git -C "$REPO" status --porcelain --untracked-files=normal) ]]; then
    KEY=$(git -C "$REPO" rev-parse HEAD)
    LABEL=$(git -C "$REPO" rev-parse --short HEAD)
    KIND=commit
    return
  fi
  KIND=tree
  LABEL="working tree"
  KEY=""  # known once the snapshot is taken
}

# Copies the working tree's tracked and untracked (not ignored) files into $1,
# so that edits made meanwhile do not reach the build; prints the content hash.
snapshot_tree() {
  local dest=$1
  mkdir -p "$dest"
  (cd "$REPO" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [[ -f $f || -L $f ]] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$dest"
  (cd "$dest" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -c1-16)
}

# Builds the programs of a revision into $CACHE/$KEY unless already there.
# Arguments: side name (base|head), revision argument.
prepare_revision() {
  local side=$1 rev=$2
  resolve "$rev"
  local src=""
  if [[ $KIND == tree ]]; then
    src=$WORK/$side/src
    note "snapshot of the working tree"
    KEY=tree-$(snapshot_tree "$src")
  fi
  local dest=$CACHE/$KEY
  mkdir -p "$CACHE" "$WORK/$side"
  exec {lock}>"$CACHE/$KEY.lock"
  run flock "$lock" 2>/dev/null || true
  # BASE needs only the simulator; HEAD also builds the models.
  if [[ -f $dest/complete && ($side == base || -x $dest/bin/Quillonp_build) ]]; then
    note "$side $LABEL: reusing the build in $dest"
  else
    rm -rf "$dest"
    if [[ $KIND == commit ]]; then
      src=$WORK/$side/src
      WORKTREES+=("$src")
      run git -C "$REPO" worktree add --detach --quiet "$src" "$KEY" ||
        die "git worktree add failed for $LABEL"
    fi
    # The same layout for every revision and run ($WORK/<side>/src and
    # /build), with ccache's base folder at $WORK: the compiler sees the same
    # relative paths each time, so unchanged files are cache hits.
    local build=$WORK/$side/build log=$WORK/$side/build.log
    local options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF)
    grep -q QUILLON_BUILD_FUZZ "$src/CMakeLists.txt" && options+=(-DQUILLON_BUILD_FUZZ=OFF)
    local targets=(Quillon)
    [[ -d $src/tools/Quillonp_build ]] && targets+=(Quillonp_build)
    note "$side $LABEL: building ${targets[*]} (log $log)"
    if ! { run cmake -S "$src" -B "$build" "${options[@]}" &&
      CCACHE_BASEDIR=$WORK run cmake --build "$build" --target "${targets[@]}"; } >"$log" 2>&1; then
      tail -n 30 "$log" >&2
      die "build of $side $LABEL failed"
    fi
    local sim=$build/simulator/Quillon builder=$build/tools/Quillonp_build/Quillonp_build
    [[ -x $sim ]] || die "$side $LABEL: no $sim after the build"
    [[ $side == base || -x $builder ]] || die "$side $LABEL: no $builder after the build"
    [[ -d $src/data ]] || die "$side $LABEL has no data/ folder"
    mkdir -p "$dest/bin"
    cp "$sim" "$dest/bin/"
    if [[ -x $builder ]]; then cp "$builder" "$dest/bin/"; fi
    cp -a "$src/data" "$dest/data"
    echo "$LABEL" >"$dest/complete"
    if [[ $KIND == commit ]]; then
      git -C "$REPO" worktree remove --force "$src"
    fi
    rm -rf "$src" "$build"
  fi
  exec {lock}>&-
  # One run folder per revision, with data/ pointing to that revision's own.
  mkdir -p "$WORK/run-$side"
  ln -sfn "$dest/data" "$WORK/run-$side/data"
  BIN[$side]=$dest/bin
  REV_LABEL[$side]=$LABEL
}

# --------------------------------------------------------------------------
# Measurement helpers

# Runs a command and writes "user_seconds max_rss_kb" of it to file $1.
# User time: the shell's `times` for its children, in a subshell of its own
# (1 ms; /usr/bin/time's %U rounds to 10 ms, 1 % of a native run). Peak
# memory: /usr/bin/time's %M, the child's getrusage. A wrapper's own resident
# size counts in its child's peak (fork copies it, exec keeps the high-water
# mark), so the small /usr/bin/time is preferred; the python3 fallback
# reports at least the interpreter's size (about 10 MB).
measure() {
  local out=$1
  shift
  (
    status=0
    if [[ -x /usr/bin/time ]]; then
      /usr/bin/time -f '%M' -o "$out.rss" "$@" || status=$?
    else
      python3 -c '
import resource, subprocess, sys
status = subprocess.call(sys.argv[2:])
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
sys.exit(status)' "$out.rss" "$@" || status=$?
    fi
    # Second line of `times`: the children's user and system time, "XmY.YYYs".
    # (Not in a pipeline: that would be another process, without children.)
    times >"$out.times"
    user=$(awk 'NR == 2 {split($1, t, /[ms]/); printf "%.3f", t[1] * 60 + t[2]}' "$out.times")
    echo "$user $(tail -n 1 "$out.rss")" >"$out"
    exit "$status"
  )
}

median() { sort -g | awk '{v[NR] = $1} END {if (NR == 0) exit 1; print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Numbers for the tables.
thousands() { awk -v x="$1" 'BEGIN {s = sprintf("%.0f", x); o = ""; while (length(s) > 3) {o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3)} print s o}'; }
ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN {if (b == 0) print "n/a"; else printf "%.*f\n", d, a / b}'; }

# --------------------------------------------------------------------------
# Build both revisions

BASE_ARG=$1
HEAD_ARG=${2:-}
declare -A BIN=() REV_LABEL=()  # by side: folder of the programs, name
START=$(date +%s)
prepare_revision base "$BASE_ARG"
prepare_revision head "$HEAD_ARG"
note "BASE = ${REV_LABEL[base]}, HEAD = ${REV_LABEL[head]}"

# --------------------------------------------------------------------------
# Models

mkdir -p "$WORK/models" "$WORK/out" "$WORK/logs" "$WORK/cg" "$WORK/times"
MODELS=()
declare -A MODEL_PDB MODEL_NT MODEL_CHAINS MODEL_NAME

add_model() {  # key name file [nucleotides chains]: counted from a PDB file when not given
  local key=$1 name=$2 pdb=$3 nt=${4:-} chains=${5:-}
  if [[ -z $nt ]]; then
    nt=$(awk 'substr($0, 1, 4) == "ATOM" && substr($0, 13, 4) == " P  " {n++} END {print n + 0}' "$pdb")
    chains=$(awk 'substr($0, 1, 4) == "ATOM" {c[substr($0, 22, 1)] = 1} END {print length(c)}' "$pdb")
  fi
  [[ $nt -gt 0 && $chains -gt 0 ]] || die "no nucleotides in $pdb"
  MODELS+=("$key")
  MODEL_PDB[$key]=$pdb
  MODEL_NT[$key]=$nt
  MODEL_CHAINS[$key]=$chains
  MODEL_NAME[$key]=$name
}

# A hairpin of n nucleotides: a random stem (fixed per length) closed by GAAA,
# built on the A-form template of HEAD.
build_hairpin() {
  local n=$1 pdb=$2
  local stem=$(((n - 4) / 2)) left="" right="" k c
  local -a letters=(A C G U)
  local state=$((12345 + n))
  for ((k = 0; k < stem; k++)); do
    # The generator of quillon_bench's hairpins (64-bit LCG, wraps as in C).
    state=$((state * 6364136223846793005 + 1442695040888963407))
    c=$(((state >> 33) & 0x7fffffff))
    left+=${letters[c % 4]}
  done
  for ((k = stem - 1; k >= 0; k--)); do
    c=${left:k:1}
    case $c in A) right+=U ;; U) right+=A ;; G) right+=C ;; C) right+=G ;; esac
  done
  local dots
  dots=$(printf '%*s' "$stem" '' | tr ' ' '(')....$(printf '%*s' "$stem" '' | tr ' ' ')')
  run in_dir "$WORK/run-head" "${BIN[head]}/Quillonp_build" -t data/build/aform.template \
    "${left}GAAA${right}" "$dots" "$pdb" >"$WORK/logs/build-$n.log" 2>&1 ||
    die "Quillonp_build failed for $n nucleotides (see $WORK/logs/build-$n.log)"
}

# A straight hairpin beyond about 1,400 nucleotides does not fit the PDB
# columns, and the builder writes it as mmCIF instead.
for n in 50 200 1000 2000; do
  build_hairpin "$n" "$WORK/models/hairpin$n.pdb"
  model=$WORK/models/hairpin$n.pdb
  [[ -s $model ]] || model=$WORK/models/hairpin$n.cif
  [[ -s $model ]] || die "Quillonp_build wrote no model of $n nucleotides (see $WORK/logs/build-$n.log)"
  add_model "hairpin$n" hairpin "$model" "$n" 1
done
# The compact RNAs of the collection, five beads per nucleotide: the P4-P6
# domain and the 2,455-nt rRNA.
experimental() {  # key name file chain
  local key=$1 name=$2 file=$STRUCTURES/$3 chain=$4
  if [[ -r $file ]] && command -v python3 >/dev/null; then
    run python3 "$SCRIPT_DIR/structure_to_cg_pdb.py" "$file" "$chain" "$WORK/models/$key.pdb" \
      >"$WORK/logs/$key.log" 2>&1 || die "structure_to_cg_pdb.py failed on $file"
    add_model "$key" "$name" "$WORK/models/$key.pdb"
  else
    note "no $file or no python3: $name is left out"
  fi
}
experimental 1gid "intron P4-P6 1gid" examples/1gid.cif.gz A
experimental rrna "rRNA 6zu5 L50" ribosome/6zu5.cif.gz L50

# Fixed kT, no frame written inside the measured loop (the first frame, before
# the loop, is in the 0-iteration run as well).
cat >"$WORK/fixed.cfg" <<EOF
NUMBER_OF_ITERATIONS 0
TRA_WRITE_IN_EVERY_N_ITERATIONS 100000000
INIT_TEMP 0.95
FINAL_TEMP 0.95
EOF
if [[ -n ${QUILLON_COMPARE_KEYS:-} ]]; then
  printf '%s\n' "$QUILLON_COMPARE_KEYS" >>"$WORK/fixed.cfg"
  note "both revisions' fixed-kT runs add: $QUILLON_COMPARE_KEYS"
fi
declare -A FIXED_CFG=([base]="$WORK/fixed.cfg" [head]="$WORK/fixed-head.cfg")
{
  cat "$WORK/fixed.cfg"
  if [[ -n ${QUILLON_COMPARE_HEAD_KEYS:-} ]]; then printf '%s\n' "$QUILLON_COMPARE_HEAD_KEYS"; fi
} >"$WORK/fixed-head.cfg"
if [[ -n ${QUILLON_COMPARE_HEAD_KEYS:-} ]]; then note "HEAD's fixed-kT runs add: $QUILLON_COMPARE_HEAD_KEYS"; fi
cat >"$WORK/replica.cfg" <<EOF
NUMBER_OF_ITERATIONS 10
TRA_WRITE_IN_EVERY_N_ITERATIONS 5
INIT_TEMP 1.2
FINAL_TEMP 0.5
EOF

attempts_per_iteration() { echo $((MODEL_NT[$1] + MODEL_CHAINS[$1])); }

# --------------------------------------------------------------------------
# 1. Instructions per move attempt

cg_total() {
  awk '/^summary:/ {s = $2} /^totals:/ {t = $2} END {if (s != "") print s; else if (t != "") print t; else exit 1}' "$1" ||
    die "no instruction total in $1"
}

note "callgrind: $((${#MODELS[@]} * 4)) runs, $JOBS at a time"
CG_PIDS=() CG_TAGS=()
cg_wait() {
  local k
  for k in "${!CG_PIDS[@]}"; do
    if ! reap "${CG_PIDS[$k]}"; then
      tail -n 20 "$WORK/logs/cg-${CG_TAGS[$k]}.log" >&2
      die "callgrind run ${CG_TAGS[$k]} failed"
    fi
  done
  CG_PIDS=() CG_TAGS=()
}
for model in "${MODELS[@]}"; do
  for n in "${CG_ITER[$model]}" 0; do
    for side in base head; do
      tag=$side-$model-$n
      spawn in_dir "$WORK/run-$side" valgrind --tool=callgrind --callgrind-out-file="$WORK/cg/$tag.out" \
        "${BIN[$side]}/Quillon" -p "${MODEL_PDB[$model]}" -c "${FIXED_CFG[$side]}" -R "$SEED" -n "$n" \
        -o "$WORK/out/cg-$tag" >"$WORK/logs/cg-$tag.log" 2>&1
      CG_PIDS+=("$LAST_PID") CG_TAGS+=("$tag")
      if [[ ${#CG_PIDS[@]} -ge $JOBS ]]; then cg_wait; fi
    done
  done
done
cg_wait

# --------------------------------------------------------------------------
# 2. Move attempts per second, BASE and HEAD alternately

# Per model, BASE and HEAD alternate run by run: a burst of load from other
# work on the machine then falls on both about equally.
note "native runs: $ROUNDS rounds"
for model in "${MODELS[@]}"; do
  for ((round = 1; round <= ROUNDS; round++)); do
    for side in base head; do
      for n in "${NATIVE_ITER[$model]}" 0; do
          tag=$side-$model-$n-$round
        run in_dir "$WORK/run-$side" measure "$WORK/times/$tag" \
          "${BIN[$side]}/Quillon" -p "${MODEL_PDB[$model]}" -c "${FIXED_CFG[$side]}" -R "$SEED" -n "$n" \
          -o "$WORK/out/native-$tag" >"$WORK/logs/native-$tag.log" 2>&1 ||
          { tail -n 20 "$WORK/logs/native-$tag.log" >&2; die "native run $tag failed"; }
      done
    done
  done
done

# --------------------------------------------------------------------------
# 3. Peak memory of replica exchange, 1 and 8 replicas

note "replica exchange memory: $ROUNDS rounds"
for ((round = 1; round <= ROUNDS; round++)); do
  for side in base head; do
    for e in 1 8; do
      tag=$side-E$e-$round
      run in_dir "$WORK/run-$side" measure "$WORK/times/$tag" \
        "${BIN[$side]}/Quillon" -p "${MODEL_PDB[hairpin50]}" -c "$WORK/replica.cfg" -R "$SEED" -E "$e" \
        -o "$WORK/out/replica-$tag" >"$WORK/logs/replica-$tag.log" 2>&1 ||
        { tail -n 20 "$WORK/logs/replica-$tag.log" >&2; die "replica run $tag failed"; }
    done
  done
done

# --------------------------------------------------------------------------
# Tables

per_attempt() {  # side model: instructions per attempt
  local side=$1 model=$2 n=${CG_ITER[$2]}
  local a b
  a=$(cg_total "$WORK/cg/$side-$model-$n.out")
  b=$(cg_total "$WORK/cg/$side-$model-0.out")
  awk -v a="$a" -v b="$b" -v n="$n" -v m="$(attempts_per_iteration "$model")" \
    'BEGIN {printf "%.1f\n", (a - b) / (n * m)}'
}

# Attempts per second of every round of a side and model, one a line. The
# set-up time subtracted is the median of the rounds' 0-iteration runs (a few
# tens of ms, whose own jitter would otherwise add to every round).
attempts_per_second() {
  local side=$1 model=$2 n=${NATIVE_ITER[$2]} m round u0
  m=$(attempts_per_iteration "$model")
  u0=$(for ((round = 1; round <= ROUNDS; round++)); do
    cut -d' ' -f1 "$WORK/times/$side-$model-0-$round"
  done | median)
  for ((round = 1; round <= ROUNDS; round++)); do
    awk -v n="$n" -v m="$m" -v u="$(cut -d' ' -f1 "$WORK/times/$side-$model-$n-$round")" -v u0="$u0" \
      'BEGIN {d = u - u0; if (d <= 0) d = 0.001; printf "%.1f\n", n * m / d}'
  done
}

peak_kb() {  # side replicas: median max RSS in kB
  local side=$1 e=$2 round
  for ((round = 1; round <= ROUNDS; round++)); do
    cut -d' ' -f2 "$WORK/times/$side-E$e-$round"
  done | median
}
mb() { awk -v k="$1" 'BEGIN {printf "%.1f\n", k / 1024}'; }

model_label() { echo "${MODEL_NAME[$1]} ($2 iteration$([[ $2 == 1 ]] || echo s))"; }

echo
echo "BASE = ${REV_LABEL[base]}, HEAD = ${REV_LABEL[head]}"
echo
echo "Instructions per move attempt (callgrind, seed $SEED, kT 0.95; run of N iterations minus run of 0):"
echo
echo "| model | nt | BASE | HEAD | HEAD/BASE |"
echo "|---|---|---|---|---|"
for model in "${MODELS[@]}"; do
  b=$(per_attempt base "$model")
  h=$(per_attempt head "$model")
  printf '| %s | %s | %s | %s | %s |\n' "$(model_label "$model" "${CG_ITER[$model]}")" \
    "$(thousands "${MODEL_NT[$model]}")" "$(thousands "$b")" "$(thousands "$h")" "$(ratio "$h" "$b" 3)"
done

# BASE and HEAD: the median of the rounds. HEAD/BASE: the median of the
# rounds' own ratios; the two runs of a round follow each other within a
# second or two, so a burst of load from other work on the machine mostly
# slows both, and these ratios scatter far less than the single runs do.
echo
echo "Move attempts per second (user CPU time minus that of a 0-iteration run; median of $ROUNDS rounds, BASE and HEAD alternately; HEAD/BASE: median of the rounds' ratios):"
echo
echo "| model | nt | BASE | HEAD | HEAD/BASE |"
echo "|---|---|---|---|---|"
for model in "${MODELS[@]}"; do
  attempts_per_second base "$model" >"$WORK/aps-base"
  attempts_per_second head "$model" >"$WORK/aps-head"
  b=$(median <"$WORK/aps-base")
  h=$(median <"$WORK/aps-head")
  r=$(paste -d' ' "$WORK/aps-base" "$WORK/aps-head" | awk '{print $2 / $1}' | median)
  printf '| %s | %s | %s | %s | %.2f |\n' "$(model_label "$model" "${NATIVE_ITER[$model]}")" \
    "$(thousands "${MODEL_NT[$model]}")" "$(thousands "$b")" "$(thousands "$h")" "$r"
done

# The goals are stated on the hairpins of 50 and 2,000 nucleotides: their
# attempts per second and the ratio of the two, per side.
echo
echo "Hairpins of 2,000 and 50 nucleotides (attempts per second, medians above):"
echo
echo "| | BASE | HEAD |"
echo "|---|---|---|"
for side in base head; do
  attempts_per_second "$side" hairpin50 | median >"$WORK/goal-$side-50"
  attempts_per_second "$side" hairpin2000 | median >"$WORK/goal-$side-2000"
done
printf '| 2,000 nt / 50 nt | %s | %s |\n' "$(ratio "$(cat "$WORK/goal-base-2000")" "$(cat "$WORK/goal-base-50")" 2)" \
  "$(ratio "$(cat "$WORK/goal-head-2000")" "$(cat "$WORK/goal-head-50")" 2)"

echo
echo "Peak resident memory, replica exchange on the hairpin (MB; median of $ROUNDS):"
echo
echo "| model | nt | BASE | HEAD | HEAD/BASE |"
echo "|---|---|---|---|---|"
b1=$(peak_kb base 1) h1=$(peak_kb head 1) b8=$(peak_kb base 8) h8=$(peak_kb head 8)
nt50=$(thousands "${MODEL_NT[hairpin50]}")
printf '| hairpin, -E 1 | %s | %s | %s | %s |\n' "$nt50" "$(mb "$b1")" "$(mb "$h1")" "$(ratio "$h1" "$b1")"
printf '| hairpin, -E 8 | %s | %s | %s | %s |\n' "$nt50" "$(mb "$b8")" "$(mb "$h8")" "$(ratio "$h8" "$b8")"
be=$(ratio "$b8" "$b1" 3) he=$(ratio "$h8" "$h1" 3)
printf '| hairpin, ratio E8/E1 | %s | %s | %s | %s |\n' "$nt50" "$be" "$he" \
  "$(awk -v b1="$b1" -v b8="$b8" -v h1="$h1" -v h8="$h8" 'BEGIN {printf "%.2f\n", (h8 / h1) / (b8 / b1)}')"

echo
note "done in $(($(date +%s) - START)) s"
