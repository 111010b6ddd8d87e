#!/usr/bin/python3
"""An X server that ends at a chosen request: a display of its own that
forwards every client to a real server (an Xvfb) and, at the COUNT-th
QueryExtension request naming EXTENSION (from any client), ends as a server
does, closing every connection before that request reaches the real one. A
test can so end the server at one exact step of a program's start.

usage: x_server_end.py UPSTREAM_DISPLAY EXTENSION COUNT
Prints ":N" on standard output once it takes connections, and "ended" when
it has ended at the request; it runs until its standard input closes.
"""

import os
import selectors
import socket
import struct
import sys


def claim_display(first=150, last=1000):
    """The first display number free for a server: its lock file made here,
    its abstract and file-system sockets bound."""
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    for number in range(first, last):
        lock = "/tmp/.X%d-lock" % number
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        os.write(fd, b"%10d\n" % os.getpid())
        os.close(fd)
        path = "/tmp/.X11-unix/X%d" % number
        try:
            abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            abstract.bind("\0" + path)
            if os.path.exists(path):
                os.unlink(path)
            named = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            named.bind(path)
        except OSError:
            os.unlink(lock)
            continue
        abstract.listen(16)
        named.listen(16)
        return number, lock, path, [abstract, named]
    raise SystemExit("no free display number")


class Client:
    """One client's connection and the one to the real server for it; what
    the client sends is read request by request."""

    def __init__(self, own, upstream):
        self.own = own
        self.upstream = upstream
        self.pending = b""
        self.setup_done = False

    def requests(self, data):
        """Splits what the client sent into whole units (the setup, then
        requests), each with its major opcode (None for the setup); a part
        left over waits for more."""
        self.pending += data
        units = []
        while True:
            if not self.setup_done:
                if len(self.pending) < 12:
                    break
                order = "<" if self.pending[0:1] == b"l" else ">"
                name, data_length = struct.unpack(order + "HH", self.pending[6:10])
                size = 12 + (name + 3) // 4 * 4 + (data_length + 3) // 4 * 4
                self.order = order
                if len(self.pending) < size:
                    break
                units.append((None, self.pending[:size]))
                self.pending = self.pending[size:]
                self.setup_done = True
                continue
            if len(self.pending) < 4:
                break
            (length,) = struct.unpack(self.order + "H", self.pending[2:4])
            if length == 0:
                # BIG-REQUESTS: the length follows in 32 bits.
                if len(self.pending) < 8:
                    break
                (length,) = struct.unpack(self.order + "I", self.pending[4:8])
            size = length * 4
            if size < 4 or len(self.pending) < size:
                break
            units.append((self.pending[0], self.pending[:size]))
            self.pending = self.pending[size:]
        return units


QUERY_EXTENSION = 98


def main():
    upstream_display = sys.argv[1].lstrip(":")
    extension = sys.argv[2].encode()
    count = int(sys.argv[3])
    asked = 0
    number, lock, path, listeners = claim_display()
    selector = selectors.DefaultSelector()
    for listener in listeners:
        selector.register(listener, selectors.EVENT_READ, ("listen", None))
    selector.register(sys.stdin, selectors.EVENT_READ, ("stdin", None))
    clients = []
    print(":%d" % number, flush=True)

    def end(say):
        for client in clients:
            for sock in (client.own, client.upstream):
                try:
                    sock.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                sock.close()
        for listener in listeners:
            listener.close()
        for name in (path, lock):
            try:
                os.unlink(name)
            except OSError:
                pass
        if say:
            print("ended", flush=True)

    while True:
        for key, _ in selector.select():
            kind, client = key.data
            if kind == "stdin":
                if not sys.stdin.buffer.read1(4096):
                    end(False)
                    return
                continue
            if kind == "listen":
                own, _ = key.fileobj.accept()
                upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                upstream.connect("/tmp/.X11-unix/X" + upstream_display)
                client = Client(own, upstream)
                clients.append(client)
                selector.register(own, selectors.EVENT_READ, ("client", client))
                selector.register(upstream, selectors.EVENT_READ, ("server", client))
                continue
            source = client.own if kind == "client" else client.upstream
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            if not data:
                selector.unregister(client.own)
                selector.unregister(client.upstream)
                client.own.close()
                client.upstream.close()
                clients.remove(client)
                continue
            if kind == "server":
                client.own.sendall(data)
                continue
            for opcode, unit in client.requests(data):
                if opcode == QUERY_EXTENSION and len(unit) >= 8:
                    (length,) = struct.unpack(client.order + "H", unit[4:6])
                    if unit[8 : 8 + length] == extension:
                        asked += 1
                if asked == count:
                    end(True)
                    # Until the test is done with it: a new connection finds no server.
                    sys.stdin.buffer.read()
                    return
                client.upstream.sendall(unit)


if __name__ == "__main__":
    main()
