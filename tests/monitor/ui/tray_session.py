#!/usr/bin/env python3
"""The real Varnel on a real X server (Xvfb) with trayer as the notification
area, fed by the simulated remote-access service: it sits in the tray, notices
a connection, shows the status window on a double click, is dragged, hidden
and ended from its menu, and logs the connection. Takes screenshots on the way.

Usage: tray_session.py --bin BUILD/bin [--out FOLDER]
Exits 77 (skipped) when Xvfb, trayer, xdotool or ImageMagick is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import varnel_testing as support  # noqa: E402

SKIP = 77
SCREEN = (1024, 768)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout):
    return support.wait_until(predicate, timeout, step=0.2)


class Session:
    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.xvfb = support.Xvfb(screen="%dx%dx24" % SCREEN, options=("-wr",))
        self.display = self.xvfb.display
        self.env = self.xvfb.env()

    def run(self, *args):
        return self.xvfb.run(*args)

    def start(self, args, env=None, **kwargs):
        p = subprocess.Popen(args, env=env or self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(p)
        return p

    def windows(self):
        """Mapped windows as (id, name, class, x, y, width, height), absolute positions."""
        found = []
        tree = self.run("xwininfo", "-root", "-tree")
        pattern = re.compile(r'^\s+(0x[0-9a-f]+) "([^"]*)": \(([^)]*)\)\s+(\d+)x(\d+)'
                             r'\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')
        for line in tree.splitlines():
            m = pattern.match(line)
            if m:
                wid, name, klass, w, h, x, y = m.groups()
                found.append((wid, name, klass, int(x), int(y), int(w), int(h)))
        return found

    def click(self, x, y, button=1, repeat=1):
        # Pointer first, so the window under it has seen it enter before the press.
        self.run("xdotool", "mousemove", str(x), str(y))
        time.sleep(0.3)
        self.run("xdotool", "click", "--repeat", str(repeat), "--delay", "80", str(button))

    def viewable(self, wid):
        return "IsViewable" in self.run("xwininfo", "-id", wid)

    def screenshot(self, path, crop=None):
        args = ["import", "-silent", "-window", "root"]
        if crop:
            x, y, w, h = crop
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        subprocess.run(args + [path], env=self.env, check=True)

    def pixels(self, x, y, w, h):
        """Mean colour of a screen rectangle, as (r, g, b) in 0..255."""
        out = subprocess.run(["import", "-silent", "-window", "root", "-crop",
                              "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-resize", "1x1!",
                              "-depth", "8", "txt:-"], env=self.env, capture_output=True,
                             text=True).stdout
        m = re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1])
        return tuple(int(v) for v in m.groups())

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.wait()
        self.xvfb.close()


def bluish(rgb):
    r, g, b = rgb
    return b > r + 40


def greyish(rgb):
    return max(rgb) - min(rgb) < 40


def write_simulation(path, connected):
    with open(path + ".new", "w") as f:
        if connected:
            f.write("[connection]\nname = Home ISP\ndevice-type = modem\n"
                    "device-name = USR Courier V.Everything\nphone = 5551234\nuser = alice\n"
                    "state = connected\nsent = 48213\nreceived = 1843210\nspeed = 52000\n")
    os.replace(path + ".new", path)


def start_tray(session):
    """trayer as the session's notification area, at the top right."""
    session.start(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                   "--height", "28", "--SetDockType", "true", "--transparent", "false"])
    check(wait_until(lambda: any(w[1] == "panel" for w in session.windows()), 10),
          "trayer did not come up")


def monitor_env(session, root, simulation):
    """The environment of a Varnel in the session: its runtime, settings and
    profile folders inside root, the simulated connections of the given file,
    no update server."""
    runtime = os.path.join(root, "runtime")
    os.makedirs(runtime, mode=0o700)
    os.makedirs(os.path.join(root, "profile"))
    env = dict(session.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
               VARNEL_LOCK_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(root, "config"), HOME=root,
               ALLUSERSPROFILE=os.path.join(root, "profile"),
               VARNEL_RAS_SIMULATION=simulation, LC_ALL="en_US.UTF-8", LANG="en_US.UTF-8")
    env.pop("VARNEL_UPDATE_URL", None)
    return env


