#!/usr/bin/env bash
# Serves a publisher tree with nginx on 127.0.0.1, with a config from this repository and every
# run file (pid, logs, temp dirs) in RUNDIR; no system-wide nginx configuration is read or touched.
#   serve.sh start ROOT PORT RUNDIR   start nginx; returns once it answers
#   serve.sh start-edge ORIGIN PORT RUNDIR [TTL]
#                                     start a caching edge (nginx-edge.conf.in) in front of the origin
#                                     ORIGIN (host:port) that keeps the manifest TTL (default 60s)
#   serve.sh stop RUNDIR              stop the nginx started with RUNDIR; returns once it has ended
#   serve.sh free-port                print a free loopback port
# With TAVIK_SERVE_TLS_CERT and TAVIK_SERVE_TLS_KEY (PEM files) nginx serves https instead of http, and
# with TAVIK_SERVE_HTTP2=1 also offers HTTP/2 there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
nginx_bin=${NGINX:-/usr/sbin/nginx}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A readiness probe only: whether nginx answers at all, whatever its certificate.
answers() {
    if [ -n "${TAVIK_SERVE_TLS_CERT:-}" ]; then
        curl -sk -o /dev/null --max-time 1 "https://127.0.0.1:$1/.serve-ready" 2>/dev/null
    else
        curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$1/.serve-ready" 2>/dev/null
    fi
}

# run_nginx TEMPLATE PORT RUNDIR SED-ARGS...: nginx from the template with @PORT@, @RUN@, @USER@ and the
# given substitutions; returns once it answers.
run_nginx() {
    local template=$1 port=$2 run
    run=$(mkdir -p "$3" && cd "$3" && pwd)
    shift 3
    if answers "$port"; then
        echo "serve.sh: port $port on 127.0.0.1 is already in use" >&2
        exit 1
    fi
    mkdir -p "$run/temp"
    # Workers of a root master run as nobody by default and could not read a private temp dir.
    local user_line=""
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    sed -e "s|@PORT@|$port|g" -e "s|@RUN@|$run|g" -e "s|@USER@|$user_line|g" "$@" "$here/$template" \
        >"$run/nginx.conf"
    "$nginx_bin" -p "$run" -c "$run/nginx.conf" -e "$run/error.log"
    for _ in $(seq 1 100); do
        if answers "$port"; then
            # The log starts empty (the probe is not logged; an older nginx's log may remain).
            : >"$run/access.log"
            return 0
        fi
        sleep 0.05
    done
    echo "serve.sh: nginx did not answer on port $port; see $run/error.log" >&2
    stop "$run"
    exit 1
}

start() {
    local root ssl="" tls=""
    root=$(cd "$1" && pwd)
    if [ -n "${TAVIK_SERVE_TLS_CERT:-}" ]; then
        ssl=" ssl"
        [ "${TAVIK_SERVE_HTTP2:-}" = 1 ] && ssl=" ssl http2"
        tls="ssl_certificate ${TAVIK_SERVE_TLS_CERT}; ssl_certificate_key ${TAVIK_SERVE_TLS_KEY};"
    fi
    run_nginx nginx.conf.in "$2" "$3" -e "s|@ROOT@|$root|g" -e "s|@SSL@|$ssl|g" -e "s|@TLS@|$tls|g"
}

start_edge() {
    run_nginx nginx-edge.conf.in "$2" "$3" -e "s|@ORIGIN@|$1|g" -e "s|@MANIFEST_TTL@|${4:-60s}|g"
}

stop() {
    local run=$1 pid
    [ -f "$run/nginx.pid" ] || return 0
    pid=$(cat "$run/nginx.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || { rm -f "$run/nginx.pid"; return 0; }
        sleep 0.05
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$run/nginx.pid"
}

case ${1:-} in
start) [ $# -eq 4 ] || { echo "usage: $0 start ROOT PORT RUNDIR" >&2; exit 2; }; start "$2" "$3" "$4" ;;
start-edge) [ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 start-edge ORIGIN PORT RUNDIR [TTL]" >&2; exit 2; }
    start_edge "$2" "$3" "$4" "${5:-}" ;;
stop) [ $# -eq 2 ] || { echo "usage: $0 stop RUNDIR" >&2; exit 2; }; stop "$2" ;;
free-port) free_port ;;
*) echo "usage: $0 start ROOT PORT RUNDIR | start-edge ORIGIN PORT RUNDIR [TTL] | stop RUNDIR | free-port" >&2
    exit 2 ;;
esac
