#!/usr/bin/python3
"""A loopback HTTP server for tests: records every request and answers as told.

Usage: loopback_server.py RECORD_FILE [CONFIG_FILE]

Listens on 127.0.0.1 on a free port and prints the port on the first line of
standard output. Every request is appended to RECORD_FILE as one JSON line
{"method", "path", "headers", "body"} before it is answered, so a test sees
what arrived even when the client gave up waiting.

CONFIG_FILE (JSON) says how to answer:
  {"credentials": "user:password",         # optional; Basic, else 401
   "paths": {"/p": {"status": 200, "body": "text" | "body_file": "/f",
                    "content_type": "application/json", "headers": {"Location": "/x"},
                    "delay_ms": 0, "truncate_after": N,
                    "pause_after": N, "pause_ms": M}},
   "connect_status": 407,                  # optional; answer to CONNECT
   "tls": {"cert": "/c.pem", "key": "/k.pem"}}  # optional; serve https
A path not named answers 404 "no such path". truncate_after announces the
whole length but closes the connection after N bytes of the body;
pause_after sends N bytes of the body, then waits pause_ms before the rest.
A CONNECT (a client using the server as its proxy) is recorded and answered
with connect_status, or 501 when none is given.
"""
import base64
import http.server
import json
import ssl
import sys
import threading
import time


def make_handler(record_path, config):
    record_lock = threading.Lock()  # guards appends to the record file
    credentials = config.get("credentials")
    paths = config.get("paths", {})

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def _record(self, body):
            line = {"method": self.command, "path": self.path,
                    "headers": {k: v for k, v in self.headers.items()},
                    "body": body.decode("utf-8", "replace")}
            with record_lock, open(record_path, "a", encoding="utf-8") as record:
                record.write(json.dumps(line) + "\n")

        def _authorised(self):
            if credentials is None:
                return True
            expected = "Basic " + base64.b64encode(credentials.encode()).decode()
            return self.headers.get("Authorization") == expected

        def _answer(self, status, body, content_type="text/plain", headers=None, truncate_after=None,
                    pause=None):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            if truncate_after is not None:
                self.send_header("Connection", "close")
            self.end_headers()
            sent = body if truncate_after is None else body[:truncate_after]
            try:
                if pause is not None:
                    after, pause_ms = pause
                    self.wfile.write(sent[:after])
                    self.wfile.flush()
                    time.sleep(pause_ms / 1000.0)
                    sent = sent[after:]
                self.wfile.write(sent)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                # The client gave up (its own time limit): nothing left to answer.
                self.close_connection = True
                return
            if truncate_after is not None:
                self.close_connection = True

        def _serve(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            self._record(body)
            if not self._authorised():
                self._answer(401, b"credentials required", headers={"WWW-Authenticate": 'Basic realm="loopback"'})
                return
            behaviour = paths.get(self.path.split("?", 1)[0])
            if behaviour is None:
                self._answer(404, b"no such path")
                return
            time.sleep(behaviour.get("delay_ms", 0) / 1000.0)
            if "body_file" in behaviour:
                with open(behaviour["body_file"], "rb") as source:
                    content = source.read()
            else:
                content = behaviour.get("body", "").encode("utf-8")
            pause = None
            if "pause_after" in behaviour:
                pause = (behaviour["pause_after"], behaviour.get("pause_ms", 0))
            self._answer(behaviour.get("status", 200), content,
                         behaviour.get("content_type", "application/json"),
                         behaviour.get("headers"), behaviour.get("truncate_after"), pause)

        def do_POST(self):
            self._serve()

        def do_GET(self):
            self._serve()

        def do_CONNECT(self):
            self._record(b"")
            status = config.get("connect_status")
            if status is None:
                self.send_error(501, "Unsupported method ('CONNECT')")
                return
            headers = {"Proxy-Authenticate": 'Basic realm="loopback"'} if status == 407 else None
            self._answer(status, b"", headers=headers)
            self.close_connection = True

    return Handler


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: loopback_server.py RECORD_FILE [CONFIG_FILE]", file=sys.stderr)
        return 2
    config = {}
    if len(argv) == 3:
        with open(argv[2], encoding="utf-8") as source:
            config = json.load(source)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(argv[1], config))
    server.daemon_threads = True
    tls = config.get("tls")
    if tls is not None:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(tls["cert"], tls["key"])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
