#!/usr/bin/env python3
"""Writes a small connection log with a dozen plausible connections, for trying
Varscan and for screenshots: sample-log.py OUT.vrd [LOGIN]"""

import datetime
import getpass
import struct
import sys

EPOCH = datetime.datetime(1899, 12, 30)


def date_time(moment):
    delta = moment - EPOCH
    return delta.days + delta.seconds / 86400.0


def field(text, width):
    data = text.encode("latin-1")[:width - 1]
    return data + b"\0" * (width - len(data))


def record(start, phone, device_type, device_name, name, user, duration_ms, sent, received,
           speed):
    data = (struct.pack("<d", date_time(start)) + field(phone, 129) + field(device_type, 17) +
            field(device_name, 129) + field(name, 257) + field(user, 257) + b"\0\0\0" +
            struct.pack("<4I", duration_ms, sent, received, speed))
    assert len(data) == 816
    return data


def main():
    out = sys.argv[1]
    login = sys.argv[2] if len(sys.argv) > 2 else getpass.getuser()
    entries = [
        ("Home ISP", "alice", "5551234", "modem", "ttyS0", 56000),
        ("Office dial-in", "alice.w", "90921234", "modem", "ttyUSB0", 33600),
        ("Mobile", "", "*99#", "gsm", "cdc-wdm0", 7200000),
        ("Work VPN", "awhite", "", "vpn", "tun0", 0),
        ("DSL", "alice@dsl", "", "PPPoE", "eth0", 16000000),
    ]
    moment = datetime.datetime(2026, 11, 2, 8, 15, 0)
    body = b""
    for i in range(12):
        name, user, phone, kind, device, speed = entries[i % len(entries)]
        minutes = 7 + (i * 37) % 95
        duration = minutes * 60000 + (i * 7919) % 60000
        received = (i + 1) * 734_003 + minutes * 51_200
        sent = received // 9 + i * 1021
        body += record(moment, phone, kind, device, name, user, duration, sent, received, speed)
        moment += datetime.timedelta(hours=9 + (i * 5) % 30, minutes=(i * 17) % 60)
    header = field(login, 32) + struct.pack("<d", date_time(moment))
    with open(out, "wb") as f:
        f.write(header + body)


if __name__ == "__main__":
    main()
