#!/usr/bin/python3
"""A loopback HTTPS server for the updater's tests.

    update_server.py FOLDER

Makes a certificate for 127.0.0.1 in FOLDER (cert.pem, which the tests trust
and nothing else does), listens on a free port of 127.0.0.1, prints the port
on one line and serves until it is killed.

Each request is answered as FOLDER/routes.json says, read again on every
request so a test can change it while the server runs. It maps a path to
an object of:
    "file":     a file of FOLDER to send (else an empty body)
    "status":   the status (200)
    "location": a Location header (a redirect)
    "sleep":    seconds to wait before answering
    "length":   the Content-Length to state, a number or "none" (the body's)
    "cut":      send only this many bytes of the body, then close
    "pieces":   send the body in pieces of these lengths, "pause" seconds apart
    "gate":     a file of FOLDER: after the first piece, wait (up to a minute)
                until it is there before sending the rest
A path that is not there answers 404.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import time


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    if not os.path.exists(cert):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1"],
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True  # small writes go out at once
    folder = "."

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(self.folder, "routes.json"), encoding="utf-8") as f:
            route = json.load(f).get(self.path.split("?")[0])
        if route is None:
            self.send_error(404)
            return
        time.sleep(route.get("sleep", 0))
        body = b""
        if "file" in route:
            with open(os.path.join(self.folder, route["file"]), "rb") as f:
                body = f.read()
        self.send_response(route.get("status", 200))
        if "location" in route:
            self.send_header("Location", route["location"])
        length = route.get("length", len(body))
        if length == "none":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        cut = route.get("cut")
        try:
            if "pieces" in route:
                at = 0
                for n in route["pieces"]:
                    self.wfile.write(body[at:at + n])
                    self.wfile.flush()
                    at += n
                    if "gate" in route and at == route["pieces"][0]:
                        gate = os.path.join(self.folder, route["gate"])
                        end = time.monotonic() + 60
                        while not os.path.exists(gate) and time.monotonic() < end:
                            time.sleep(0.05)
                    time.sleep(route.get("pause", 0.05))
            else:
                self.wfile.write(body if cut is None else body[:cut])
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        if cut is not None or length == "none" or (isinstance(length, int) and length != len(body)):
            self.close_connection = True


def main():
    folder = sys.argv[1]
    cert, key = make_certificate(folder)
    Handler.folder = folder
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
