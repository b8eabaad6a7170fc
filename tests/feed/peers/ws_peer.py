"""An independent WebSocket server for the feed client's tests (python3-websockets 10.4 on
Debian 12, 15 on Debian 13).

Run with /usr/bin/python3 ws_peer.py [--port P] [--cert PEM --key PEM]. Prints "listening ws=P [wss=Q]",
then one JSON object per line for what it sees. What a connection gets depends on the path:

  /record   logs the request line's target and the request headers in order, sends a
            snapshot with row REC and holds the connection
  /control  snapshot A (text), a ping whose payload is update B, an unsolicited pong with
            update C, waits for the pong, then a Close whose reason is update E
  /utf8     snapshot A (text), update B (binary), invalid UTF-8 (binary), update C (text),
            invalid UTF-8 (text frame), update D (text); logs the close code it gets
  /frames   snapshot A, update ONE_FRAME (16 MiB in one frame), update TWO_FRAMES (20 MiB in two
            frames of 10 MiB), update OVER (16 MiB and a byte in one frame), update AFTER; logs
            the close code it gets
  /refuse   answers the handshake with 403 and logs the time (monotonic seconds)
  /steady   snapshot A, then twice: 300 updates S<n>_<i> 1 ms apart, 300 ms of quiet, update
            LONE<n>, logged with the time it was handed to the socket (monotonic seconds), and
            300 ms of quiet; then holds the connection
"""

import argparse
import asyncio
import json
import ssl
import sys
import time

import warnings

import websockets
from websockets.frames import Opcode

# The server interface that both 10.4 and 15 have: 15 calls it legacy and warns on import, while
# its default one does not exist in 10.4 and hands no path to the handler.
with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    from websockets.legacy.server import serve


def emit(**event):
    print(json.dumps(event), flush=True)


def row(sym):
    return {"sym": sym, "last": 1.5, "vol": 100, "hod": 2, "hodc": 1, "dvol": 150, "tc": 3, "vpm": 4}


def message(kind, *syms):
    # Compact, so that one fits a control frame's 125 bytes.
    return json.dumps({"type": kind, "symbols": [row(s) for s in syms]}, separators=(",", ":"))


INVALID_UTF8 = b"\xff\xfe{\"type\":\"ping\"}\xc3"

MIB = 1 << 20


def padded(sym, size):
    """Update sym, padded with an extra member to exactly size bytes."""
    head = message("update", sym)[:-1] + ',"pad":"'
    return head + "x" * (size - len(head) - 2) + '"}'


async def process_request(path, headers):
    if path.startswith("/refuse"):
        emit(event="refused", t=time.monotonic())
        return (403, [("Content-Type", "text/plain")], b"refused\n")
    if path.startswith("/record"):
        emit(event="request", target=path, headers=[[k, v] for k, v in headers.raw_items()])
    return None


async def handler(ws, path):
    try:
        if path.startswith("/record"):
            await ws.send(message("snapshot", "REC"))
            await ws.wait_closed()
        elif path.startswith("/control"):
            await ws.send(message("snapshot", "A"))
            pong = await ws.ping(message("update", "B").encode())
            await ws.pong(message("update", "C").encode())
            await asyncio.wait_for(pong, 10)
            emit(event="pong")
            await ws.close(1000, message("update", "E"))
            emit(event="closed", code=ws.close_code)
        elif path.startswith("/utf8"):
            await ws.send(message("snapshot", "A"))
            await ws.send(message("update", "B").encode())
            await ws.send(INVALID_UTF8)
            await ws.send(message("update", "C"))
            await ws.write_frame(True, Opcode.TEXT, INVALID_UTF8)
            try:
                await ws.send(message("update", "D"))
            except websockets.ConnectionClosed:
                pass
            await ws.wait_closed()
            emit(event="closed", code=ws.close_code)
        elif path.startswith("/frames"):
            await ws.send(message("snapshot", "A"))
            await ws.send(padded("ONE_FRAME", 16 * MIB))
            two = padded("TWO_FRAMES", 20 * MIB)
            await ws.send([two[: 10 * MIB], two[10 * MIB :]])  # an iterable is sent as fragments
            await ws.send(padded("OVER", 16 * MIB + 1))
            await ws.send(message("update", "AFTER"))
            await ws.wait_closed()
            emit(event="closed", code=ws.close_code)
        elif path.startswith("/steady"):
            await ws.send(message("snapshot", "A"))
            for n in range(2):
                for i in range(300):
                    await ws.send(message("update", f"S{n}_{i}"))
                    await asyncio.sleep(0.001)
                await asyncio.sleep(0.3)
                sent = time.monotonic()
                await ws.send(message("update", f"LONE{n}"))
                emit(event="lone", sym=f"LONE{n}", t=sent)
                await asyncio.sleep(0.3)
            await ws.wait_closed()
    except websockets.ConnectionClosed as e:
        emit(event="closed", code=e.rcvd.code if e.rcvd else None)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0, help="port of the ws listener (0: a free one)")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    options = dict(process_request=process_request, compression=None, ping_interval=None, max_size=2**20)
    plain = await serve(handler, "127.0.0.1", args.port, **options)
    ports = f"ws={plain.sockets[0].getsockname()[1]}"
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        ctx.sni_callback = lambda sslobj, name, c: emit(event="sni", name=name)
        secure = await serve(handler, "127.0.0.1", 0, ssl=ctx, **options)
        ports += f" wss={secure.sockets[0].getsockname()[1]}"
    print(f"listening {ports}", flush=True)
    await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
