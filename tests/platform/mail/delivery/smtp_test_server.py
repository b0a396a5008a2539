"""A real SMTP server (aiosmtpd) for the transport tests, listening on 127.0.0.1.

Every accepted message is written to DIR/new/<n>.eml (the bytes as received)
with DIR/new/<n>.json holding the envelope. Options make it refuse the
sender, recipients or data with a chosen reply, speak STARTTLS or implicit TLS
with a given certificate, ask for a login, take connections and never
answer, or drop a connection in the middle of its session. Prints "READY"
once it accepts connections and runs until terminated.
"""
import argparse
import asyncio
import base64
import binascii
import json
import os
import signal
import socket
import ssl
import struct
import sys
import threading
import urllib.parse
import urllib.request

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.drops_left = args.drops
        self.lock = threading.Lock()
        os.makedirs(os.path.join(args.dir, "new"), exist_ok=True)

    def note(self, line):
        with open(os.path.join(self.args.dir, "events.log"), "a") as log:
            log.write(line + "\n")

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        self.note("EHLO")
        return responses

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.args.mail_reply:
            return self.args.mail_reply
        session.mails = getattr(session, "mails", 0) + 1
        if self.drop(server, session):
            return "421 4.4.2 Never seen: the connection is gone"
        if self.args.tire_after and session.mails > self.args.tire_after:
            return "421 4.4.2 Session used up, closing"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        self.note("MAIL")
        return "250 OK"

    def drop(self, server, session):
        """Ends the connection without a reply when it has taken --drop-after messages."""
        if self.args.drop_after is None or session.mails <= self.args.drop_after:
            return False
        with self.lock:
            if self.drops_left == 0:
                return False
            self.drops_left -= 1
        self.note("DROP %s" % self.args.drop_by)
        transport = server.transport
        if self.args.drop_by == "reset":
            # Closing with a zero linger time sends a reset instead of the goodbye.
            transport.get_extra_info("socket").setsockopt(
                socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        transport.abort()
        return True

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.args.rcpt_reply and (not self.args.refuse or self.args.refuse in address):
            return self.args.rcpt_reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_QUIT(self, server, session, envelope):
        self.note("QUIT")
        return "221 Bye"

    async def handle_DATA(self, server, session, envelope):
        if self.args.stall_data:
            self.note("DATA stalled")
            await asyncio.sleep(3600)
        if self.args.data_delay:
            await asyncio.sleep(self.args.data_delay)
        if self.args.data_reply:
            return self.args.data_reply
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.args.dir, "new", "%06d" % n)
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".json", "w") as f:
            json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "options": envelope.mail_options, "peer": session.peer[0]}, f)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 2.0.0 Accepted as %d" % n


class OAuthHandler(Handler):
    """Takes AUTH XOAUTH2, checking the bearer token with the authorization
    server's introspection endpoint and its user against the login name."""

    async def auth_XOAUTH2(self, server, args):
        if len(args) > 1:
            try:
                blob = base64.b64decode(args[1], validate=True)
            except binascii.Error:
                return AuthResult(success=False, message="501 5.5.2 Cannot decode")
        else:
            blob = await server.challenge_auth("", encode_to_b64=False)
            if not isinstance(blob, bytes):
                return AuthResult(success=False, handled=True)
        fields = dict(part.split("=", 1) for part in blob.decode(errors="replace").split("\x01")
                      if "=" in part)
        user = fields.get("user", "")
        token = fields.get("auth", "")[len("Bearer "):]
        info = await asyncio.get_running_loop().run_in_executor(None, self.introspect, token)
        if info.get("active") and info.get("username") == user:
            self.note("AUTH XOAUTH2 ok")
            return AuthResult(success=True, auth_data=user)
        self.note("AUTH XOAUTH2 refused")
        # As the large providers do: an error in a challenge, answered by
        # the client with an empty line, then the refusal.
        error = json.dumps({"status": "401", "schemes": "bearer"}).encode()
        await server.challenge_auth(error)
        return AuthResult(success=False,
                          message="535 5.7.8 Username and Password not accepted")

    def introspect(self, token):
        data = urllib.parse.urlencode({"token": token}).encode()
        try:
            with urllib.request.urlopen(self.args.oauth_introspect, data, timeout=10) as reply:
                return json.load(reply)
        except Exception:
            return {}


