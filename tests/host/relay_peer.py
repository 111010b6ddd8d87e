#!/usr/bin/env python3
"""A small relay server for the relay client's tests, on loopback only.

Controlled through stdin and stdout, one command per line and one reply line
each ("ok ..." or "error ..."/"timeout"). Connections are numbered from 1 in
accept order; an ID of 0 means the latest one. Bytes travel as hex.

  listen HOST PORT          listen on 127.0.0.1 or ::1 (PORT 0 picks one) -> ok PORT
  unlisten                  stop listening; open connections stay
  send ID HEX               write raw bytes (NULs and partial packets included)
  pieces ID HEX N           write the bytes in N separate writes, flushed one by one
  fill ID BYTE COUNT        write COUNT copies of the byte BYTE (hex)
  blast ID COUNT SIZE       write COUNT packets of SIZE bytes: the index in decimal,
                            zero-padded to SIZE, each followed by a NUL
  close ID                  close the connection
  reset ID                  abort the connection with a reset (RST)
  noread on|off             new connections are read (default) or never read
  readnow ID                start reading a connection left unread
  slowread MS               pause MS milliseconds after each read of 64 KiB (0: none)
  dropatonce on|off         new connections are closed as soon as they are accepted
  echo on|off               send every received packet straight back
  packets ID                -> ok N HEX... the packets received (empty ones as "-")
  received ID               -> ok N (bytes connection ID has read)
  conns                     -> ok N (connections accepted so far)
  port ID                   -> ok PORT (the listening port connection ID came in on)
  waitconn N MS             wait until N connections were accepted
  waitpackets ID N MS       wait until connection ID has received N packets
  waiteof ID MS             wait until connection ID has seen the end of its stream
  quit
"""

import asyncio
import socket
import struct
import sys

LOOPBACK = {"127.0.0.1", "::1"}


class Connection:
    def __init__(self, number, reader, writer):
        self.number = number
        self.reader = reader
        self.writer = writer
        self.packets = []
        self.pending = bytearray()
        self.received = 0
        self.eof = False
        self.task = None


class Peer:
    def __init__(self):
        self.servers = []
        self.connections = {}
        self.accepted = 0
        self.echo = False
        self.noread = False
        self.slowread = 0
        self.dropatonce = False

    async def on_accept(self, reader, writer):
        self.accepted += 1
        conn = Connection(self.accepted, reader, writer)
        self.connections[conn.number] = conn
        if self.dropatonce:
            writer.close()
            conn.eof = True
            return
        if self.noread:
            return
        await self.pump(conn)

    async def pump(self, conn):
        reader, writer = conn.reader, conn.writer
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                conn.received += len(data)
                if self.slowread:
                    await asyncio.sleep(self.slowread / 1000)
                conn.pending += data
                *whole, rest = bytes(conn.pending).split(b"\0")
                conn.pending = bytearray(rest)
                conn.packets.extend(whole)
                if self.echo and whole:
                    writer.write(b"".join(p + b"\0" for p in whole if p))
                    await writer.drain()
        except (ConnectionError, OSError):
            pass
        conn.eof = True

    def conn(self, ident):
        number = int(ident)
        if number == 0:
            number = self.accepted
        return self.connections[number]

    async def get(self, ident):
        """The connection, waiting a moment for the accept to catch up with a
        client that already counts itself connected."""
        await self.wait(lambda: self.has(ident), 5000)
        return self.conn(ident)

    def has(self, ident):
        return (int(ident) or self.accepted) in self.connections

    async def wait(self, condition, ms):
        deadline = asyncio.get_running_loop().time() + int(ms) / 1000
        while not condition():
            if asyncio.get_running_loop().time() > deadline:
                return "timeout"
            await asyncio.sleep(0.002)
        return "ok"

    async def write(self, conn, data):
        conn.writer.write(data)
        await conn.writer.drain()

    async def run(self, words):
        cmd, args = words[0], words[1:]
        if cmd == "listen":
            host, port = args[0], int(args[1])
            if host not in LOOPBACK:
                return "error loopback only"
            server = await asyncio.start_server(self.on_accept, host, port, reuse_address=True)
            self.servers.append(server)
            return "ok %d" % server.sockets[0].getsockname()[1]
        if cmd == "unlisten":
            for server in self.servers:
                server.close()
                await server.wait_closed()
            self.servers = []
            return "ok"
        if cmd == "send":
            await self.write(await self.get(args[0]), bytes.fromhex(args[1]) if len(args) > 1 else b"")
            return "ok"
        if cmd == "pieces":
            conn, data, count = await self.get(args[0]), bytes.fromhex(args[1]), int(args[2])
            step = max(1, -(-len(data) // count))
            for start in range(0, len(data), step):
                await self.write(conn, data[start:start + step])
                await asyncio.sleep(0)
            return "ok"
        if cmd == "fill":
            await self.write(await self.get(args[0]), bytes.fromhex(args[1]) * int(args[2]))
            return "ok"
        if cmd == "blast":
            conn, count, size = await self.get(args[0]), int(args[1]), int(args[2])
            chunk = []
            for index in range(count):
                chunk.append(b"%0*d\0" % (size, index))
                if len(chunk) == 4096:
                    await self.write(conn, b"".join(chunk))
                    chunk = []
            await self.write(conn, b"".join(chunk))
            return "ok"
        if cmd == "close":
            conn = await self.get(args[0])
            conn.writer.close()
            try:
                await conn.writer.wait_closed()
            except (ConnectionError, OSError):
                pass
            return "ok"
        if cmd == "reset":
            conn = await self.get(args[0])
            sock = conn.writer.get_extra_info("socket")
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.writer.transport.abort()
            return "ok"
        if cmd == "noread":
            self.noread = args[0] == "on"
            return "ok"
        if cmd == "readnow":
            conn = await self.get(args[0])
            conn.task = asyncio.get_running_loop().create_task(self.pump(conn))
            return "ok"
        if cmd == "slowread":
            self.slowread = int(args[0])
            return "ok"
        if cmd == "received":
            conn = await self.get(args[0])
            return "ok %d" % conn.received
        if cmd == "dropatonce":
            self.dropatonce = args[0] == "on"
            return "ok"
        if cmd == "echo":
            self.echo = args[0] == "on"
            return "ok"
        if cmd == "packets":
            conn = await self.get(args[0])
            return " ".join(["ok", str(len(conn.packets))] + [p.hex() if p else "-" for p in conn.packets])
        if cmd == "port":
            conn = await self.get(args[0])
            return "ok %d" % conn.writer.get_extra_info("sockname")[1]
        if cmd == "conns":
            return "ok %d" % self.accepted
        if cmd == "waitconn":
            return await self.wait(lambda: self.accepted >= int(args[0]), args[1])
        if cmd == "waitpackets":
            return await self.wait(lambda: self.has(args[0]) and len(self.conn(args[0]).packets) >= int(args[1]), args[2])
        if cmd == "waiteof":
            return await self.wait(lambda: self.has(args[0]) and self.conn(args[0]).eof, args[1])
        return "error unknown command " + cmd


async def main():
    peer = Peer()
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        words = line.split()
        if not words or words[0] == "quit":
            break
        try:
            reply = await peer.run(words)
        except Exception as error:  # reported to the test, never fatal
            reply = "error %s: %s" % (type(error).__name__, error)
        sys.stdout.write(reply + "\n")
        sys.stdout.flush()
    for conn in peer.connections.values():
        conn.writer.close()


if __name__ == "__main__":
    asyncio.run(main())
