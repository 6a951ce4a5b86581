# Helpers for the start-*.sh scripts (sourced).

# record_pid PID: the server is stopped by stop.sh.
record_pid() { echo "$1" >> "$STATE/pids"; }

# export_port NAME PORT: tests read the port from the environment.
export_port() { echo "$1=$2" >> "$STATE/env"; }

# wait_port PORT [SECONDS]: waits until something accepts on 127.0.0.1:PORT.
wait_port() {
  local port=$1 limit=${2:-30} i
  for ((i = 0; i < limit * 10; i++)); do
    (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "port $port did not open" >&2
  return 1
}

# self_signed DIR NAME: writes DIR/NAME.crt and DIR/NAME.key for CN=localhost.
self_signed() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=localhost" \
    -keyout "$1/$2.key" -out "$1/$2.crt" >/dev/null 2>&1
}

# start_nginx DIR PLAIN_PORT TLS_PORT [CONNECTIONS]: nginx in the foreground
# with a plain and a TLS listener (self-signed) on 127.0.0.1, each answering
# "ok"; its PID is recorded.
start_nginx() {
  local dir=$1 plain=$2 tls=$3 conns=${4:-4096}
  self_signed "$dir" nginx
  mkdir -p "$dir/nginx-tmp"
  cat >"$dir/nginx.conf" <<CFG
daemon off;
worker_processes 1;
worker_rlimit_nofile $((conns + 64));
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections $conns; }
http {
  access_log off;
  client_body_temp_path $dir/nginx-tmp;
  server {
    listen 127.0.0.1:$plain backlog=4096;
    location / { return 200 "ok\n"; }
  }
  server {
    listen 127.0.0.1:$tls ssl backlog=4096;
    ssl_certificate $dir/nginx.crt;
    ssl_certificate_key $dir/nginx.key;
    location / { return 200 "ok\n"; }
  }
}
CFG
  nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx.log" 2>&1 &
  record_pid $!
}
