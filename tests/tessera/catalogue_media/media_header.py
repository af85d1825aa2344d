#!/usr/bin/env python3
"""Header values of an ffmpeg-made .wmv or .rm file, worked out here for the tests to compare.

ASF: the File Properties Object in the Header Object gives the packet count, the Send Duration
(100 ns units) and the Minimum Data Packet Size; the data ends at Header Object size + 50 +
count x packet size; the Simple Index Object follows it. bit rate = size // (send // 10^7) * 8.
RealMedia: the PROP chunk gives avg_bit_rate, duration (ms), index and data offsets; an index
offset of 0 means no index. bit rate = size // (duration // 1000) * 8 above 10000 ms, else
avg_bit_rate.

Prints "key value" lines: kind, file_size, header_size, tail_size, bit_rate, packet_size,
packet_count, data_end.
"""
import os
import struct
import sys
import uuid

FILE_PROPERTIES = uuid.UUID("8CABDCA1-A947-11CF-8EE4-00C00C205365").bytes_le
SIMPLE_INDEX = uuid.UUID("33000890-E5B1-11CF-89F4-00A0C90349CB").bytes_le


def asf(d):
    size = len(d)
    header_object_size, count = struct.unpack_from("<QI", d, 16)
    pos = 30
    for _ in range(count):
        guid = d[pos:pos + 16]
        (obj_size,) = struct.unpack_from("<Q", d, pos + 16)
        if guid == FILE_PROPERTIES:
            packets, = struct.unpack_from("<Q", d, pos + 56)
            send, = struct.unpack_from("<Q", d, pos + 72)
            packet_size, = struct.unpack_from("<I", d, pos + 92)
            break
        pos += obj_size
    data_end = header_object_size + 50 + packets * packet_size
    pos, tail = data_end, size
    while pos + 24 <= size:
        (obj_size,) = struct.unpack_from("<Q", d, pos + 16)
        if d[pos:pos + 16] == SIMPLE_INDEX:
            tail = size - pos
            break
        pos += obj_size
    return dict(kind="asf", file_size=size, header_size=header_object_size + 50,
                tail_size=tail, bit_rate=size // (send // 10000000) * 8,
                packet_size=packet_size, packet_count=packets, data_end=data_end)


def rmff(d):
    size = len(d)
    pos = struct.unpack_from(">I", d, 4)[0]  # after the .RMF chunk
    while d[pos:pos + 4] != b"PROP":
        pos += struct.unpack_from(">I", d, pos + 4)[0]
    avg, = struct.unpack_from(">I", d, pos + 14)
    duration, = struct.unpack_from(">I", d, pos + 30)
    index, data = struct.unpack_from(">II", d, pos + 38)
    if index == 0:
        index = size
    bit_rate = size // (duration // 1000) * 8 if duration > 10000 else avg
    return dict(kind="rmff", file_size=size, header_size=data, tail_size=size - index,
                bit_rate=bit_rate, packet_size=0, packet_count=0, data_end=index)


def main(path):
    with open(path, "rb") as f:
        d = f.read()
    values = rmff(d) if d[:4] == b".RMF" else asf(d)
    for key, value in values.items():
        print(key, value)


if __name__ == "__main__":
    main(sys.argv[1])
