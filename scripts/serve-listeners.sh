#!/usr/bin/env bash
# Starts nginx as the listeners' front of a running listening service, on a free loopback port:
# it hands out the live and replay playlists and the segments from the service's data folder
# (public/) with cache headers for them, and passes every other call to the service. It runs as
# the current user, with its process id, logs and temporary files in a folder of its own, until
# Ctrl+C or SIGTERM.
#   scripts/serve-listeners.sh SERVICE_PORT DATA_FOLDER [PORT_FILE]
# Start the service with --proxy 127.0.0.1, so that its limits per address (chat, hearts,
# sign-in) apply to each listener rather than to the front:
#   python3 -m service --port 8080 --data ~/lumenhall-service --proxy 127.0.0.1 &
#   scripts/serve-listeners.sh 8080 ~/lumenhall-service
# PORT_FILE, when given, receives the front's port once it listens.
set -euo pipefail
BOOTH_ROOT="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 2 ] || { sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
service_port="$1" data="$(cd "$2" && pwd)" port_file="${3:-}"
command -v nginx >/dev/null || { echo "nginx is not installed (Debian's package nginx)" >&2; exit 2; }
[ -d "$data/public" ] || { echo "$data/public is missing: is the service running with --data $data?" >&2; exit 2; }
# The service started with --proxy trusts a caller's X-Real-IP only beside this secret, which it
# keeps in its data folder: another program at the front's address cannot name its callers.
[ -r "$data/front-secret" ] || { echo "$data/front-secret is missing: start the service with --proxy 127.0.0.1" >&2; exit 2; }
secret="$(tr -dc '0-9a-f' < "$data/front-secret")"

dir="$(mktemp -d "${TMPDIR:-/tmp}/lumenhall-front-XXXXXX")"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 0' INT TERM

# A free loopback port: the kernel picks one, nginx takes it a moment later.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
# nginx started by root hands its workers to another user unless told to keep this one.
user=""
[ "$(id -u)" -eq 0 ] && user="user $(id -un) $(id -gn);"
sed -e "s|@DIR@|$dir|g" -e "s|@PUBLIC@|$data/public|g" -e "s|@SERVICE@|127.0.0.1:$service_port|g" \
    -e "s|@LISTEN@|127.0.0.1:$port|g" -e "s|@USER@|$user|g" \
    -e "s|@ORIGIN@|127.0.0.1:$port|g" "$BOOTH_ROOT/service/nginx/listeners.conf" > "$dir/nginx.conf"
sed -e "s|@SECRET@|$secret|g" "$BOOTH_ROOT/service/nginx/proxy.conf" > "$dir/proxy.conf"
sed -e "s|@SECRET@|$secret|g" "$BOOTH_ROOT/service/nginx/page-proxy.conf" > "$dir/page-proxy.conf"
chmod 600 "$dir/proxy.conf" "$dir/page-proxy.conf"
cp "$BOOTH_ROOT/service/nginx/shared.conf" "$dir/"

nginx -p "$dir" -e "$dir/error.log" -c "$dir/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
for _ in $(seq 100); do
    if python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$port" 2>/dev/null; then
        break
    fi
    kill -0 "$nginx_pid" 2>/dev/null || { cat "$dir/error.log" >&2; nginx_pid=""; exit 1; }
    sleep 0.1
done
[ -n "$port_file" ] && { echo "$port" > "$port_file.tmp"; mv "$port_file.tmp" "$port_file"; }
echo "listeners' front on http://127.0.0.1:$port (the service: http://127.0.0.1:$service_port)"
wait "$nginx_pid"
