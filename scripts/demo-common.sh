# Sourced by scripts/run-demo and scripts/screenshots: the demo day's server, the program copy
# that logs on to it and its profile, shared so that both start the same day the same way.
#
#   demo_start BUILD PROGRAM [PLAN]
#                      makes the run's folder $work, BUILD/run-NAME for a PROGRAM named NAME,
#                      which the next run replaces and this one keeps (the day's logs, the
#                      server's log and the tables a trader exported stay there), and copies
#                      PROGRAM into it (so that its store's folders are made there), setting
#                      $program to the copy; gives the copy the demo user's order-signing key,
#                      made afresh by torg_demo_key of BUILD (its public key in
#                      $work/demo-key.asc); starts the test application server of BUILD with the
#                      demo exchange day on a free port of 127.0.0.1 (DEMO_ROWS, 20000 by default,
#                      rows of its large tables), its order desk trusting that key, and sets $port
#                      from its "port=N" line (the server is stopped at exit); and sets $profile,
#                      the logon profile's arguments, whose cryptpass unlocks the key. The server
#                      plays the day of the scenarios' plan PLAN on its clock (demo-day/day.plan
#                      by default: the session, its auctions and a market seeded by DEMO_SEED
#                      that sends DEMO_RATE records a second, the server's defaults when unset).

# The demo user's signing password: it seals the key's passphrase in the store.
demo_cryptpass=demo-sign

demo_start() {
  local build=$1
  local server="$build/tests/appserver/torg_appserver"
  local plan=${3:-demo-day/day.plan}
  work="$(cd "$build" && pwd)/run-$(basename "$2")"
  rm -rf "$work"
  mkdir -p "$work"
  demo_pid=""
  demo_runtime=""
  trap 'if [ -n "$demo_pid" ]; then kill "$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
    if [ -n "$demo_runtime" ]; then rm -rf "$demo_runtime"; fi' EXIT
  program="$work/$(basename "$2")"
  cp "$2" "$program"
  # The key's engine works in a key home of the run's folder.
  TMPDIR="$work" "$build/tests/demokey/torg_demo_key" "$program" "$demo_cryptpass" "$work/demo-key.asc" ||
    { echo "Ключ подписи демо-пользователя не создан"; exit 1; }
  # The server prints "port=N" once it listens; its log goes to a file of the run's folder.
  # DEMO_SEED and DEMO_RATE reach the server through the environment.
  "$server" --port 0 --script demo-day/logon --model demo-day/model.list --rows "${DEMO_ROWS:-20000}" --day "$plan" \
    --desk demo-day/desk.list --trusted-key "$work/demo-key.asc" >"$work/port" 2>"$work/server.log" </dev/null &
  demo_pid=$!
  for _ in $(seq 1 600); do
    grep -q '^port=' "$work/port" 2>/dev/null && break
    kill -0 "$demo_pid" 2>/dev/null || { echo "Сервер не запустился:"; cat "$work/server.log"; exit 1; }
    sleep 0.1
  done
  port=$(sed -n 's/^port=//p' "$work/port")
  # Qt wants a private runtime folder; a session without a desktop (ssh, CI) has none. The
  # program's local socket is made there, whose whole path a socket address holds only up to
  # 107 bytes: a short folder of the temporary folder, removed at the end, not the run's.
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    demo_runtime=$(mktemp -d "${TMPDIR:-/tmp}/torg-xdg.XXXXXX")
    export XDG_RUNTIME_DIR="$demo_runtime"
  fi
  [ -n "$port" ] || { echo "Сервер не сообщил порт"; exit 1; }
  profile=(srvhost=127.0.0.1 srvport="$port" srvname=MAIN username=demo userpass=demo torgsystem=TORG_COM/MAIN
    cryptpass="$demo_cryptpass")
}
