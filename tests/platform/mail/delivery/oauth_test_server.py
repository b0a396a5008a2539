"""An OAuth 2.0 authorization server for the tests, listening on 127.0.0.1.

/authorize consents at once for the one test user and redirects to the
loopback redirect_uri with a code and the state (or error=access_denied with
--deny). /token takes authorization_code (PKCE S256 checked, each code once)
and refresh_token grants. /revoke and /introspect serve the mail servers.
Commands on standard input steer it, one a line, each answered "OK" on
standard output: "expire" (every access token given so far stops working),
"revoke" (every refresh token too), "stall" (the token endpoint takes
requests and never answers), "serve BYTES_FILE" (the next token answer is
that file's bytes as JSON), "counts" (answers "OK <codes> <refreshes>").
Prints "READY <port>" once it accepts connections.
"""
import argparse
import base64
import hashlib
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.codes = {}    # code -> (client_id, redirect_uri, challenge, scope)
        self.access = {}   # token -> (user, expires_at, scope)
        self.refresh = {}  # token -> (user, client_id, scope)
        self.stall = False
        self.serve_next = None
        self.code_grants = 0
        self.refresh_grants = 0

    def new_tokens(self, client_id, scope):
        access = "at-" + secrets.token_urlsafe(24)
        refresh = "rt-" + secrets.token_urlsafe(24)
        self.access[access] = (self.args.user, time.time() + self.args.lifetime, scope)
        self.refresh[refresh] = (self.args.user, client_id, scope)
        return {"access_token": access, "token_type": "Bearer",
                "expires_in": self.args.lifetime, "refresh_token": refresh, "scope": scope}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def reply(self, status, body, headers=None):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length).decode()
        return {k: v[0] for k, v in urllib.parse.parse_qs(raw, keep_blank_values=True).items()}

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path != "/authorize":
            return self.reply(404, {"error": "not_found"})
        q = {k: v[0] for k, v in urllib.parse.parse_qs(url.query).items()}
        redirect = q.get("redirect_uri", "")
        target = urllib.parse.urlsplit(redirect)
        if target.scheme != "http" or target.hostname not in ("127.0.0.1", "localhost"):
            return self.reply(400, {"error": "invalid_request", "error_description": "redirect"})
        if q.get("response_type") != "code" or q.get("code_challenge_method") != "S256" \
                or not q.get("code_challenge") or not q.get("state"):
            params = {"error": "invalid_request", "state": q.get("state", "")}
        elif state.args.deny:
            params = {"error": "access_denied", "error_description": "The user said no.",
                      "state": q["state"]}
        else:
            code = "code-" + secrets.token_urlsafe(16)
            with state.lock:
                state.codes[code] = (q.get("client_id"), redirect, q["code_challenge"],
                                     q.get("scope", ""))
            params = {"code": code, "state": q["state"]}
        sep = "&" if target.query else "?"
        location = redirect + sep + urllib.parse.urlencode(params)
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        f = self.form()
        if path == "/token":
            return self.token(f)
        if path == "/revoke":
            with state.lock:
                state.refresh.pop(f.get("token"), None)
                state.access.pop(f.get("token"), None)
            return self.reply(200, {})
        if path == "/introspect":
            with state.lock:
                found = state.access.get(f.get("token", ""))
            if found and found[1] > time.time():
                return self.reply(200, {"active": True, "username": found[0],
                                        "scope": found[2], "exp": int(found[1])})
            return self.reply(200, {"active": False})
        return self.reply(404, {"error": "not_found"})

    def token(self, f):
        with state.lock:
            stall = state.stall
            canned = state.serve_next
            state.serve_next = None
        if stall:
            time.sleep(3600)
            return
        if canned is not None:
            return self.reply(200, canned)
        grant = f.get("grant_type")
        with state.lock:
            if grant == "authorization_code":
                found = state.codes.pop(f.get("code", ""), None)  # each code once
                if not found:
                    return self.reply(400, {"error": "invalid_grant"})
                client_id, redirect, challenge, scope = found
                verifier = f.get("code_verifier", "")
                computed = base64.urlsafe_b64encode(
                    hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()
                if client_id != f.get("client_id") or redirect != f.get("redirect_uri") \
                        or computed != challenge:
                    return self.reply(400, {"error": "invalid_grant",
                                            "error_description": "PKCE or client mismatch"})
                state.code_grants += 1
                return self.reply(200, state.new_tokens(client_id, scope))
            if grant == "refresh_token":
                found = state.refresh.get(f.get("refresh_token", ""))
                if not found or found[1] != f.get("client_id"):
                    return self.reply(400, {"error": "invalid_grant",
                                            "error_description": "The refresh token was revoked."})
                state.refresh_grants += 1
                access = "at-" + secrets.token_urlsafe(24)
                state.access[access] = (found[0], time.time() + state.args.lifetime, found[2])
                return self.reply(200, {"access_token": access, "token_type": "Bearer",
                                        "expires_in": state.args.lifetime})
        return self.reply(400, {"error": "unsupported_grant_type"})


def commands():
    for line in sys.stdin:
        word, _, rest = line.strip().partition(" ")
        with state.lock:
            if word == "expire":
                state.access = {k: (u, 0, s) for k, (u, _, s) in state.access.items()}
            elif word == "revoke":
                state.refresh.clear()
            elif word == "stall":
                state.stall = True
            elif word == "serve":
                with open(rest, "rb") as f:
                    state.serve_next = f.read()
            elif word == "counts":
                print("OK %d %d" % (state.code_grants, state.refresh_grants), flush=True)
                continue
        print("OK", flush=True)


def main():
    global state
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="ann")
    parser.add_argument("--lifetime", type=int, default=3600, help="access token seconds")
    parser.add_argument("--deny", action="store_true", help="the user refuses consent")
    args = parser.parse_args()
    state = State(args)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("READY %d" % server.server_address[1], flush=True)
    commands()
    server.shutdown()


if __name__ == "__main__":
    main()
