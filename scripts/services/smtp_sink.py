"""A local SMTP sink for the tests: STARTTLS on one port, implicit TLS on another.

Both listeners demand AUTH (PLAIN or LOGIN) with one user and password and store every accepted
mail as DIR/mail/<sequence>.eml, preceded by X-Sink-* lines that record the envelope and the
authenticated login, so tests can check what actually reached the server.

usage: smtp_sink.py DIR STARTTLS_PORT TLS_PORT   (user and password come from the environment
SMTP_SINK_USER and SMTP_SINK_PASSWORD; certificate and key are DIR/cert.pem and DIR/key.pem)
"""

import itertools
import os
import signal
import ssl
import sys
import threading
import time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class MailDirHandler:
    def __init__(self, maildir):
        self.maildir = maildir
        self.sequence = itertools.count(1)
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            name = "%d-%06d" % (int(time.time()), next(self.sequence))
        login = session.auth_data.login.decode("utf-8", "replace") if isinstance(session.auth_data, LoginPassword) else ""
        # session.ssl is only filled after STARTTLS; implicit TLS shows on the transport.
        encrypted = bool(session.ssl) or server.transport.get_extra_info("ssl_object") is not None
        head = "".join([
            "X-Sink-Mail-From: %s\r\n" % envelope.mail_from,
            "X-Sink-Rcpt-To: %s\r\n" % ",".join(envelope.rcpt_tos),
            "X-Sink-Auth-Login: %s\r\n" % login,
            "X-Sink-TLS: %s\r\n" % ("yes" if encrypted else "no"),
        ]).encode()
        tmp = os.path.join(self.maildir, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(head + envelope.original_content)
        # Readers only ever see whole mails.
        os.rename(tmp, os.path.join(self.maildir, name + ".eml"))
        return "250 Message accepted for delivery"


def authenticator(user, password):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == user.encode() and auth_data.password == password.encode())
        # handled=False lets aiosmtpd answer 235 or 535 itself.
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)
    return check


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    base, starttls_port, tls_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    user, password = os.environ["SMTP_SINK_USER"], os.environ["SMTP_SINK_PASSWORD"]
    maildir = os.path.join(base, "mail")
    os.makedirs(maildir, exist_ok=True)

    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(os.path.join(base, "cert.pem"), os.path.join(base, "key.pem"))
    handler = MailDirHandler(maildir)
    auth = authenticator(user, password)
    common = dict(hostname="127.0.0.1", authenticator=auth, auth_required=True,
                  enable_SMTPUTF8=True)

    starttls = Controller(handler, port=starttls_port, tls_context=context,
                          require_starttls=True, auth_require_tls=True, **common)
    # aiosmtpd only counts STARTTLS as encryption, so AUTH must be allowed here explicitly.
    implicit = Controller(handler, port=tls_port, ssl_context=context, auth_require_tls=False,
                          **common)
    starttls.start()
    implicit.start()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    with open(os.path.join(base, "ready"), "w") as f:
        f.write("%d\n" % os.getpid())
    stop.wait()
    starttls.stop()
    implicit.stop()


if __name__ == "__main__":
    main()
