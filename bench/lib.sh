# Shared pieces of the benchmark scripts, sourced by them, never run: the
# benchmark tree, timing a program with its peak memory, and the phase lines
# every figure is kept as, in bench_phase.h's form (name, count, what was
# counted, seconds, peak KiB at the start, peak KiB at the end), one per
# line of a phase file.
#
# A peer that cannot run leaves a line of its own instead: name, 0,
# "missing" and the reason with how to get it.
# shellcheck shell=bash

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=$bench_root/build-bench

# Configures the benchmark tree once (optimised as shipped, benchmarks on),
# and again when a CMakeLists.txt changed, so its targets are known before
# anything is built.
bench_configure() {
  if [[ ! -f $bench_build/build.ninja ]]; then
    cmake -S "$bench_root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANE_BENCH=ON >&2
  fi
  ninja -C "$bench_build" build.ninja >&2
}

# Brings the named targets of the benchmark tree up to date.
bench_build_targets() {
  bench_configure
  cmake --build "$bench_build" --target "$@" >&2
}

# Whether the benchmark tree defines a target (some are built only where
# their library is installed).
bench_has_target() {
  # Not grep -q: ninja, cut off early, would fail the pipe.
  ninja -C "$bench_build" -t targets all 2>/dev/null | grep "^$1:" >/dev/null
}

# Runs a program with its standard output to OUT and its standard error to
# OUT.err, and sets bench_elapsed (wall seconds) and bench_peak_kib (what
# /usr/bin/time -f %M reports: the largest resident set of the program and
# of the children it waited for). Answers the program's status.
bench_time() {
  local out=$1 start end status=0
  shift
  # The decimal point, whatever the locale: awk reads it.
  start=${EPOCHREALTIME/,/.}
  /usr/bin/time -f %M -o "$out.peak" "$@" >"$out" 2>"$out.err" || status=$?
  end=${EPOCHREALTIME/,/.}
  bench_elapsed=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }')
  # A failed program's status line comes first.
  bench_peak_kib=$(tail -n 1 "$out.peak")
  return $status
}

# The phase line of the last bench_time run: bench_phase NAME COUNT UNIT.
# Only the peak at the end is known from outside.
bench_phase() {
  printf '%s\t%s\t%s\t%s\t0\t%s\n' "$1" "$2" "$3" "$bench_elapsed" "$bench_peak_kib"
}

# bench_missing NAME REASON
bench_missing() {
  printf '%s\t0\tmissing\t%s\n' "$1" "$2"
}

# The text for a missing peer: how bench/run.sh installs its package.
bench_install_hint() {
  printf 'not installed (bench/run.sh --install-peers installs package %s)' "$1"
}

# bench_failed NAME OUT: a peer that ran and failed, with the first line it
# wrote to standard error.
bench_failed() {
  bench_missing "$1" "failed: $(head -n 1 "$2.err")"
}

# A file's size in megabytes with one decimal; 0.0 for a file that is not there.
bench_mb() {
  awk -v b="$(stat -c %s "$1" 2>/dev/null || echo 0)" 'BEGIN { printf "%.1f", b / 1e6 }'
}

# Prints a phase file as one table, the missing peers with their reasons.
bench_table() {
  awk -F '\t' '
    BEGIN { printf "%-28s %10s %-9s %10s %12s %10s %10s\n", "phase", "count", "of", "seconds", "per second", "peak MiB", "from MiB" }
    $3 == "missing" { printf "%-28s %s\n", $1, $4; next }
    NF == 6 {
      printf "%-28s %10d %-9s %10.3f %12.0f %10.1f %10.1f\n", $1, $2, $3, $4, ($4 > 0 ? $2 / $4 : 0), $6 / 1024, $5 / 1024
    }' "$1"
}

# Prints one line per figure: the figure's phase with its rate and peak
# memory, then each peer's time, peak memory and time ratio (the peer's time
# over ours: above 1, the peer is slower), with the peer's count when it
# counted something else or another number.
# Usage: bench_rows PHASES, with one figure a line on standard input:
#   LABEL<TAB>OUR PHASE<TAB>PEER LABEL=PEER PHASE<TAB>...
bench_rows() {
  awk -F '\t' '
    FILENAME == ARGV[1] {
      # A missing line keeps its reason where the seconds are.
      if (NF >= 4) { count[$1] = $2; unit[$1] = $3; seconds[$1] = $4; peak[$1] = $6; missing[$1] = ($3 == "missing") }
      next
    }
    function mib(kib) { return sprintf("%.1f MiB", kib / 1024) }
    function rate(n, s, u) {
      if (s <= 0) return "-"
      return sprintf(n / s >= 100 ? "%.0f%s/s" : "%.2f%s/s", n / s, u == "MiB" ? " MiB" : "")
    }
    {
      ours = $2
      if (!(ours in seconds)) { line = sprintf("%-15s not measured (see the messages above)", $1) }
      else if (missing[ours]) { line = sprintf("%-15s not measured: %s", $1, seconds[ours]) }
      else {
        line = sprintf("%-15s %9d %-8s %8.3f s %11s %10s", $1, count[ours], unit[ours], seconds[ours], rate(count[ours], seconds[ours], unit[ours]), mib(peak[ours]))
      }
      for (i = 3; i <= NF; ++i) {
        split($i, peer, "=")
        name = peer[2]
        if (!(name in seconds)) { line = line sprintf("  | %s not run", peer[1]); continue }
        if (missing[name]) { line = line sprintf("  | %s %s", peer[1], seconds[name]); continue }
        line = line sprintf("  | %s %.3f s %s", peer[1], seconds[name], mib(peak[name]))
        if (ours in seconds && !missing[ours] && seconds[ours] > 0) line = line sprintf(" ratio %.2f×", seconds[name] / seconds[ours])
        if (!(ours in seconds) || unit[name] != unit[ours] || count[name] != count[ours]) line = line sprintf(" (%d %s)", count[name], unit[name])
      }
      print line
    }' "$1" -
}

# Stops the loopback server bench_serve started, if it still runs.
bench_stop_server() {
  if [[ -n ${bench_server_pid:-} ]]; then
    kill "$bench_server_pid" 2>/dev/null || true
    wait "$bench_server_pid" 2>/dev/null || true
    bench_server_pid=
  fi
}

# Serves FILE over loopback with tools/loopback_server as /NAME and sets
# bench_url to it: bench_serve WORK FILE NAME. The caller stops it with
# bench_stop_server (on every path: from its exit trap too).
bench_serve() {
  local work=$1 file=$2 name=$3 port
  printf '{"paths": {"/%s": {"body_file": "%s", "content_type": "application/octet-stream"}}}\n' \
    "$name" "$file" >"$work/server.json"
  /usr/bin/python3 "$bench_root/tools/loopback_server/loopback_server.py" "$work/server.jsonl" "$work/server.json" \
    >"$work/server.port" 2>"$work/server.err" &
  bench_server_pid=$!
  for _ in $(seq 100); do
    [[ -s $work/server.port ]] && break
    sleep 0.05
  done
  port=$(head -n 1 "$work/server.port")
  if [[ -z $port ]]; then
    echo "bench: the loopback server did not start: $(cat "$work/server.err")" >&2
    return 1
  fi
  # shellcheck disable=SC2034 # read by the caller
  bench_url="http://127.0.0.1:$port/$name"
}
