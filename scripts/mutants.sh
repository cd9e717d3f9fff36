#!/usr/bin/env bash
# Mutation check: makes each small change of scripts/mutants.tsv to a source
# tree, one at a time, rebuilds what the change's guarding tests need, runs
# those tests and puts the file back. A change that no test notices (a
# survivor) marks behaviour that nothing holds.
#
#   bash scripts/mutants.sh [--tree DIR] [--only ID,ID,...] [--table FILE] [--dry]
#
# --only: ids or patterns (A-*, B-mk-*) of the mutants to run.
# --tree: the checkout to mutate (default: the one this script lives in),
#         already built with scripts/build.sh into DIR/build; it may be an
#         older commit (git worktree add), where a change whose code is not
#         there is "not-applicable".
# First runs every guarding test on the tree as it is (and stops if one
# fails). Prints one line per mutant, "id<TAB>result<TAB>killing tests",
# result one of killed (a test that runs out of time, MUTANT_TIMEOUT
# seconds, counts and is marked so), survived, build-fails, not-applicable,
# no-test (the tree has none of its tests) or equivalent, then a Markdown
# table; --dry only says whether each change applies and builds nothing.
# A guarding test the tree lacks is left out and named in the line. Every
# mutated file is restored, also on Ctrl-C and on a failed build, and the
# run ends with git diff --quiet on each of them. The failing tests' and
# builds' output is kept in DIR/build/mutant_logs/.
#
# Table lines (tab-separated, # starts a comment):
#   id  file  substitution  tests  what-the-change-means
# file is relative to the tree; substitution is a perl s### expression that
# must match exactly once in that file; tests is a space-separated list of
#   pkg/test_binary[:gtest_filter]   a gtest program of package pkg
#   pkg/path/to/file.test            a rostest file of package pkg
# An id ending in "~" is an equivalent change (it alters no behaviour), kept
# for the record and not run.
set -uo pipefail
script_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
tree="$(cd "$script_dir/.." && pwd)"
table="$script_dir/mutants.tsv"
only=""
dry=false
while [ $# -gt 0 ]; do
  case "$1" in
    --tree) tree="$(cd "$2" && pwd)"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --table) table="$2"; shift 2 ;;
    --dry) dry=true; shift ;;
    *) echo "mutants: unknown argument $1 (--tree DIR, --only ID,..., --table FILE)" >&2; exit 2 ;;
  esac
done
build="$tree/build"
[ -f "$build/devel/setup.bash" ] || { echo "mutants: $tree is not built (run scripts/build.sh there)" >&2; exit 2; }
export PATH="/usr/bin:/bin:$PATH" ROS_PYTHON_VERSION=3
# rostest starts a master of its own on a free port; anything else talks to this one.
export ROS_MASTER_URI="${ROS_MASTER_URI:-http://localhost:11335}"
timeout_s="${MUTANT_TIMEOUT:-900}"
jobs="${JOBS:-6}"
work="$(mktemp -d)"
logs="$build/mutant_logs"   # the failing tests' and builds' output, by mutant
mkdir -p "$logs"
mutated=""   # the file under change, relative to the tree
changed=()   # every file changed in this run

restore() {
  if [ -n "$mutated" ]; then
    cp "$work/original" "$tree/$mutated"   # a new mtime: the next build recompiles it
    mutated=""
  fi
}
trap 'restore; rm -rf "$work"' EXIT
trap 'restore; echo "mutants: interrupted, $tree restored" >&2; exit 130' INT TERM

# build_target pkg/entry: the target that builds what one test needs.
build_target() {
  local pkg="${1%%/*}" rest="${1#*/}"
  rest="${rest%%:*}"
  if [[ "$rest" == *.test ]]; then
    echo "build_for_run_tests_${pkg}_rostest_${rest//\//_}"
  else
    echo "build_for_run_tests_${pkg}_gtest_${rest}"
  fi
}

# run_test pkg/entry log: 0 when the test passes.
run_test() {
  local pkg="${1%%/*}" rest="${1#*/}" filter=""
  if [[ "$rest" == *:* ]]; then filter="${rest#*:}"; rest="${rest%%:*}"; fi
  if [[ "$rest" == *.test ]]; then
    ( set +u && source "$build/devel/setup.bash" &&
      timeout "$timeout_s" rostest --pkgdir="$tree/$pkg" --package="$pkg" --results-filename mutant.xml \
        --results-base-dir "$work/results" "$tree/$pkg/$rest" ) < /dev/null > "$2" 2>&1
  else
    ( cd "$work" && timeout "$timeout_s" "$build/devel/lib/$pkg/$rest" ${filter:+--gtest_filter="$filter"} ) < /dev/null > "$2" 2>&1
  fi
}

