#!/usr/bin/env python3
"""A small HTTPS file server for the updater tests.

Serves the files of a folder over TLS on 127.0.0.1 with the certificate it is
given and prints the port it listens on as its first line of output.

  /<name>                 the file, with its Content-Length
  /unsized/<name>         the file without a length; the body ends when the
                          connection closes
  /redirect/<address>     302 to the percent-decoded <address>
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse


def make_handler(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        # HTTP/1.0: one request per connection, so an unsized body ends at close.
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *args):
            sys.stderr.write("https_test_server: " + (fmt % args) + "\n")

        def do_GET(self):
            path = urllib.parse.urlsplit(self.path).path
            if path.startswith("/redirect/"):
                target = urllib.parse.unquote(path[len("/redirect/"):])
                self.send_response(302)
                self.send_header("Location", target)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            sized = True
            if path.startswith("/unsized/"):
                sized = False
                path = path[len("/unsized"):]
            name = os.path.basename(urllib.parse.unquote(path))
            file_path = os.path.join(root, name)
            if not name or not os.path.isfile(file_path):
                self.send_error(404, "Not Found")
                return
            with open(file_path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if sized:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            # Several writes, so the client sees the body in more than one piece.
            step = 16384
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()

    return Handler


def exit_with_owner(pid):
    """Ends the server when the test process is gone, even after a crash."""
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        time.sleep(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--owner-pid", type=int, required=True)
    args = parser.parse_args()
    threading.Thread(target=exit_with_owner, args=(args.owner_pid,), daemon=True).start()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(args.root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
