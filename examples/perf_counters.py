#!/usr/bin/env python3
"""Prints the GPU counters of an application's frames, as the driver's counter server sends them.

Turn the server on first (docs/performance_tools.md): the program to watch must have started with
"activateGLMervat" and "activateGLhw" set to 61093, the full counter set. Then run this while it draws:

    python3 examples/perf_counters.py            # one batch of 30 frames
    python3 examples/perf_counters.py --batches 3

Each line is one frame: its number since sampling began, then every counter as NAME=VALUE, separated by tabs.
"""

import argparse
import os
import socket
import struct

HEADER_LENGTH = 80  # the counter server reads and sends the header up to field 5
MAGIC = b"xjMess\0"
NAME_LENGTH = 48
CODE_OFFSET = 56

# Requests to the server.
START_SAMPLING = 3
SET_UP_COUNTERS = 8
STOP_SAMPLING = 4
# Messages from it.
COUNTER_DATA = 6
COUNTER_INFO = 7
STAT_NAMES = 12
STAT_TYPES = 13

INFO_NAME = 64
INFO_ENTRY = 76
INFO_COUNT_OFFSET = INFO_NAME + 256 * INFO_ENTRY + 4


def header(code, *fields):
    """A request: the magic, a name, the code and up to five fields; field 1 is the length of what follows."""
    fields = (list(fields) + [0] * 5)[:5]
    name = b"perf_counters".ljust(NAME_LENGTH, b"\0")
    return MAGIC + b"\0" + name + struct.pack("<6I", code, *fields)


def receive_exactly(sock, length):
    data = bytearray()
    while len(data) < length:
        part = sock.recv(length - len(data))
        if not part:
            raise ConnectionError("the server closed the connection")
        data += part
    return bytes(data)


def receive_message(sock):
    """The code, the five fields and the payload, whose length is field 1."""
    head = receive_exactly(sock, HEADER_LENGTH)
    if head[:7] != MAGIC:
        raise ValueError("not a message of the counter server")
    code, *fields = struct.unpack_from("<6I", head, CODE_OFFSET)
    return code, fields, receive_exactly(sock, fields[0])


def text(data, offset, width):
    return data[offset : offset + width].split(b"\0", 1)[0].decode("latin-1")


def counter_names(info):
    """The set's name and its counters' names, from the "counter info" record."""
    (count,) = struct.unpack_from("<I", info, INFO_COUNT_OFFSET)
    names = [text(info, INFO_NAME + i * INFO_ENTRY, INFO_NAME) for i in range(count)]
    return text(info, 0, INFO_NAME), names


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # The driver moves every port by VEK_PORT_OFFSET; so does this.
    default_port = 40500 + int(os.environ.get("VEK_PORT_OFFSET", "0"))
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=default_port)
    parser.add_argument("--batches", type=int, default=1, help="batches of 30 frames to print")
    arguments = parser.parse_args()

    with socket.create_connection((arguments.host, arguments.port), timeout=60) as sock:
        # Any first message asks for the handshake: the counter list, then the statistics' names and types.
        sock.sendall(header(1))
        code, _, info = receive_message(sock)
        if code != COUNTER_INFO:
            raise ValueError(f"expected the counter info, got code {code}")
        set_name, names = counter_names(info)
        for expected in (STAT_NAMES, STAT_TYPES):
            code, _, _ = receive_message(sock)
            if code != expected:
                raise ValueError(f"expected code {expected}, got code {code}")
        print(f"counter set {set_name}: {len(names)} counters", flush=True)

        # Sampling starts at the next frame; field 3 of the set-up asks for the counters of every frame.
        sock.sendall(header(START_SAMPLING) + header(SET_UP_COUNTERS, 0, 0, 1))
        batches = 0
        while batches < arguments.batches:
            code, fields, payload = receive_message(sock)
            count, frame_words, last_frame = fields[1], fields[2], fields[3]
            frames = frame_words // 4
            # The first message of a sampling is one zero sample; statistics come as code 10.
            if code != COUNTER_DATA or last_frame == 0:
                continue
            values = struct.unpack(f"<{len(payload) // 4}I", payload)
            per_counter = 2 + frames  # the counter's group and its index in the group, then one value a frame
            for f in range(frames):
                row = [f"{names[c]}={values[c * per_counter + 2 + f]}" for c in range(count)]
                print(f"frame {last_frame - frames + f}\t" + "\t".join(row), flush=True)
            batches += 1
        sock.sendall(header(STOP_SAMPLING))


if __name__ == "__main__":
    main()
