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


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        return xvfb, ":" + pipe.readline().strip()


def window_of(pid, env, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=env, capture_output=True, text=True).stdout.split()
        if found:
            time.sleep(0.8)  # let it paint
            return found[-1]
        time.sleep(0.2)
    raise SystemExit("no window for process %d" % pid)


def wait_for_new_window(pid, known, env, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=env, capture_output=True, text=True).stdout.split()
        new = [w for w in found if w != known]
        if new:
            time.sleep(0.8)  # let it paint
            return new[-1]
        time.sleep(0.2)
    raise SystemExit("no new window for process %d" % pid)


def shoot(window, env, path):
    subprocess.run(["import", "-window", window, path], env=env, check=True)
    print("wrote", path)


def in_language(env, lang):
    env = dict(env, LANG=lang)
    for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(name, None)
    return env


def shoot_varscan_in_persian(args, log, env):
    viewer = subprocess.Popen([os.path.join(args.bin, "Varscan"), log], env=env)
    try:
        shoot(window_of(viewer.pid, env), env, os.path.join(args.out, "varscan-fa.png"))
    finally:
        viewer.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="varnel-shots-")
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=work, VARNEL_LOCK_DIR=work, HOME=work,
               ALLUSERSPROFILE=work, VARNEL_UPDATE_URL="http://127.0.0.1:9/updates/varnel.xml")
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    # The pictures are of the English programs, whatever the photographer reads;
    # Varscan is also photographed in Persian.
    persian = in_language(env, "fa_IR.UTF-8")
    env = in_language(env, "en_US.UTF-8")
    try:
        log = os.path.join(work, "sample.vrd")
        subprocess.run([sys.executable, os.path.join(here, "sample-log.py"), log, "alice"],
                       check=True)
        viewer = subprocess.Popen([os.path.join(args.bin, "Varscan"), log], env=env)
        window = window_of(viewer.pid, env)
        shoot(window, env, os.path.join(args.out, "varscan.png"))
        # The usage window, opened as a user would, with Ctrl+U.
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        subprocess.run(["xdotool", "key", "ctrl+u"], env=env, check=True)
        usage = wait_for_new_window(viewer.pid, window, env)
        shoot(usage, env, os.path.join(args.out, "usage-window.png"))
        viewer.kill()
        shoot_varscan_in_persian(args, log, persian)

        # The same chart from the command line, drawn without a display.
        subprocess.run([os.path.join(args.bin, "varnel-report"), "daily", "--png",
                        os.path.join(args.out, "report-daily.png"), log],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        print("wrote", os.path.join(args.out, "report-daily.png"))

        updater = subprocess.Popen([os.path.join(args.bin, "Updater")], env=env)
        window = window_of(updater.pid, env)
        shoot(window, env, os.path.join(args.out, "updater.png"))
        updater.kill()
    finally:
        xvfb.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
