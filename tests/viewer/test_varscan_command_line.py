"""The real Varscan started with log paths on its command line: the arguments
are joined by single blanks into the one path the viewer opens, so a path with
blanks works quoted or not, while literal quote characters are part of the path."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import varnel_testing as support  # noqa: E402

MISSING = "Varscan: message There is no Data File or Missing!"


def write_log(path, names):
    support.write_log(path, [support.log_record(38675.25 + i, name=name, phone="9092111",
                                                device_name="USR", sent=1000, received=2000)
                             for i, name in enumerate(names)])


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.box = support.Sandbox()
        self.folder = os.path.join(self.box.root, "my logs")
        os.makedirs(self.folder)
        self.log = os.path.join(self.folder, "alice  log.vrd")  # two blanks inside
        write_log(self.log, ["Office", "Home"])

    def tearDown(self):
        self.box.close()

    def run_viewer(self, args):
        dump = os.path.join(self.box.root, "dump.txt")
        if os.path.exists(dump):
            os.remove(dump)
        env = self.box.env(VARNEL_PROBE_Varscan=self.box.script(
            "viewer", ["wait 1500", "dump " + dump, "quit"]))
        viewer = self.box.start(os.path.join(support.ARGS["bin"], "Varscan"), args, env=env)
        viewer.wait(timeout=60)
        state = support.read_dump(dump)
        self.assertIsNotNone(state, "the viewer wrote no dump")
        return state

    def test_command_lines(self):
        cases = [
            # (arguments, column 2 of the rows, message expected)
            ([self.log], ["Office", "Home"], False),
            (self.log.split(" "), ["Office", "Home"], False),  # unquoted: three arguments
            (['"%s"' % self.log], [""], True),
            ([], [""], False),
        ]
        for args, names, missing in cases:
            with self.subTest(args=args):
                before = self.box.messages().count(MISSING)
                state = self.run_viewer(args)
                rows = state["rows"]["Form1/StringGrid1"]
                self.assertEqual([r[2] for r in rows], names)
                self.assertEqual(self.box.messages().count(MISSING) - before, 1 if missing else 0)
                if not args:
                    self.assertEqual(state["headers"]["Form1/StringGrid1"], [""] * 11)


if __name__ == "__main__":
    support.main()
