#!/usr/bin/env bash
# Datagram test peers: three unbound resolvers and snmpd, all on 127.0.0.1.
#  - a resolver whose root hints point only at 127.0.0.1 while it may not
#    query localhost: it has no usable name server and answers SERVFAIL at
#    once, sending nothing off the machine;
#  - a resolver that takes a local copy of the root zone as its upstream
#    (auth-zone for-upstream): NOERROR with the root SOA, no AA;
#  - the same zone served to clients directly (auth-zone for-downstream):
#    authoritative answers (AA set);
#  - snmpd with the SNMPv2c community "vorpal" (read-only, 127.0.0.1 only)
#    and one SNMPv3 user, its persistent files kept in $STATE.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir="$STATE/dgram"
mkdir -p "$dir"
rc=0

# wait_udp PORT: waits until a UDP socket is bound to 127.0.0.1:PORT.
wait_udp() {
  local hex i
  hex=$(printf '%04X' "$1")
  for ((i = 0; i < 300; i++)); do
    grep -q "0100007F:$hex " /proc/net/udp && return 0
    sleep 0.1
  done
  echo "udp port $1 did not open" >&2
  return 1
}

cat >"$dir/root.hints" <<'ZONE'
.                   3600000  NS  a.root-servers.net.
a.root-servers.net. 3600000  A   127.0.0.1
ZONE
cat >"$dir/root.zone" <<'ZONE'
.                   86400  IN  SOA  a.root-servers.net. hostmaster.root-servers.net. 2024010101 1800 900 604800 86400
.                   518400 IN  NS   a.root-servers.net.
a.root-servers.net. 518400 IN  A    127.0.0.1
ZONE

# unbound_conf PORT EXTRA: a foreground resolver on 127.0.0.1@PORT without
# privilege drop, chroot, remote control or DNSSEC validation.
unbound_conf() {
  cat >"$dir/unbound-$1.conf" <<CFG
server:
  interface: 127.0.0.1@$1
  port: $1
  do-ip6: no
  username: ""
  chroot: ""
  directory: "$dir"
  pidfile: "$dir/unbound-$1.pid"
  use-syslog: no
  logfile: ""
  verbosity: 1
  module-config: "iterator"
  root-hints: "$dir/root.hints"
  do-not-query-localhost: yes
  access-control: 127.0.0.0/8 allow
$2
remote-control:
  control-enable: no
CFG
  unbound -d -c "$dir/unbound-$1.conf" >"$dir/unbound-$1.log" 2>&1 </dev/null &
  record_pid $!
}

unbound_conf 26753 ""
unbound_conf 26754 "auth-zone:
  name: \".\"
  zonefile: \"$dir/root.zone\"
  for-upstream: yes
  for-downstream: no
  fallback-enabled: no"
unbound_conf 26755 "auth-zone:
  name: \".\"
  zonefile: \"$dir/root.zone\"
  for-upstream: no
  for-downstream: yes
  fallback-enabled: no"
wait_udp 26753 && export_port HA_DNS_SERVFAIL_PORT 26753 || rc=1
wait_udp 26754 && export_port HA_DNS_PORT 26754 || rc=1
wait_udp 26755 && export_port HA_DNS_AUTH_PORT 26755 || rc=1

# snmpd: configuration only from -c; the engine id and the localised SNMPv3
# key go to the persistent directory in $STATE (not /var/lib/snmp).
mkdir -p "$dir/snmp"
cat >"$dir/snmpd.conf" <<CFG
rocommunity vorpal 127.0.0.1
createUser healthprobe SHA "probe-auth-secret" AES "probe-priv-secret"
rouser healthprobe priv
sysLocation loopback
sysContact nobody
CFG
SNMP_PERSISTENT_DIR="$dir/snmp" MIBS="" snmpd -f -Lo -C -c "$dir/snmpd.conf" -p "$dir/snmpd.pid" \
  udp:127.0.0.1:26761 >"$dir/snmpd.log" 2>&1 </dev/null &
record_pid $!
wait_udp 26761 && export_port HA_SNMP_PORT 26761 || rc=1
exit $rc
