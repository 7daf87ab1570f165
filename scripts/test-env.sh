#!/usr/bin/env bash
# Runs a command inside the environment the tests expect: a private 0700
# XDG_RUNTIME_DIR and HOME, a D-Bus session, an Xvfb display of its own, and
# a PulseAudio server with a virtual microphone ("vmic", fed by playing into
# the sink "vmic_sink"). Everything is torn down at the end,
# also on failure. Usage: scripts/test-env.sh <command> [args...]
#
# Nothing of the machine's desktop comes in. The session bus has a
# configuration of its own (LODRA_TEST_BUS_CONFIG, for the buses tests start
# themselves too): it starts only the services of a folder of this
# environment, which holds none, never those the machine installed (a
# notification daemon would take org.freedesktop.Notifications at the first
# Notify of any test and keep it for the bus's life); what a test needs on a
# bus it starts itself. And the display never resets: by default Xvfb starts
# over whenever its last client leaves, and a client that connects at that
# moment is refused (a launch then dies in Qt's set-up) or finds the root
# window's properties gone.
set -euo pipefail

if [ "${LODRA_IN_TEST_ENV:-}" != 1 ]; then
  scratch="$(mktemp -d /tmp/lodra-test-env.XXXXXX)"
  chmod 700 "$scratch"
  mkdir -m 700 "$scratch/run" "$scratch/home" "$scratch/dbus-services"
  xvfb_pid=""
  cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$scratch"
  }
  trap cleanup EXIT

  # The bus's configuration: the usual rules of a session bus, and one
  # folder of services, this environment's own.
  bus_config="$scratch/session-bus.conf"
  cat >"$bus_config" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$scratch/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
CONF

  # Xvfb picks a free display itself (-displayfd: it takes the lock file of
  # the first free number and writes that number once it accepts clients),
  # so environments started at the same moment never share one. -noreset:
  # it goes on as it is when its last client leaves.
  Xvfb -displayfd 3 -screen 0 1440x960x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb_pid=$!
  display=""
  for _ in $(seq 200); do
    # The number is whole once its line is.
    if [ "$(wc -l <"$scratch/display")" -ge 1 ]; then display="$(head -n 1 "$scratch/display")"; break; fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$display" ] || { echo "test-env: Xvfb did not start" >&2; cat "$scratch/xvfb.log" >&2; exit 1; }
  set +e
  env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER -u WAYLAND_DISPLAY \
    XDG_RUNTIME_DIR="$scratch/run" HOME="$scratch/home" \
    XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
    XDG_CACHE_HOME="$scratch/home/.cache" DISPLAY=":$display" LODRA_IN_TEST_ENV=1 \
    LODRA_TEST_ARTIFACTS="${LODRA_TEST_ARTIFACTS:-}" LODRA_TEST_BUS_CONFIG="$bus_config" \
    dbus-run-session --config-file="$bus_config" -- "$0" "$@"
  status=$?
  set -e
  exit $status
fi

# Inside the D-Bus session: the audio server.
pulse_log="$XDG_RUNTIME_DIR/pulse.log"
# The session bus ends as soon as this script does, and the audio server is
# one of its clients: ask it to quit and wait until it has, so it never
# outlives the bus.
stop_pulse() {
  pulseaudio -k >/dev/null 2>&1 || return 0
  for _ in $(seq 200); do pulseaudio --check >/dev/null 2>&1 || return 0; sleep 0.05; done
  echo "test-env: PulseAudio did not quit within 10 s" >&2
}
trap stop_pulse EXIT
pulseaudio -D --exit-idle-time=-1 --disallow-exit --log-target="file:$pulse_log" >/dev/null 2>&1 || true
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
if pactl info >/dev/null 2>&1; then
  pactl load-module module-null-sink sink_name=vmic_sink rate=48000 >/dev/null
  pactl load-module module-remap-source master=vmic_sink.monitor source_name=vmic >/dev/null
  pactl set-default-source vmic
  export LODRA_TEST_PULSE=1
else
  echo "test-env: PulseAudio did not start; audio tests will report it" >&2
  [ -f "$pulse_log" ] && tail -n 20 "$pulse_log" >&2
fi

"$@"
