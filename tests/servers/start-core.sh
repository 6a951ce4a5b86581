#!/usr/bin/env bash
# redis-server (plain and with a password), sshd, nginx (plain and TLS) and a
# telnet daemon run per connection by socat, all on 127.0.0.1.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir="$STATE/core"
mkdir -p "$dir"
rc=0

# Redis: no persistence, loopback only.
redis-server --port 26379 --bind 127.0.0.1 --save "" --appendonly no --dir "$dir" \
  >"$dir/redis.log" 2>&1 &
record_pid $!
redis-server --port 26380 --bind 127.0.0.1 --save "" --appendonly no --dir "$dir" \
  --requirepass "test-only-secret" >"$dir/redis-auth.log" 2>&1 &
record_pid $!
wait_port 26379 && export_port HA_REDIS_PORT 26379 || rc=1
wait_port 26380 && export_port HA_REDIS_AUTH_PORT 26380 || rc=1

# sshd in the foreground with its own host key and configuration.
mkdir -p /run/sshd
ssh-keygen -q -t ed25519 -N "" -f "$dir/ssh_host_ed25519_key" <<<y >/dev/null 2>&1
cat >"$dir/sshd_config" <<CFG
Port 26022
ListenAddress 127.0.0.1
HostKey $dir/ssh_host_ed25519_key
PidFile $dir/sshd.pid
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
CFG
/usr/sbin/sshd -D -e -f "$dir/sshd_config" >"$dir/sshd.log" 2>&1 &
record_pid $!
wait_port 26022 && export_port HA_SSH_PORT 26022 || rc=1

# nginx: a plain listener and a TLS listener with a self-signed certificate.
start_nginx "$dir" 26080 26443
wait_port 26080 && export_port HA_HTTP_PORT 26080 || rc=1
wait_port 26443 && export_port HA_HTTPS_PORT 26443 || rc=1

# telnetd speaks on its standard input and output, as under inetd.
socat TCP-LISTEN:26023,bind=127.0.0.1,reuseaddr,fork EXEC:/usr/sbin/telnetd,nofork \
  >"$dir/telnet.log" 2>&1 &
record_pid $!
wait_port 26023 && export_port HA_TELNET_PORT 26023 || rc=1
exit $rc
