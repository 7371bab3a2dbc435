#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the download tests and the benchmark.

Routes (NAME is a file in --root):
  /files/NAME       the file, with its Content-Length
  /redirect/NAME    302 to /files/NAME
  /chunked/NAME     the file in chunked transfer encoding, without Content-Length
  /cut/NAME         declares the file's length, sends half of it, closes
  /status/CODE      that status with a small error page
  /empty            200 with an empty body
  /trickle          declares 50 MB, then sends 1 KiB every 100 ms
The chosen port is written to --port-file once the server listens.
"""
import argparse
import http.server
import os
import shutil
import ssl
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def log_message(self, *args):
        pass

    def file_path(self, prefix):
        name = self.path[len(prefix):]
        path = os.path.join(self.root, os.path.basename(name))
        return path if os.path.isfile(path) else None

    def send_chunked(self, path):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        with open(path, "rb") as f:
            while True:
                data = f.read(50000)
                if not data:
                    break
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def send_file(self, path, fraction=1.0):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Connection", "close")
        self.end_headers()
        with open(path, "rb") as f:
            if fraction >= 1.0:
                shutil.copyfileobj(f, self.wfile, 1 << 20)
            else:
                self.wfile.write(f.read(int(size * fraction)))
        self.wfile.flush()
        self.close_connection = True

    def do_GET(self):
        try:
            self.route()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    def route(self):
        p = self.path
        if p.startswith("/files/") and self.file_path("/files/"):
            return self.send_file(self.file_path("/files/"))
        if p.startswith("/chunked/") and self.file_path("/chunked/"):
            return self.send_chunked(self.file_path("/chunked/"))
        if p.startswith("/cut/") and self.file_path("/cut/"):
            return self.send_file(self.file_path("/cut/"), fraction=0.5)
        if p.startswith("/redirect/"):
            self.send_response(302)
            self.send_header("Location", "/files/" + p[len("/redirect/"):])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if p.startswith("/status/"):
            code = int(p[len("/status/"):])
            body = b"<html><body>error %d</body></html>" % code
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if p == "/empty":
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if p == "/trickle":
            self.send_response(200)
            self.send_header("Content-Length", str(50 * 1024 * 1024))
            self.end_headers()
            for _ in range(3000):
                self.wfile.write(b"x" * 1024)
                self.wfile.flush()
                time.sleep(0.1)
            self.close_connection = True
            return
        self.send_error(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--certs", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.certs, "server.pem"), os.path.join(args.certs, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)

    temporary = args.port_file + ".part"
    with open(temporary, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
