#!/usr/bin/env python3
# A phone end of the phone link written with nothing but Python's standard library (plistlib),
# for the interoperability test: it listens, greets, sends one message and one context, then
# answers each request of the watch until the watch hangs up.
#
#   python3 python_peer.py /tmp/kestrava-0/phone.sock
import datetime
import os
import plistlib
import socket
import struct
import sys

MAX_FRAME = 16 * 1024 * 1024
EPOCH_2001 = datetime.datetime(2001, 1, 1)

# What this phone sends the watch; the C++ side expects exactly this.
SENT = {
    "text": "Réparé \U0001F600",
    "empty": "",
    "count": 42,
    "negative": -5,
    "smallest": -(2**63),
    "largest": 2**63 - 1,
    "ratio": 0.1,
    "negativeReal": -3600.5,
    "yes": True,
    "no": False,
    "justBefore2001": EPOCH_2001 - datetime.timedelta(microseconds=500000),
    "withMicros": datetime.datetime(2024, 6, 11, 8, 30, 0, 123456),
    "firstWireDate": datetime.datetime(1932, 12, 13, 20, 45, 52),
    "lastWireDate": datetime.datetime(2069, 1, 19, 3, 14, 7, 999999),
    "bytes": b"\x00\x01\xff",
    "list": [1, "two", 3.0, [False], {}],
    "record": {"WorksiteAddress": {"City": "Lyon"}, "TotalRecords": "45"},
}

# What the watch sends in its request; checked kind by kind.
EXPECTED = {
    "MenuAction": "ClockIn",
    "PageIndex": "12",
    "minusOne": -1,
    "big": 2**40,
    "half": 0.5,
    "flag": True,
    "stamp": datetime.datetime(2000, 12, 31, 23, 59, 58, 250000),
    "blob": b"\x10\x00\x20",
    "nested": {"Orders": [{"Action": "Started", "n": 0}], "none": []},
}


def differences(got, want, where="body"):
    """Names every place where got differs from want in kind or value (True is not 1 here)."""
    if type(got) is not type(want):
        return [f"{where}: {type(got).__name__} {got!r}, expected {type(want).__name__} {want!r}"]
    if isinstance(want, dict):
        problems = [f"{where}: keys {sorted(got)} expected {sorted(want)}"] if got.keys() != want.keys() else []
        for key in want.keys() & got.keys():
            problems += differences(got[key], want[key], f"{where}.{key}")
        return problems
    if isinstance(want, list):
        if len(got) != len(want):
            return [f"{where}: {len(got)} items, expected {len(want)}"]
        problems = []
        for i, (g, w) in enumerate(zip(got, want)):
            problems += differences(g, w, f"{where}[{i}]")
        return problems
    return [] if got == want else [f"{where}: {got!r}, expected {want!r}"]


def send(conn, envelope):
    payload = plistlib.dumps(envelope, fmt=plistlib.FMT_BINARY)
    conn.sendall(struct.pack(">I", len(payload)) + payload)


def receive_exactly(conn, size):
    data = b""
    while len(data) < size:
        chunk = conn.recv(size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def receive(conn):
    header = receive_exactly(conn, 4)
    if header is None:
        return None
    (length,) = struct.unpack(">I", header)
    if length > MAX_FRAME:
        raise ValueError(f"a frame of {length} bytes is too long")
    payload = receive_exactly(conn, length)
    if payload is None:
        raise ValueError("the connection closed in the middle of a frame")
    return plistlib.loads(payload, fmt=plistlib.FMT_BINARY)


def main(path):
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(path)
    os.chmod(path, 0o600)
    listener.listen(1)
    conn, _ = listener.accept()

    pid, uid, gid = struct.unpack("3i", conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i")))
    if uid != os.geteuid():
        print(f"python peer: refused a watch of user {uid}", file=sys.stderr)
        return 1

    send(conn, {"type": "hello", "role": "phone", "version": 1})
    hello = receive(conn)
    if hello != {"type": "hello", "role": "watch", "version": 1}:
        print(f"python peer: unexpected hello {hello!r}", file=sys.stderr)
        return 1

    send(conn, {"type": "message", "id": 1, "replyExpected": True, "body": SENT})
    send(conn, {"type": "context", "body": {"GetStartedTask": [], "at": SENT["withMicros"]}})

    while True:
        envelope = receive(conn)
        if envelope is None:
            return 0
        if envelope.get("type") != "message":
            continue  # the watch never answers our message, and nothing else is expected
        body = envelope["body"]
        if "Fail" in body:
            send(conn, {"type": "error", "id": envelope["id"], "code": 7014, "message": "python says no"})
        else:
            problems = differences(body, EXPECTED)
            send(conn, {"type": "reply", "id": envelope["id"], "body": {"problems": problems, "echo": body}})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
