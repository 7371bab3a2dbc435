#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for the download tests and the benchmark.

Routes (NAME is a file in --root):
  /files/NAME       the file, with its Content-Length
  /redirect/NAME    302 to /files/NAME
  /chunked/NAME     the file in chunked transfer encoding, without Content-Length
  /cut/NAME         declares the file's length, sends half of it, closes
  /status/CODE      that status with a small error page
  /empty            200 with an empty body
  /page             200 with a small HTML page (a captive portal's sign-in page, say)
  /trickle          declares 50 MB, then sends 1 KiB every 100 ms
  /redirect-abs/NAME   302 to https://127.0.0.1:PORT/files/NAME
  /redirect-http/NAME  302 to http://127.0.0.1:PLAIN/files/NAME, where a plain-HTTP twin of this server
                       serves the file (the redirect leaves https)
  /redirect-loop/N     302 to /redirect-loop/N+1, for ever
  /silent/headers   accepts the request and never answers
  /silent/body      sends the headers of a 50 MB answer, then nothing
  /silent/middle/NAME  sends the headers and the first 64 KiB of the file, then nothing
  /slow/NAME        the file with its Content-Length, 128 bytes every third of a second (about 400 B/s)
  /identity-only/NAME  the file, but only to a request that asks for it as it is
                    (Accept-Encoding: identity); 406 otherwise
The chosen port is written to --port-file once the server listens.
"""
import argparse
import http.server
import os
import shutil
import ssl
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    plain_port = 0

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

    def send_redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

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
        port = self.server.server_address[1]
        if p.startswith("/redirect-abs/"):
            return self.send_redirect("https://127.0.0.1:%d/files/%s" % (port, p[len("/redirect-abs/"):]))
        if p.startswith("/redirect-http/"):
            return self.send_redirect("http://127.0.0.1:%d/files/%s" % (Handler.plain_port,
                                                                         p[len("/redirect-http/"):]))
        if p.startswith("/redirect-loop/"):
            return self.send_redirect("/redirect-loop/%d" % (int(p[len("/redirect-loop/"):]) + 1))
        if p == "/page":
            body = b"<html><body>Please sign in to the network</body></html>"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if p == "/silent/headers":
            time.sleep(120)
            return
        if p == "/silent/body":
            self.send_response(200)
            self.send_header("Content-Length", str(50 * 1024 * 1024))
            self.end_headers()
            self.wfile.flush()
            time.sleep(120)
            return
        if p.startswith("/silent/middle/") and self.file_path("/silent/middle/"):
            path = self.file_path("/silent/middle/")
            self.send_response(200)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.end_headers()
            with open(path, "rb") as f:
                self.wfile.write(f.read(64 * 1024))
            self.wfile.flush()
            time.sleep(120)
            return
        if p.startswith("/slow/") and self.file_path("/slow/"):
            path = self.file_path("/slow/")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.flush()
            with open(path, "rb") as f:
                while True:
                    piece = f.read(128)
                    if not piece:
                        break
                    self.wfile.write(piece)
                    self.wfile.flush()
                    time.sleep(1.0 / 3.0)
            self.close_connection = True
            return
        if p.startswith("/identity-only/") and self.file_path("/identity-only/"):
            if self.headers.get("Accept-Encoding", "").strip().lower() != "identity":
                return self.send_error(406)
            return self.send_file(self.file_path("/identity-only/"))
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
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    plain.daemon_threads = True
    Handler.plain_port = plain.server_address[1]
    threading.Thread(target=plain.serve_forever, daemon=True).start()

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
