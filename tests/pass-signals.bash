# Sourced by tests/run-gui and scripts/run.sh.
#
# run_passing_signals COMMAND [ARGS...]
# Runs the command in a session of its own and waits for its end; returns its
# exit status (128 + N after a death by signal N). The terminal's signals
# (Ctrl+C, a hang-up) and those sent to this process's group reach this
# process only, never the command directly; SIGINT, SIGTERM and SIGHUP that
# this process gets are passed on to the command, once each time, whether
# they were sent to this process alone or to its whole group. So the helpers
# that the caller started in sessions of their own (a display, a D-Bus
# session) are still there while the command quits, and the caller ends
# them after it.
#
# A closing terminal hangs up the job twice (the terminal's shell passes on
# its SIGHUP, and the kernel sends one more to the foreground group once that
# shell has ended): only the first SIGHUP is passed on. A signal ignored when
# this process started stays ignored for the command; bash itself ignores
# SIGINT in a background command, which is undone otherwise.
run_passing_signals() {
  local reset=() ignored ended= status=0
  # Whether this shell ignores SIGINT (rather than trapping it), from its mask.
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$$/status")
  (((0x$ignored >> (2 - 1)) & 1)) || reset=(--default-signal=INT)
  setsid env "${reset[@]}" -- "$@" <&0 &
  _passing_child=$! _passed_hup=
  trap 'kill -INT "$_passing_child" 2>/dev/null || :' INT
  trap 'kill -TERM "$_passing_child" 2>/dev/null || :' TERM
  trap '[ -n "$_passed_hup" ] || { _passed_hup=1; kill -HUP "$_passing_child" 2>/dev/null || :; }' HUP
  # A trap's signal wakes `wait` before the command has ended: -p names the
  # process only once it has.
  while [ -z "${ended:-}" ]; do
    wait -p ended "$_passing_child" && status=0 || status=$?
  done
  return "$status"
}