# selected id: whether --only names the mutant (every one without --only).
selected() {
  [ -z "$only" ] && return 0
  local pattern
  for pattern in ${only//,/ }; do
    # shellcheck disable=SC2053
    [[ "$1" == $pattern ]] && return 0
  done
  return 1
}

# The tree's test targets: a test added after its commit is not there.
known=" $(cmake --build "$build" --target help | sed -nE 's/^\.\.\. (build_for_[^ ]+).*/\1/p' | paste -sd ' ') "

# Every guarding test must pass on the tree as it is, or a failure under a
# change would tell nothing.
baseline=()
while IFS=$'\t' read -r -u 3 id file sub tests meaning; do
  [ -z "$id" ] || [[ "$id" == \#* ]] || [[ "$id" == *"~" ]] && continue
  selected "$id" || continue
  for t in $tests; do
    [[ "$known" == *" $(build_target "$t") "* ]] && [[ " ${baseline[*]} " != *" $t "* ]] && baseline+=("$t")
  done
done 3< "$table"
if [ "$dry" = false ] && [ ${#baseline[@]} -gt 0 ]; then
  targets=()
  for t in "${baseline[@]}"; do targets+=("$(build_target "$t")"); done
  cmake --build "$build" -j"$jobs" --target "${targets[@]}" > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; echo "mutants: $tree does not build as it is" >&2; exit 1; }
  for t in "${baseline[@]}"; do
    run_test "$t" "$logs/baseline.log" ||
      { echo "mutants: $t fails on $tree as it is (see $logs/baseline.log)" >&2; exit 1; }
  done
  echo "baseline: ${#baseline[@]} guarding tests pass on $tree as it is" >&2
fi

results=()
while IFS=$'\t' read -r -u 3 id file sub tests meaning; do
  [ -z "$id" ] || [[ "$id" == \#* ]] && continue
  selected "$id" || continue
  killers="" result=""
  if [[ "$id" == *"~" ]]; then
    result="equivalent"
  elif [ ! -f "$tree/$file" ]; then
    result="not-applicable"
  else
    # Apply the change to a copy; it must match exactly once.
    n=$(perl -e 'my ($f, $s, $o) = @ARGV; open(my $in, "<", $f) or die; local $/; $_ = <$in>;
                 my $n = eval($s . "g"); die $@ if $@; open(my $out, ">", $o) or die; print $out $_; print $n + 0;' \
          "$tree/$file" "$sub" "$work/mutant")
    present="" missing=""
    for t in $tests; do
      if [[ "$known" == *" $(build_target "$t") "* ]]; then present+=" $t"; else missing+=" ${t#*/}"; fi
    done
    [ -z "$missing" ] || killers="(not in this tree:$missing)"
    if [ "$n" != "1" ]; then
      result="not-applicable"
    elif [ -z "$present" ]; then
      result="no-test"
    elif [ "$dry" = true ]; then
      result="applies"
    else
      tests="$present"
      rm -f "$logs/$id.log" "$logs/$id.build.log"
      cp "$tree/$file" "$work/original"
      mutated="$file"
      changed+=("$file")
      cp "$work/mutant" "$tree/$file"
      targets=()
      for t in $tests; do targets+=("$(build_target "$t")"); done
      if ! cmake --build "$build" -j"$jobs" --target "${targets[@]}" > "$work/build.log" 2>&1; then
        result="build-fails"
        cp "$work/build.log" "$logs/$id.build.log"
      else
        found=""
        for t in $tests; do
          run_test "$t" "$work/test.log"
          status=$?
          [ "$status" = 0 ] && continue
          cat "$work/test.log" >> "$logs/$id.log"
          if [[ "$t" == *.test ]]; then
            name="${t#*/}"; name="${name##*/}"
            failed=$(sed -nE 's/^\[[^]]*\/([A-Za-z0-9_]+)\]\[(FAILURE|ERROR)\].*/\1/p' "$work/test.log" | sort -u | head -n 3 | paste -sd ' ')
            [ -z "$failed" ] || name="$name: $failed"
          else
            name=$(sed -nE 's/^\[  FAILED  \] ([A-Za-z0-9_/]+\.[A-Za-z0-9_/.]+)([ ,].*)?$/\1/p' "$work/test.log" | sort -u | head -n 3 | paste -sd ' ')
            [ -n "$name" ] || name="${t#*/}"
          fi
          [ "$status" = 124 ] && name="$name (timeout)"
          found="${found:+$found, }$name"
        done
        result=$([ -n "$found" ] && echo killed || echo survived)
        killers="$found${killers:+ $killers}"
      fi
      restore
    fi
  fi
  printf '%s\t%s\t%s\n' "$id" "$result" "$killers"
  results+=("$id"$'\t'"$file"$'\t'"$meaning"$'\t'"$result"$'\t'"$killers")
done 3< "$table"

echo
echo "| id | file | change | result | killed by |"
echo "| --- | --- | --- | --- | --- |"
for r in "${results[@]}"; do
  IFS=$'\t' read -r id file meaning result killers <<< "$r"
  echo "| $id | \`$file\` | $meaning | $result | $killers |"
done

status=0
for f in $(printf '%s\n' "${changed[@]}" | sort -u); do
  git -C "$tree" diff --quiet -- "$f" || { echo "mutants: $f differs from its commit after the run" >&2; status=1; }
done
exit $status
