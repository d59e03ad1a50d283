#!/usr/bin/env bash
# A private SMTP sink on loopback for the tests (STARTTLS and implicit TLS, AUTH required).
#
#   smtp.sh start DIR PORT_STARTTLS PORT_TLS   start the sink; prints the environment to
#                                              eval/source on stdout
#   smtp.sh stop DIR                           stop the sink of DIR
#   smtp.sh pid DIR                            print the pid of the sink of DIR while it runs
#
# Mails land as DIR/mail/*.eml. The certificate (DIR/cert.pem, for 127.0.0.1 and localhost) is
# self-signed and made on first start. The password is random, made on first start and kept
# (mode 0600) in DIR, so no fixed password exists.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

usage() {
  echo "usage: $0 start DIR PORT_STARTTLS PORT_TLS | stop DIR | pid DIR" >&2
  exit 2
}

service_args "$@"
pidfile="$dir/sink.pid"
user="vantrel-mail"
python=/usr/bin/python3  # the Debian interpreter that has aiosmtpd

needle="smtp_sink.py $dir "

running() { pidfile_running "$pidfile" "$needle"; }
ready() { [[ -s "$dir/ready" ]]; }

start() {
  local starttls_port="$1" tls_port="$2"
  [[ "$starttls_port" =~ ^[0-9]+$ && "$tls_port" =~ ^[0-9]+$ ]] || usage
  "$python" -c "import aiosmtpd" 2>/dev/null ||
    { echo "missing aiosmtpd: apt-get install -y python3-aiosmtpd" >&2; exit 1; }

  if [[ ! -s "$dir/cert.pem" || ! -s "$dir/key.pem" ]]; then
    (umask 077 && openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=localhost" \
      -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
      -keyout "$dir/key.pem" -out "$dir/cert.pem" >"$dir/openssl.log" 2>&1) ||
      { cat "$dir/openssl.log" >&2; exit 1; }
    chmod 0644 "$dir/cert.pem"
  fi
  if [[ ! -s "$dir/smtp_password" ]]; then
    (umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$dir/smtp_password")
  fi
  local password
  password=$(cat "$dir/smtp_password")
  mkdir -p "$dir/mail"

  if ! running; then
    rm -f "$dir/ready"
    SMTP_SINK_USER="$user" SMTP_SINK_PASSWORD="$password" \
      nohup "$python" "$(dirname "$0")/smtp_sink.py" "$dir" "$starttls_port" "$tls_port" \
      >"$dir/sink.log" 2>&1 </dev/null &
    echo $! >"$pidfile"
    await_ready $! "$start_bound" "$dir/sink.log" "the SMTP sink" ready
  fi

  cat <<ENV
export VANTREL_TEST_SMTP_HOST=127.0.0.1
export VANTREL_TEST_SMTP_PORT=$starttls_port
export VANTREL_TEST_SMTPS_PORT=$tls_port
export VANTREL_TEST_SMTP_USER=$user
export VANTREL_TEST_SMTP_PASSWORD='$password'
export VANTREL_TEST_SMTP_MAILDIR=$dir/mail
export VANTREL_TEST_SMTP_CA_FILE=$dir/cert.pem
ENV
}

stop() {
  running || { rm -f "$pidfile"; return 0; }
  local pid
  pid=$(cat "$pidfile")
  stop_pid "$pid" 50
  rm -f "$pidfile" "$dir/ready"
}

case "$cmd" in
  start) start "${3:-}" "${4:-}" ;;
  stop) stop ;;
  pid) pidfile_pid "$pidfile" "$needle" ;;
  *) usage ;;
esac
