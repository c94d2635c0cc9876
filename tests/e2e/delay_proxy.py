#!/usr/bin/env python3
"""A loopback link with distance: a TCP relay that delays every byte by a fixed time each way and can cap
the link's rate (shared by all connections, per direction, as one line to a player would), so round trips
are measured here rather than guessed. Used by the end-to-end tests and bench/run.sh.
  delay_proxy.py LISTEN_PORT TARGET_PORT DELAY_MS [RATE_MBIT]
Prints "ready PORT" once it listens (LISTEN_PORT 0 picks a free one); runs until killed. Each direction
holds at most what the link carries in one delay plus 1 MiB, so a fast sender waits as it would on a
real line, and memory stays flat."""

import asyncio
import sys
import time

CHUNK = 64 * 1024


class Link:
    """One direction of the line: when each piece is through the rate cap."""

    def __init__(self, rate):
        self.rate = rate  # bytes per second, 0 for none
        self.free = 0.0

    def through(self, size):
        now = time.monotonic()
        if not self.rate:
            return now
        self.free = max(self.free, now) + size / self.rate
        return self.free


async def pump(reader, writer, link, delay, room, handshake=0.0):
    """Reads from one side and writes to the other, each piece delay seconds after the link let it through;
    the first piece handshake seconds more (the connection's own round trip, which loopback skips)."""
    queue = asyncio.Queue()
    held = asyncio.Semaphore(max(1, room // CHUNK))

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                break
            writer.write(data)
            await writer.drain()
            held.release()
        if writer.can_write_eof():
            writer.write_eof()

    delivery = asyncio.create_task(deliver())
    try:
        while True:
            await held.acquire()
            data = await reader.read(CHUNK)
            if not data:
                break
            queue.put_nowait((link.through(len(data)) + delay + handshake, data))
            handshake = 0.0
    except (ConnectionError, OSError):
        pass
    queue.put_nowait((time.monotonic() + delay, None))
    try:
        await delivery
    except (ConnectionError, OSError):
        pass


async def main():
    listen, target, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000
    rate = float(sys.argv[4]) * 1e6 / 8 if len(sys.argv) > 4 else 0
    up, down = Link(rate), Link(rate)
    room = int((rate or 100e6) * delay) + (1 << 20)

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, up, delay, room, handshake=2 * delay),
                             pump(server_reader, client_writer, down, delay, room))
        for writer in (client_writer, server_writer):
            writer.close()

    server = await asyncio.start_server(relay, "127.0.0.1", listen)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