def authenticator(args, handler):
    user, _, password = args.auth.partition(":")

    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == user
              and auth_data.password.decode() == password)
        handler.note("AUTH %s %s" % (mechanism, "ok" if ok else "refused"))
        return AuthResult(success=ok)

    return check


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--mail-reply", help='reply to MAIL FROM, e.g. "553 5.7.1 Not yours"')
    parser.add_argument("--tire-after", type=int,
                        help="answer 421 to MAIL FROM after this many messages in one session")
    parser.add_argument("--drop-after", type=int,
                        help="end a session without a reply when it gives its next MAIL FROM "
                             "after this many messages (see --drops and --drop-by)")
    parser.add_argument("--drops", type=int, default=1,
                        help="how many sessions --drop-after ends in all (1)")
    parser.add_argument("--drop-by", choices=["close", "reset"], default="close",
                        help="end the connection with its goodbye (close) or a reset")
    parser.add_argument("--rcpt-reply", help='reply to RCPT, e.g. "550 5.1.1 No such user"')
    parser.add_argument("--refuse", help="only recipients containing this text get --rcpt-reply")
    parser.add_argument("--data-reply", help="reply to the end of DATA")
    parser.add_argument("--stall-data", action="store_true",
                        help="take the message and never answer its end (a stalled server)")
    parser.add_argument("--data-delay", type=float,
                        help="seconds to think before answering the end of DATA (a slower server)")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--tls", choices=["starttls", "implicit"])
    parser.add_argument("--auth", help="user:password that the server requires")
    parser.add_argument("--oauth-introspect",
                        help="take AUTH XOAUTH2, checking tokens at this introspection URL")
    parser.add_argument("--smtputf8", action="store_true",
                        help="offer SMTPUTF8 (addresses beyond ASCII)")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections but never say a word (a hung server)")
    args = parser.parse_args()

    if args.silent:
        listener = socket.create_server(("127.0.0.1", args.port))
        held = []
        print("READY", flush=True)
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    handler = OAuthHandler(args) if args.oauth_introspect else Handler(args)
    kwargs = {"enable_SMTPUTF8": args.smtputf8, "data_size_limit": 64 * 1024 * 1024}
    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    if args.tls == "starttls":
        kwargs["tls_context"] = context
        kwargs["require_starttls"] = True
    if args.oauth_introspect:
        kwargs["auth_required"] = True
        kwargs["auth_require_tls"] = args.tls == "starttls"
        kwargs["auth_exclude_mechanism"] = ["PLAIN", "LOGIN"]
    elif args.auth:
        kwargs["authenticator"] = authenticator(args, handler)
        kwargs["auth_required"] = True
        # aiosmtpd only counts STARTTLS as TLS; an implicit-TLS session is encrypted too.
        kwargs["auth_require_tls"] = args.tls == "starttls"
    elif args.tls is None:
        kwargs["auth_require_tls"] = False
        # Offers a login without asking for it, so a client that must not log in can be caught.
        kwargs["authenticator"] = authenticator(argparse.Namespace(auth="nobody:nothing"), handler)
    controller_kwargs = {}
    if args.tls == "implicit":
        controller_kwargs["ssl_context"] = context
    controller = Controller(handler, hostname="127.0.0.1", port=args.port,
                            server_kwargs=kwargs, **controller_kwargs)
    controller.start()
    print("READY", flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    while not stop.wait(0.2):
        pass
    controller.stop()


if __name__ == "__main__":
    sys.exit(main())
