#!/usr/bin/env bash
# The run command as a newcomer meets it, from the point where
# scripts/run.sh has built the test configuration: the shell against the
# bundled demo pages in the private namespace, on a virtual display of its
# own (no DISPLAY), and the screenshot command that it prints, run from
# outside the namespace as from another terminal. The screenshot must show
# the demo's sign-in page, without a banner of the main window's script.
# Then Ctrl+C, as a terminal sends it to its foreground job (SIGINT to the
# whole process group): the shell quits as its tray's Quit does (exit code 0,
# the window state saved, its lock and socket gone), with its
# display and D-Bus session still there while it quits, and they are gone
# when the run command ends.
#   tests/run-command/run_command_test.sh BUILD_DIR
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
group=

finish() {
  if [ -n "$group" ]; then
    kill -INT -- "-$group" 2>/dev/null || true  # Ctrl+C, as the run command says
    for _ in $(seq 100); do kill -0 -- "-$group" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$group" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

fail() {
  echo "run_command_test: $*" >&2
  echo "--- what the run command printed:" >&2
  cat "$work/out" >&2
  exit 1
}

# Waits up to 60 s for a line of the run command's output that matches.
wait_for_output() {
  for _ in $(seq 600); do
    grep -q -- "$1" "$work/out" && return 0
    kill -0 "$group" 2>/dev/null || fail "the run command ended"
    sleep 0.1
  done
  fail "no line matching '$1'"
}

# How many pixels of the image have the colour.
pixels_of() {
  convert "$1" -alpha off -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:round(mean*w*h)]' info:
}

mkdir -p "$work"/{home,config,data,cache,shots}
mkdir -m 700 "$work/runtime"
# Started as scripts/run.sh starts it once built, with no display; a process
# group of its own, so that it can be ended as a whole, and SIGINT at its
# default action, as in a terminal's foreground job (a background job of
# this script's would have it ignored).
(
  cd "$source_dir"
  exec env -u DISPLAY -u WAYLAND_DISPLAY --default-signal=INT HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime" \
    setsid bash scripts/run.sh --launch "$build"
) >"$work/out" 2>&1 &
group=$!

wait_for_output '^run: no display; the shell gets a virtual one (Xvfb)$'
wait_for_output '^run: a screenshot from another terminal: '
wait_for_output 'Page load finished, swapping splash'
# The main window's script looks for the web application's marker 1.2 s
# after the load, and once more 1.5 s later, before it shows its banner:
# a banner due by then has had time to show.
sleep 8

# The demo's sign-in button: the screenshot is taken again until the page
# is on the display (a loaded machine draws it late), for up to 60 s.
command=$(sed -n 's/^run: a screenshot from another terminal: //p' "$work/out")
shot=$work/shots/shot.png
button=0
for _ in $(seq 30); do
  rm -f "$shot"
  (cd "$work/shots" && timeout 60 bash -c "$command") || fail "the screenshot command failed: $command"
  [ -s "$shot" ] || fail "the screenshot command made no shot.png: $command"
  button=$(pixels_of "$shot" '#4f7cff')
  [ "$button" -gt 1000 ] && break
  sleep 2
done

# And the two banners' backgrounds.
server_error=$(pixels_of "$shot" '#991b1b')
offline=$(pixels_of "$shot" '#b45309')
[ "$button" -gt 1000 ] || fail "the screenshot does not show the demo's sign-in page ($button pixels of its button)"
[ "$server_error" -eq 0 ] || fail "the demo shows the server-error banner ($server_error pixels)"
[ "$offline" -eq 0 ] || fail "the demo shows the offline banner ($offline pixels)"
echo "run_command_test: the demo's sign-in page, no banner, screenshot taken from outside the namespace"

# Ctrl+C. The namespace of the run command's helpers (the virtual display,
# the D-Bus daemon, the stand-in): none of them may outlive it.
shell=
program=$(readlink -f "$build/src/kelvara-einvoice-desktop")
for pid_dir in /proc/[0-9]*; do
  [ "$(readlink "$pid_dir/exe" 2>/dev/null)" = "$program" ] || continue
  if tr '\0' '\n' <"$pid_dir/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$work/runtime"; then
    shell=${pid_dir#/proc/}
  fi
done
[ -n "$shell" ] || fail "no process of the shell"
namespace=$(readlink "/proc/$shell/ns/net")
kill -INT -- "-$group"
status=0
wait "$group" || status=$?  # bounded by the test's timeout
ended=$group
group=
[ "$status" -eq 0 ] || fail "the run command ended with $status after Ctrl+C, not 0"
state_dir=$work/config/test.kelvara.einvoice.desktop
[ -s "$state_dir/.window-state.json" ] || fail "no window state after Ctrl+C ($(ls -A "$state_dir"))"
cut_short=$(cd "$state_dir" && ls -A | grep '^\.window-state\.json\.' || true)
[ -z "$cut_short" ] || fail "a window state cut short beside the state file: $cut_short"
# The instance's lock and socket (the desktop's libraries keep folders of
# their own there: dconf, dbus-1, at-spi).
left=$(cd "$work/runtime" && ls -A | grep -E '\.(lock|sock)$' || true)
[ -z "$left" ] || fail "left in the runtime folder after Ctrl+C: $left"
for pid_dir in /proc/[0-9]*; do
  if [ "$(readlink "$pid_dir/ns/net" 2>/dev/null)" = "$namespace" ]; then
    fail "still running after the run command ($ended) ended: $(tr '\0' ' ' <"$pid_dir/cmdline" 2>/dev/null)"
  fi
done
echo "run_command_test: Ctrl+C: exit code 0, the window state saved, the runtime folder empty, no helper left"
