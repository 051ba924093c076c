#!/usr/bin/env python3
"""Photographs Varscan (with a sample log, in both calendars, and in Persian) and Updater under
Xvfb: screenshot-programs.py --bin BUILD/bin --out FOLDER"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "support"))
import varnel_testing as support  # noqa: E402


def new_window(xvfb, pid, known=(), timeout=20):
    """A visible window of the process that is not in `known`, once it has painted."""
    window = support.wait_until(
        lambda: next((w for w in reversed(xvfb.windows_of(pid)) if w not in known), None),
        timeout, step=0.2)
    if not window:
        raise SystemExit("no new window for process %d" % pid)
    time.sleep(0.8)  # let it paint
    return window


def shoot(window, env, path):
    subprocess.run(["import", "-window", window, path], env=env, check=True)
    print("wrote", path)


def in_language(env, lang):
    env = dict(env, LANG=lang)
    for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(name, None)
    return env


def shoot_varscan_in_persian(args, xvfb, log, env):
    viewer = subprocess.Popen([os.path.join(args.bin, "Varscan"), log], env=env)
    try:
        shoot(new_window(xvfb, viewer.pid), env, os.path.join(args.out, "varscan-fa.png"))
    finally:
        viewer.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    xvfb = support.Xvfb()
    work = tempfile.mkdtemp(prefix="varnel-shots-")
    env = xvfb.env(XDG_RUNTIME_DIR=work, VARNEL_LOCK_DIR=work, HOME=work, ALLUSERSPROFILE=work,
                   VARNEL_UPDATE_URL="http://127.0.0.1:9/updates/varnel.xml")
    env.pop("QT_QPA_PLATFORM", None)
    # The pictures are of the English programs, whatever the photographer reads;
    # Varscan is also photographed in Persian.
    persian = in_language(env, "fa_IR.UTF-8")
    env = in_language(env, "en_US.UTF-8")
    try:
        log = os.path.join(work, "sample.vrd")
        subprocess.run([sys.executable, os.path.join(here, "sample-log.py"), log, "alice"],
                       check=True)
        viewer = subprocess.Popen([os.path.join(args.bin, "Varscan"), log], env=env)
        window = new_window(xvfb, viewer.pid)
        shoot(window, env, os.path.join(args.out, "varscan.png"))
        # The usage window, opened as a user would, with Ctrl+U.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "ctrl+u"], env=env, check=True)
        usage = new_window(xvfb, viewer.pid, known=(window,))
        shoot(usage, env, os.path.join(args.out, "usage-window.png"))
        viewer.kill()
        shoot_varscan_in_persian(args, xvfb, log, persian)

        # The same chart from the command line, drawn without a display.
        subprocess.run([os.path.join(args.bin, "varnel-report"), "daily", "--png",
                        os.path.join(args.out, "report-daily.png"), log],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        print("wrote", os.path.join(args.out, "report-daily.png"))

        updater = subprocess.Popen([os.path.join(args.bin, "Updater")], env=env)
        window = new_window(xvfb, updater.pid)
        shoot(window, env, os.path.join(args.out, "updater.png"))
        updater.kill()
    finally:
        xvfb.close()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