def run(args):
    for tool in ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "convert"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return SKIP
    varnel = os.path.join(os.path.abspath(args.bin), "Varnel")
    check(os.access(varnel, os.X_OK), "no Varnel in " + args.bin)
    root = tempfile.mkdtemp(prefix="varnel-tray-")
    out = args.out or os.path.join(root, "screenshots")
    os.makedirs(out, exist_ok=True)
    session = Session(root)
    try:
        start_tray(session)
        simulation = os.path.join(root, "connections.txt")
        write_simulation(simulation, connected=False)
        env = monitor_env(session, root, simulation)
        monitor = session.start([varnel], env=env, cwd=root)

        def tray_icon():
            # Embedded means inside trayer's panel: before that the icon's
            # window sits where Qt first made it, and its pixels are not there.
            panel = next((w for w in session.windows() if w[1] == "panel"), None)
            if panel is None:
                return None
            for w in session.windows():
                if (w[2] == '"Varnel" "Varnel"' and w[5] < 64 and w[6] < 64
                        and panel[3] <= w[3] < panel[3] + panel[5]
                        and panel[4] <= w[4] < panel[4] + panel[6]):
                    return w
            return None

        def settled_icon():
            first = tray_icon()
            time.sleep(0.5)
            return first if first and first == tray_icon() else None

        icon = wait_until(settled_icon, 15)
        check(icon, "no tray icon was embedded")
        _, _, _, ix, iy, iw, ih = icon
        centre = (ix + iw // 2, iy + ih // 2)
        icon_box = (ix + iw // 2 - 6, iy + ih // 2 - 6, 12, 12)

        def status_window():
            for w in session.windows():
                if w[1] == "Varnel v2.2" and session.viewable(w[0]):
                    return w
            return None

        def open_menu():
            session.click(centre[0], centre[1], 3)
            menu = wait_until(lambda: next((w for w in session.windows()
                                            if w[2] == '"Varnel" "Varnel"' and w[6] > 100
                                            and w[1] != "Varnel v2.2"
                                            and session.viewable(w[0])), None), 5)
            check(menu, "right click on the tray icon showed no menu")
            return menu

        check(status_window() is None, "the status window showed at start-up")
        shown = session.pixels(*icon_box)
        check(greyish(shown) and min(shown) < 240,
              "the tray icon is not the not-connected one: %s" % (shown,))
        session.screenshot(os.path.join(out, "tray-not-connected.png"),
                           (SCREEN[0] - 200, 0, 200, 40))

        # Dial: the next 5-second tick sees it and lights the icon. The wait
        # is generous because a busy machine delays both the tick and the grab.
        write_simulation(simulation, connected=True)
        check(wait_until(lambda: bluish(session.pixels(*icon_box)), 30),
              "the tray icon did not change to connected")

        session.click(centre[0], centre[1], 1, repeat=2)
        window = wait_until(status_window, 5)
        check(window, "a double click on the tray icon did not show the status window")
        wid, _, _, wx, wy, ww, wh = window
        check((ww, wh) == (400, 309), "status window is %dx%d" % (ww, wh))
        check(abs(wx - (SCREEN[0] - 400) // 2) <= 2 and abs(wy - (SCREEN[1] - 309) // 2) <= 2,
              "status window not centred: %d,%d" % (wx, wy))
        time.sleep(2.5)  # a few one-second ticks
        # The picture's black corners are cut away: the white desktop shows.
        check(min(session.pixels(wx, wy, 3, 3)) > 230, "window corner is not transparent")
        check(min(session.pixels(wx, wy + 280, 20, 20)) > 230, "below the picture is not transparent")
        check(bluish(session.pixels(wx + 200, wy + 228, 10, 6)), "window body missing")
        session.screenshot(os.path.join(out, "status-window.png"), (wx - 20, wy - 20, 440, 349))

        # Drag by the picture with the right button.
        session.run("xdotool", "mousemove", str(wx + 250), str(wy + 225))
        session.run("xdotool", "mousedown", "3")
        for step in range(1, 11):
            session.run("xdotool", "mousemove", str(wx + 250 + 6 * step), str(wy + 225 + 4 * step))
            time.sleep(0.05)
        session.run("xdotool", "mouseup", "3")
        moved = wait_until(lambda: (lambda w: w and (w[3], w[4]) == (wx + 60, wy + 40) and w)(
            status_window()), 3)
        check(moved, "dragging did not move the window by 60,40: %s" % (status_window(),))
        wx, wy = wx + 60, wy + 40

        # The hint while connected.
        session.run("xdotool", "mousemove", str(centre[0] - 5), str(centre[1]))
        session.run("xdotool", "mousemove", str(centre[0]), str(centre[1]))
        time.sleep(2)
        session.screenshot(os.path.join(out, "tray-hint.png"), (SCREEN[0] - 320, 0, 320, 90))

        # The menu, with its six items.
        menu = open_menu()
        time.sleep(0.5)
        mx, my, mw, mh = menu[3], menu[4], menu[5], menu[6]
        left = max(0, min(mx, ix) - 20)
        session.screenshot(os.path.join(out, "tray-menu.png"),
                           (left, 0, SCREEN[0] - left, max(my + mh, iy + ih) + 20))
        session.run("xdotool", "key", "Escape")
        check(wait_until(lambda: not session.viewable(menu[0]), 3), "the menu did not close")

        # A second start is refused with a message and ends with exit code 0.
        second = session.start([varnel], env=env, cwd=root)

        def message_box():
            return next((w for w in session.windows() if w[1] == "Varnel"
                         and w[5] > 100 and session.viewable(w[0])), None)

        def settled_box():
            # A box is laid out and placed after it first maps: click where it ends up.
            first = message_box()
            time.sleep(0.5)
            return first if first and first == message_box() else None

        box = wait_until(settled_box, 10)
        check(box, "the second start showed no message")
        session.screenshot(os.path.join(root, "second-start.png"), box[3:7])
        # Its OK button sits at the bottom right.
        session.click(box[3] + box[5] - 45, box[4] + box[6] - 20)
        try:
            code = second.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("the second start did not end after its message")
        check(code == 0, "the second start ended with %d" % code)
        check(monitor.poll() is None, "the first monitor ended with the second start")

        # The close glyph hides the window; the monitor goes on.
        session.click(wx + 363, wy + 34)
        check(wait_until(lambda: status_window() is None, 3), "the close glyph did not hide the window")
        check(monitor.poll() is None, "hiding the window ended the monitor")

        # Hang up: the connection is logged and the icon goes grey again.
        write_simulation(simulation, connected=False)
        check(wait_until(lambda: greyish(session.pixels(*icon_box)), 12),
              "the tray icon did not change back after hanging up")

        # Close from the menu ends the program.
        menu = open_menu()
        time.sleep(0.3)
        # The last of the six items.
        session.click(menu[3] + menu[5] // 2, menu[4] + menu[6] - menu[6] // 12)
        try:
            code = monitor.wait(timeout=10)
        except subprocess.TimeoutExpired:
            raise Failure("Close did not end the monitor")
        check(code == 0, "the monitor ended with %d" % code)

        user = subprocess.run(["id", "-un"], capture_output=True, text=True).stdout.strip()
        log = os.path.join(root, "profile", "Varnel", user + ".vrd")
        check(os.path.exists(log), "no log file at " + log)
        _, records, size = support.read_log(log)
        check(size == support.HEADER_SIZE + support.RECORD_SIZE,
              "log holds %d bytes, not one record" % size)
        logged = tuple(records[0][key] for key in ("name", "sent", "received", "speed"))
        check(logged == ("Home ISP", 48213, 1843210, 52000), "logged %r %d %d %d" % logged)
        print("screenshots in " + out)
        return 0
    except Failure as failure:
        session.screenshot(os.path.join(root, "failure.png"))
        print("FAIL: %s (screen in %s/failure.png)" % (failure, root))
        for w in session.windows():
            print("  window %s %r %s %d,%d %dx%d%s" % (w + (" viewable" if session.viewable(w[0]) else "",)))
        args.keep = True
        return 1
    finally:
        session.close()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


def main(session=run, out_help="where to keep the screenshots"):
    """Runs a tray session (this one, or another script's) with the command line both take."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True, help="folder of the built programs")
    parser.add_argument("--out", help=out_help)
    parser.add_argument("--keep", action="store_true", help="keep the session's folder")
    args = parser.parse_args()
    if args.out:
        args.out = os.path.abspath(args.out)
    sys.exit(session(args))


if __name__ == "__main__":
    main()
