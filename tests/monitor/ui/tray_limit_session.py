#!/usr/bin/env python3
"""The real Varnel with a usage limit on a real X server (Xvfb) with trayer as
the notification area: a connection past 80 % of the limit brings the tray
icon's own message, once, and the settings remember it.

Usage: tray_limit_session.py --bin BUILD/bin [--out FOLDER]
Exits 77 (skipped) when Xvfb, trayer, xdotool or ImageMagick is missing.
"""

import os
import shutil
import tempfile

import tray_session as tray


def run(args):
    for tool in ("Xvfb", "trayer", "xwininfo", "import"):
        if not shutil.which(tool):
            print("SKIP: %s is not installed" % tool)
            return tray.SKIP
    varnel = os.path.join(os.path.abspath(args.bin), "Varnel")
    tray.check(os.access(varnel, os.X_OK), "no Varnel in " + args.bin)
    root = tempfile.mkdtemp(prefix="varnel-tray-limit-")
    session = tray.Session(root)
    try:
        tray.start_tray(session)
        settings = os.path.join(root, "config", "Brevane", "Varnel.conf")
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            # 1,891,423 bytes of 2,000,000: 94 %. No updater: it would look for its server.
            f.write("[General]\nautoupdate=0\nlimitbytes=2000000\n")
        simulation = os.path.join(root, "connections.txt")
        tray.write_simulation(simulation, connected=True)
        env = tray.monitor_env(session, root, simulation)
        # The tray's own messages, not the desktop's notification service.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        session.start([varnel], env=env, cwd=root)

        def message():
            # The message is a window of the program under the icon, wider than
            # the icon and smaller than the status window, which stays hidden.
            for w in session.windows():
                if (w[2] == '"Varnel" "Varnel"' and 100 < w[5] < 400 and 30 < w[6] < 200
                        and w[1] != "Varnel v2.2" and session.viewable(w[0])):
                    return w
            return None

        shown = tray.wait_until(message, 20)
        tray.check(shown, "no message came from the tray icon")
        if args.out:
            _, _, _, x, y, w, h = shown
            session.screenshot(os.path.join(args.out, "tray-limit-warning.png"),
                               (x - 8, 0, tray.SCREEN[0] - x + 8, y + h + 8))
        with open(settings) as f:
            stored = f.read()
        tray.check("limitwarnedpercent=80" in stored, "the warning was not remembered")
        return 0
    except tray.Failure as failure:
        session.screenshot(os.path.join(root, "failure.png"))
        print("FAIL: %s (screen in %s/failure.png)" % (failure, root))
        args.keep = True
        return 1
    finally:
        session.close()
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    tray.main(run, "where to keep the screenshot")
