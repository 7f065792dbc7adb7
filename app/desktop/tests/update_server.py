#!/usr/bin/env python3
"""A stand-in update server for the updater's tests: HTTPS on 127.0.0.1 only.

    update_server.py <folder> <certificate> <key>

Prints its port on the first line of standard output, then serves the files of
<folder> under these paths until it is stopped:
  /files/<name>          the file, with Content-Length, in small writes
  /nolength/<name>       the file without Content-Length (ends by closing)
  /truncated/<name>      announces the whole length, sends half and closes
  /stall/<name>          announces the length, sends a little, then goes silent
  /stall-headers/<name>  accepts the request and never answers
  /redirect/<path>       302 to /<path> on this server
  /redirect-http/<path>  302 to plain http://127.0.0.1:<port>/<path>
"""
import http.server
import os
import sys
import time

from https_stand_in import serve

folder, certificate, key = sys.argv[1:4]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def file(self, name):
        path = os.path.join(folder, os.path.basename(name))
        if not os.path.isfile(path):
            self.send_error(404)
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        parts = self.path.lstrip("/").split("/", 1)
        kind, rest = parts[0], parts[1] if len(parts) > 1 else ""
        if kind == "redirect":
            self.send_response(302)
            self.send_header("Location", "/" + rest)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "redirect-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if kind == "stall-headers":
            time.sleep(60)
            return
        body = self.file(rest)
        if body is None:
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind == "nolength":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if kind == "truncated":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if kind == "stall":
            self.wfile.write(body[:16])
            self.wfile.flush()
            time.sleep(60)
            return
        for at in range(0, len(body), 4096):
            self.wfile.write(body[at : at + 4096])
            self.wfile.flush()


serve(Handler, certificate, key)
