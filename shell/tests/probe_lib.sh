# Sourced by the shell's probe scripts: a throwaway home, the app's pid and
# its log under it, and a wait for a line of that log.
home=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$home" 2>/dev/null || true; }
trap cleanup EXIT
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache

wait_for() {  # wait_for <text>: until the log has it, or fail
  for _ in $(seq 600); do
    grep -q "$1" "$home/log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "orvella ended before '$1'"; cat "$home/log"; exit 1; }
    sleep 0.1
  done
  echo "never saw '$1'"; cat "$home/log"; exit 1
}
