#!/usr/bin/env python3
"""A crash-report server for tests: HTTP on 127.0.0.1 at an ephemeral port.

Prints its port on the first line of standard output, then records each request in the folder
given by --record as req-N.line (request line), req-N.headers (header lines as received) and
req-N.body (the body's bytes), written before it answers. It answers --status, or with --stall
never answers (the connection stays open until the client goes).
"""
import argparse
import os
import socket
import sys
import threading


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    if length > 1 << 20:
        return None
    while len(body) < length:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        body += chunk
    return lines[0], lines[1:], body[:length]


def serve(conn, args, counter, lock):
    with conn:
        request = read_request(conn)
        if request is None:
            return
        line, headers, body = request
        with lock:
            counter[0] += 1
            n = counter[0]
        base = os.path.join(args.record, "req-%d" % n)
        with open(base + ".headers", "wb") as f:
            f.write(b"\r\n".join(headers))
        with open(base + ".body", "wb") as f:
            f.write(body)
        # The request line last: its presence says the whole request is recorded.
        with open(base + ".line.tmp", "wb") as f:
            f.write(line)
        os.rename(base + ".line.tmp", base + ".line")
        if args.stall:
            while conn.recv(4096):
                pass
            return
        reply = b"HTTP/1.1 %d Scripted\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok" % args.status
        conn.sendall(reply)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--stall", action="store_true")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    counter = [0]
    lock = threading.Lock()
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, args, counter, lock), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
