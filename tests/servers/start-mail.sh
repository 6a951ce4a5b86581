#!/usr/bin/env bash
# vsftpd (plain, and with explicit TLS on a self-signed certificate), an
# OpenSMTPD listener and dovecot for IMAP and POP3, all on 127.0.0.1.
set -uo pipefail
source "$(dirname "$0")/lib.sh"
dir="$STATE/mail"
mkdir -p "$dir"
rc=0

# vsftpd, standalone in the foreground. Only the control connection is used
# by the checks. vsftpd refuses to start with every kind of login off, so
# local logins stay on; no anonymous login, no sandbox that needs namespaces.
mkdir -p "$dir/vsftpd-empty"
self_signed "$dir" vsftpd
vsftpd_conf() {  # NAME PORT EXTRA...
  local name=$1 port=$2
  shift 2
  {
    echo "listen=YES"
    echo "listen_ipv6=NO"
    echo "listen_address=127.0.0.1"
    echo "listen_port=$port"
    echo "background=NO"
    echo "anonymous_enable=NO"
    echo "local_enable=YES"
    echo "secure_chroot_dir=$dir/vsftpd-empty"
    echo "seccomp_sandbox=NO"
    echo "isolate=NO"
    echo "isolate_network=NO"
    echo "xferlog_enable=NO"
    echo "vsftpd_log_file=$dir/$name.log"
    echo "dual_log_enable=YES"
    echo "log_ftp_protocol=YES"
    echo "pasv_enable=NO"
    printf '%s\n' "$@"
  } >"$dir/$name.conf"
}
vsftpd_conf vsftpd 26121 "ssl_enable=NO"
vsftpd_conf vsftpd-tls 26122 "ssl_enable=YES" "rsa_cert_file=$dir/vsftpd.crt" \
  "rsa_private_key_file=$dir/vsftpd.key" "ssl_ciphers=HIGH" "require_ssl_reuse=NO" \
  "force_local_logins_ssl=NO" "force_local_data_ssl=NO"
/usr/sbin/vsftpd "$dir/vsftpd.conf" </dev/null >"$dir/vsftpd.out" 2>&1 &
record_pid $!
/usr/sbin/vsftpd "$dir/vsftpd-tls.conf" </dev/null >"$dir/vsftpd-tls.out" 2>&1 &
record_pid $!
wait_port 26121 && export_port HA_FTP_PORT 26121 || rc=1
wait_port 26122 && export_port HA_FTPS_PORT 26122 || rc=1
# The TLS instance logs every command it receives, also those that came
# over TLS; tests read it to see that the upgrade took place.
echo "HA_FTPS_LOG=$dir/vsftpd-tls.log" >>"$STATE/env"

# OpenSMTPD in the foreground; it accepts mail for nobody (no match rule for
# relaying), which is all the greeting, HELO and QUIT need.
cat >"$dir/smtpd.conf" <<CFG
listen on 127.0.0.1 port 26125
action "local" mbox
match from local for local action "local"
CFG
chmod 600 "$dir/smtpd.conf"
# Its queue lives at a fixed path that must be mode 711.
mkdir -p /var/spool/smtpd
chmod 711 /var/spool/smtpd
/usr/sbin/smtpd -d -f "$dir/smtpd.conf" </dev/null >"$dir/smtpd.log" 2>&1 &
record_pid $!
wait_port 26125 && export_port HA_SMTP_PORT 26125 || rc=1

# dovecot in the foreground with IMAP and POP3 on plain listeners only; the
# checks never log in, so no user database is needed.
mkdir -p "$dir/dovecot-run" "$dir/dovecot-state"
cat >"$dir/dovecot.conf" <<CFG
base_dir = $dir/dovecot-run
state_dir = $dir/dovecot-state
instance_name = ha-mail
log_path = $dir/dovecot.log
protocols = imap pop3
listen = 127.0.0.1
ssl = no
auth_mechanisms = plain
passdb {
  driver = static
  args = nopassword=n
}
userdb {
  driver = static
  args = uid=nobody gid=nogroup home=$dir/dovecot-home
}
mail_location = maildir:$dir/dovecot-mail
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = 26143
  }
  inet_listener imaps {
    port = 0
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = 26110
  }
  inet_listener pop3s {
    port = 0
  }
}
service anvil {
  chroot =
}
CFG
/usr/sbin/dovecot -F -c "$dir/dovecot.conf" </dev/null >"$dir/dovecot.out" 2>&1 &
record_pid $!
wait_port 26143 && export_port HA_IMAP_PORT 26143 || rc=1
wait_port 26110 && export_port HA_POP3_PORT 26110 || rc=1
exit $rc
