#!/usr/bin/env python3
"""A local RFC 3161 time-stamping authority for the tests.

Answers POSTed TimeStampReq bodies on 127.0.0.1 with `openssl ts -reply`
under the given configuration, and writes its port, then its process id,
one a line, to --port-file once it listens.

The file <dir>/mode, read at every request, says how to answer:
  ok      the authority's reply (each granted reply adds a line to <dir>/granted)
  down    HTTP 503, as an authority out of service
"""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile


def make_handler(args):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *a):
            sys.stderr.write("local_tsa: " + (fmt % a) + "\n")

        def mode(self):
            try:
                with open(os.path.join(args.dir, "mode")) as f:
                    return f.read().strip() or "ok"
            except FileNotFoundError:
                return "ok"

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            query = self.rfile.read(length)
            if self.mode() == "down":
                self.send_error(503, "Service Unavailable")
                return
            if self.headers.get("Content-Type") != "application/timestamp-query":
                self.send_error(415, "Unsupported Media Type")
                return
            with tempfile.TemporaryDirectory() as work:
                query_file = os.path.join(work, "q.tsq")
                reply_file = os.path.join(work, "r.tsr")
                with open(query_file, "wb") as f:
                    f.write(query)
                done = subprocess.run([args.openssl, "ts", "-reply", "-config", args.config,
                                       "-queryfile", query_file, "-out", reply_file],
                                      capture_output=True)
                if done.returncode != 0:
                    sys.stderr.write(done.stderr.decode(errors="replace"))
                    self.send_error(500, "openssl ts -reply failed")
                    return
                with open(reply_file, "rb") as f:
                    reply = f.read()
            with open(os.path.join(args.dir, "granted"), "a") as f:
                f.write("1\n")
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()
    server = http.server.HTTPServer(("127.0.0.1", 0), make_handler(args))
    partial = args.port_file + ".partial"
    with open(partial, "w") as f:
        f.write("%d\n%d\n" % (server.server_address[1], os.getpid()))
    os.rename(partial, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
