"""The road of one connection through the real programs, on the simulated
remote-access service: Varnel notices two connections come and go, starts the
updater silently for each, logs both; Varscan shows them with their totals."""

import os
import pwd
import shutil
import stat
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

FAKE_UPDATER = """#!/bin/sh
echo "$(pwd)|$#|$*" >> "{calls}"
"""


def write_simulation(path, **connection):
    lines = ["# written by the end-to-end test"]
    if connection:
        lines.append("[connection]")
        lines += ["%s = %s" % (k.replace("_", "-"), v) for k, v in connection.items()]
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)  # the monitor never sees half a file


class ConnectionRoadTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        self.app = os.path.join(self.box.root, "app")
        os.makedirs(self.app)
        for program in ("Varnel", "Varscan"):
            shutil.copy2(os.path.join(support.ARGS["bin"], program), self.app)
        self.calls = os.path.join(self.box.root, "updater-calls.txt")
        updater = os.path.join(self.app, "Updater")
        with open(updater, "w") as f:
            f.write(FAKE_UPDATER.format(calls=self.calls))
        os.chmod(updater, stat.S_IRWXU)
        self.simulation = os.path.join(self.box.root, "connections.txt")
        write_simulation(self.simulation)
        self.log = os.path.join(self.box.profile, "Varnel",
                                pwd.getpwuid(os.geteuid()).pw_name + ".vrd")

    def tearDown(self):
        self.box.close()

    def updater_calls(self):
        if not os.path.exists(self.calls):
            return []
        with open(self.calls) as f:
            return f.read().splitlines()

    def record_count(self):
        return len(support.read_log(self.log)[1]) if os.path.exists(self.log) else 0

    def connect_and_hang_up(self, number, **connection):
        write_simulation(self.simulation, state="connected", **connection)
        self.assertTrue(support.wait_until(lambda: len(self.updater_calls()) == number, 30),
                        "the monitor did not notice connection %d" % number)
        # Bytes flow: the record must hold the counters of the last tick it saw.
        connection.update(sent=connection["sent"] * 2, received=connection["received"] * 3,
                          duration=connection["duration"] + 4000)
        write_simulation(self.simulation, state="connected", **connection)
        time.sleep(2.5)  # more than two ticks of the shown status window
        write_simulation(self.simulation, state="disconnecting", **connection)
        self.assertTrue(support.wait_until(lambda: self.record_count() == number, 30),
                        "connection %d was not logged" % number)
        return connection

    def test_two_connections_are_logged_and_shown(self):
        env = self.box.env(VARNEL_RAS_SIMULATION=self.simulation,
                           VARNEL_PROBE_Varnel=self.box.script(
                               "monitor", ["wait 300", "trigger &Restore Status"]))
        monitor = self.box.start(os.path.join(self.app, "Varnel"), env=env)

        first = self.connect_and_hang_up(1, name="Home ISP", device_type="modem",
                                         device_name="ttyUSB0", phone="5551234", user="alice",
                                         sent=1000, received=20000, speed=56000, duration=3000)
        second = self.connect_and_hang_up(2, name="Work VPN", device_type="vpn",
                                          device_name="tun0", phone="", user="bob",
                                          sent=7, received=11, speed=0, duration=1000)
        self.assertIsNone(monitor.poll(), "the monitor ended")

        header, records, size = support.read_log(self.log)
        self.assertEqual(size, 40 + 2 * 816)
        self.assertEqual(header["user"], pwd.getpwuid(os.geteuid()).pw_name)
        for record, expected in zip(records, (first, second)):
            self.assertEqual(record["name"], expected["name"])
            self.assertEqual(record["device_type"], expected["device_type"])
            self.assertEqual(record["device_name"], expected["device_name"])
            self.assertEqual(record["phone"], expected["phone"])
            self.assertEqual(record["user"], expected["user"])
            self.assertEqual((record["sent"], record["received"], record["speed"],
                              record["duration"]),
                             (expected["sent"], expected["received"], expected["speed"],
                              expected["duration"]))
            self.assertEqual(record["reserved"], b"\0\0\0")
            self.assertGreater(record["start"], 40000.0)
        self.assertLess(records[0]["start"], records[1]["start"])

        calls = self.updater_calls()
        self.assertEqual(calls, ["%s|1|silent" % os.path.realpath(self.app)] * 2)

        dump = os.path.join(self.box.root, "viewer.txt")
        viewer_env = self.box.env(VARNEL_PROBE_Varscan=self.box.script(
            "viewer", ["wait 1000", "dump " + dump, "quit"]))
        viewer = self.box.start(os.path.join(self.app, "Varscan"), [self.log], env=viewer_env)
        viewer.wait(timeout=60)
        state = support.read_dump(dump)
        self.assertIsNotNone(state, "the viewer wrote no dump")
        rows = state["rows"]["Form1/StringGrid1"]
        self.assertEqual([r[2] for r in rows], ["Home ISP", "Work VPN"])
        self.assertEqual([r[0] for r in rows], ["1", "2"])
        widgets = state["widgets"]
        self.assertEqual(widgets["Form1/Edit1"][2], "00:00:12")  # 7 s + 5 s
        self.assertEqual(widgets["Form1/Edit2"][2], "1.97KB")  # 2000 + 14 bytes sent
        self.assertEqual(widgets["Form1/Edit3"][2], "58.63KB")  # 60000 + 33 bytes received


if __name__ == "__main__":
    support.main()
