# What the serving benchmarks share (sourced by bench/run-conveyor-vs-nginx and
# bench/run-conveyor-cold-sweep): the build's programs, nginx, a work folder removed at exit,
# conveyor trees and an nginx prefix in it, the servers pinned to BENCH_SERVER_CPUS and the
# load driver to BENCH_DRIVER_CPUS (default 2,3 and 4,5: separate cores, so a busy machine
# moves them less), and the driver's figures.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$top/bench/figures.sh"
build=${KX_BUILD_DIR:-$top/build/release}
load=$build/bench/conveyor_vs_nginx/conveyor_load
stage=$build/stage
server_cpus=${BENCH_SERVER_CPUS:-2,3}
driver_cpus=${BENCH_DRIVER_CPUS:-4,5}
max_connections=4000

if [[ ! -x $load || ! -x $stage/bin/conveyor ]]; then
  echo "build first: ./scripts/build release (missing $load or $stage/bin/conveyor)" >&2
  exit 2
fi
# nginx is the reference only here; it is installed when missing, and its service is never used.
nginx_bin=$(command -v nginx || true)
[[ -z $nginx_bin && -x /usr/sbin/nginx ]] && nginx_bin=/usr/sbin/nginx
if [[ -z $nginx_bin ]]; then
  sudo_cmd=(); [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends nginx-light >&2
  nginx_bin=/usr/sbin/nginx
fi

# Thousands of connections on each side: the driver, conveyor and nginx inherit this limit.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d /tmp/conveyor-bench.XXXXXX)
declare -A server_pids=()
stop_server() {  # stop_server NAME
  local pid=${server_pids[$1]:-}
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  unset "server_pids[$1]"
}
cleanup() {
  local name
  for name in "${!server_pids[@]}"; do stop_server "$name"; done
  rm -rf "$work"
}
trap cleanup EXIT

# Lines "<gcid hex> <size> <path> <url path>" for the driver, and the rows of conveyor's
# publish database, for the files given: add_published MANIFEST SQLFILE FILE...
add_published() {
  local manifest=$1 sql=$2 f size gcid cid
  shift 2
  for f in "$@"; do
    size=$(stat -c %s "$f")
    gcid=$(printf '%s' "$f" | sha1sum | cut -c1-40)
    cid=$(printf 'cid %s' "$f" | sha1sum | cut -c1-40)
    echo "$gcid $size $f /$(basename "$f")" >>"$manifest"
    echo "insert into published_movies values( X'$gcid', X'$cid', $size, '$f' );" >>"$sql"
  done
}

# A conveyor install tree with the shipped log properties and settings except its port:
# make_conveyor_tree TREE PORT SQLFILE [LEVEL] (LEVEL: the root logger's level instead of the
# shipped one).
make_conveyor_tree() {
  local tree=$1 port=$2 sql=$3 level=${4:-}
  mkdir -p "$tree"/{bin,conf,dat,stat,log}
  ln "$stage/bin/conveyor" "$tree/bin/conveyor" 2>/dev/null || cp "$stage/bin/conveyor" "$tree/bin/conveyor"
  cp "$stage/conf/dt_services.conf" "$stage/conf/dt_prop.conf" "$tree/conf/"
  [[ -n $level ]] && sed -i "s/^log4cplus.rootLogger=[A-Z]*,/log4cplus.rootLogger=$level,/" "$tree/conf/dt_prop.conf"
  sed -e "s/^\"port\"=.*/\"port\"=dword:$(printf '%08x' "$port")/" \
      -e "s/^\"max_connections\"=.*/\"max_connections\"=dword:$(printf '%08x' "$max_connections")/" \
      "$stage/conf/settings.conf" >"$tree/conf/settings.conf"
  sqlite3 "$tree/dat/published" "create table published_movies( gcid, cid, file_size, file_path ); begin; $(cat "$sql") commit;"
}

start_conveyor() {  # start_conveyor NAME TREE
  SVCCTL_ROOT=$2/svc taskset -c "$server_cpus" "$2/bin/conveyor" -d >"$2/conveyor.out" 2>&1 &
  server_pids[$1]=$!
}

# nginx with its own prefix and config, in the foreground of its own master process, serving
# ROOT: make_nginx PREFIX PORT ROOT.
make_nginx() {
  local prefix=$1 port=$2 root=$3
  mkdir -p "$prefix"/{logs,tmp}
  cat >"$prefix/nginx.conf" <<CONF
worker_processes 1;
worker_rlimit_nofile $((3 * max_connections));
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log warn;
events { worker_connections $((max_connections + 1000)); }
http {
  sendfile on;
  tcp_nopush on;
  access_log off;
  keepalive_requests 100000000;
  keepalive_timeout 300s;
  open_file_cache max=1000 inactive=300s;
  open_file_cache_valid 300s;
  default_type application/octet-stream;
  client_body_temp_path $prefix/tmp/body;
  proxy_temp_path $prefix/tmp/proxy;
  fastcgi_temp_path $prefix/tmp/fastcgi;
  uwsgi_temp_path $prefix/tmp/uwsgi;
  scgi_temp_path $prefix/tmp/scgi;
  server {
    listen 127.0.0.1:$port backlog=8192;
    root $root;
  }
}
CONF
}

start_nginx() {  # start_nginx NAME PREFIX
  taskset -c "$server_cpus" "$nginx_bin" -p "$2/" -c "$2/nginx.conf" -e "$2/logs/error.log" -g 'daemon off;' &
  server_pids[$1]=$!
}

run() {  # run <p2p|http> <port> <extra driver arguments...>
  local protocol=$1 port=$2
  shift 2
  taskset -c "$driver_cpus" "$load" --protocol "$protocol" --port "$port" "$@"
}

# Until a server answers one request of MANIFEST (conveyor reads its published list shortly
# after it starts): wait_ready <p2p|http> PORT MANIFEST.
wait_ready() {
  local _
  for _ in $(seq 150); do
    run "$1" "$2" --manifest "$3" --requests 1 >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  echo "no answer on port $2" >&2
  return 1
}

# Processor seconds (user + system) that a process and its threads have used so far.
cpu_seconds() {
  awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f", ($14 + $15) / hz }' "/proc/$1/stat" 2>/dev/null || echo 0
}
