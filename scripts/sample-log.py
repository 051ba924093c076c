#!/usr/bin/env python3
"""Writes a small connection log with a dozen plausible connections, for trying
Varscan and for screenshots: sample-log.py OUT.vrd [LOGIN]"""

import datetime
import getpass
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "support"))
import varnel_testing as support  # noqa: E402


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
    records = []
    for i in range(12):
        name, user, phone, kind, device, speed = entries[i % len(entries)]
        minutes = 7 + (i * 37) % 95
        duration = minutes * 60000 + (i * 7919) % 60000
        received = (i + 1) * 734_003 + minutes * 51_200
        sent = received // 9 + i * 1021
        records.append(support.log_record(support.days(moment), name=name, user=user, phone=phone,
                                          device_type=kind, device_name=device,
                                          duration_ms=duration, sent=sent, received=received,
                                          speed=speed))
        moment += datetime.timedelta(hours=9 + (i * 5) % 30, minutes=(i * 17) % 60)
    support.write_log(out, records, user=login, last_update=support.days(moment))


if __name__ == "__main__":
    main()
