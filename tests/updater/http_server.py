#!/usr/bin/env python3
"""Loopback HTTP server for the updater tests.

Binds 127.0.0.1 on a free port, prints "PORT <n>" on stdout once it listens, and
serves files from --root plus a few misbehaving routes:

  /redirect/<n>/<target>   302 to <target> (a URL, percent-encoded) after n hops
  /loop                    302 to itself
  /truncated/<file>        announces the file's length, sends half, closes
  /stall/<file>            sends half of the file, then goes quiet
  /chunked/<file>          the file in chunked encoding (no length announced)
  /trickle/<n>/<ms>/<file> the file with its length, in packets of n bytes sent
                           ms milliseconds apart (a slow line with small packets)
  /status/<code>           an HTML page with that status
  /flaky/<file>            the first request breaks off after half the file (its
                           length announced); later ones honour a Range request

Plain files honour "Range: bytes=<n>-" with 206 and the rest of the file.

Every request line, with its agent and cache headers (and "|range=<value>" when
a Range header came), is appended to --log (when given), so tests can check what
the client sent.
The server ends by itself after --lifetime seconds and when stdin closes. With
--tls-cert and --tls-key it speaks https instead.
"""

import argparse
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_PATH = None
LOG_LOCK = threading.Lock()
FLAKY_SEEN = set()
STALL_SECONDS = 20


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, fmt, *args):  # keep test output quiet
        pass

    def remember(self):
        if not LOG_PATH:
            return
        line = "%s|%s|%s|%s" % (self.path, self.headers.get("User-Agent", ""),
                                self.headers.get("Cache-Control", ""),
                                self.headers.get("Pragma", ""))
        if self.headers.get("Range"):
            line += "|range=" + self.headers.get("Range")
        line += "\n"
        with LOG_LOCK, open(LOG_PATH, "a") as f:
            f.write(line)

    def file_bytes(self, name):
        path = os.path.realpath(os.path.join(self.root, name))
        if not path.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def send_body(self, code, body, ctype="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def range_start(self, size):
        """The first byte a "bytes=<n>-" Range asks for, or None for the whole."""
        value = self.headers.get("Range", "")
        if not value.startswith("bytes=") or not value.endswith("-"):
            return None
        try:
            start = int(value[6:-1])
        except ValueError:
            return None
        return start if 0 <= start < size else None

    def send_file_streamed(self, path):
        size = os.path.getsize(path)
        start = self.range_start(size)
        if start is None:
            self.send_response(200)
            start = 0
        else:
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size - start))
        self.end_headers()
        with open(path, "rb") as f:
            f.seek(start)
            while True:
                block = f.read(1 << 20)
                if not block:
                    break
                self.wfile.write(block)

    def do_GET(self):
        self.remember()
        parts = self.path.lstrip("/").split("/", 2)
        route = parts[0]
        try:
            if route == "redirect" and len(parts) == 3:
                hops = int(parts[1])
                target = urllib.parse.unquote(parts[2])
                location = ("/redirect/%d/%s" % (hops - 1, parts[2])) if hops > 1 else target
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif route == "loop":
                self.send_response(302)
                self.send_header("Location", "/loop")
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif route == "status":
                self.send_body(int(parts[1]), b"<html><body>error page</body></html>", "text/html")
            elif route == "trickle":
                size, delay, name = self.path.lstrip("/").split("/", 3)[1:]
                data = self.file_bytes(name)
                if data is None:
                    self.send_body(404, b"not found", "text/plain")
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.flush()
                # Each write leaves as a packet of its own.
                self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                step = int(size)
                for i in range(0, len(data), step):
                    self.wfile.write(data[i:i + step])
                    self.wfile.flush()
                    time.sleep(int(delay) / 1000.0)
            elif route == "flaky":
                name = "/".join(parts[1:])
                data = self.file_bytes(name)
                if data is None:
                    self.send_body(404, b"not found", "text/plain")
                    return
                if name in FLAKY_SEEN:
                    self.send_file_streamed(os.path.join(self.root, name))
                    return
                FLAKY_SEEN.add(name)
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                self.close_connection = True
            elif route in ("truncated", "stall", "chunked"):
                data = self.file_bytes("/".join(parts[1:]))
                if data is None:
                    self.send_body(404, b"not found", "text/plain")
                    return
                if route == "chunked":
                    self.send_response(200)
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for i in range(0, len(data), 4096):
                        block = data[i:i + 4096]
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(block), block))
                    self.wfile.write(b"0\r\n\r\n")
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data[: len(data) // 2])
                self.wfile.flush()
                if route == "stall":
                    time.sleep(STALL_SECONDS)
                self.close_connection = True
            else:
                name = urllib.parse.unquote(self.path.split("?", 1)[0].lstrip("/"))
                path = os.path.realpath(os.path.join(self.root, name))
                if path.startswith(os.path.realpath(self.root) + os.sep) and os.path.isfile(path):
                    self.send_file_streamed(path)
                else:
                    self.send_body(404, b"not found", "text/plain")
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up early (the tests make them) are not errors here.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--log")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    args = parser.parse_args()
    global LOG_PATH
    LOG_PATH = args.log
    Handler.root = args.root
    server = Server(("127.0.0.1", 0), Handler)
    if args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls_cert, args.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        server.shutdown()

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
