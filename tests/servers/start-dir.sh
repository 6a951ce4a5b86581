#!/usr/bin/env bash
# slapd (anonymous bind allowed), smbd (SMB on one port, the NetBIOS session
# service on another) and a Java RMI registry, all on 127.0.0.1. Each daemon
# runs in a session of its own: smbd signals its whole process group when it
# stops.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/lib.sh"
dir="$STATE/dir"
mkdir -p "$dir"
rc=0

LDAP_PORT=26601 SMB_PORT=26602 NBSS_PORT=26603 RMI_PORT=26604

# slapd: one empty database; anonymous binds are allowed by default.
mkdir -p "$dir/ldap-db"
cat >"$dir/slapd.conf" <<CFG
include /etc/ldap/schema/core.schema
pidfile $dir/slapd.pid
argsfile $dir/slapd.args
modulepath /usr/lib/ldap
moduleload back_mdb
database mdb
maxsize 10485760
suffix "dc=health,dc=test"
rootdn "cn=admin,dc=health,dc=test"
directory $dir/ldap-db
CFG
setsid slapd -d 0 -h "ldap://127.0.0.1:$LDAP_PORT/" -f "$dir/slapd.conf" </dev/null >"$dir/slapd.log" 2>&1 &
record_pid $!
wait_port $LDAP_PORT && export_port HA_LDAP_PORT $LDAP_PORT || rc=1

# smbd: its own configuration and state directories, no printing, no nmbd.
mkdir -p "$dir/samba/"{lock,state,cache,private,pid,ncalrpc,log}
cat >"$dir/smb.conf" <<CFG
[global]
  server role = standalone server
  smb ports = $SMB_PORT $NBSS_PORT
  interfaces = 127.0.0.1
  bind interfaces only = yes
  lock directory = $dir/samba/lock
  state directory = $dir/samba/state
  cache directory = $dir/samba/cache
  private dir = $dir/samba/private
  pid directory = $dir/samba/pid
  ncalrpc dir = $dir/samba/ncalrpc
  log file = $dir/samba/log/%m.log
  passdb backend = tdbsam:$dir/samba/private/passdb.tdb
  load printers = no
  printing = bsd
  printcap name = /dev/null
  disable spoolss = yes
[scratch]
  path = $dir/samba
  read only = yes
CFG
setsid smbd -F --no-process-group --debug-stdout -s "$dir/smb.conf" </dev/null >"$dir/smbd.log" 2>&1 &
record_pid $!
wait_port $SMB_PORT && export_port HA_SMB_PORT $SMB_PORT || rc=1
wait_port $NBSS_PORT && export_port HA_NETBIOS_PORT $NBSS_PORT || rc=1

# Java RMI registry bound to loopback, compiled from its source here.
mkdir -p "$dir/rmi"
if javac -d "$dir/rmi" "$here/LoopbackRegistry.java" >"$dir/rmi/javac.log" 2>&1; then
  setsid java -cp "$dir/rmi" LoopbackRegistry $RMI_PORT </dev/null >"$dir/rmi.log" 2>&1 &
  record_pid $!
  wait_port $RMI_PORT && export_port HA_RMI_PORT $RMI_PORT || rc=1
else
  echo "javac failed; see $dir/rmi/javac.log" >&2
  rc=1
fi
exit $rc
