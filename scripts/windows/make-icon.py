#!/usr/bin/env python3
"""Writes a Windows icon (.ico) holding the given PNG pictures as they are.

Windows reads PNG-compressed icon images since Vista; keeping them as PNG
spares a picture library for the one icon the setup program shows.

    make-icon.py OUT.ico A.png [B.png ...]
"""
import struct
import sys


def png_size(data: bytes) -> tuple[int, int]:
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("not a PNG picture")
    return struct.unpack(">II", data[16:24])


def main() -> int:
    if len(sys.argv) < 3:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    pictures = []
    for name in sys.argv[2:]:
        with open(name, "rb") as file:
            data = file.read()
        width, height = png_size(data)
        if width > 256 or height > 256:
            raise SystemExit(f"{name}: {width}x{height} is larger than an icon holds")
        pictures.append((width, height, data))
    header = struct.pack("<HHH", 0, 1, len(pictures))
    offset = len(header) + 16 * len(pictures)
    entries, images = b"", b""
    for width, height, data in pictures:
        # 0 stands for 256 in the one-byte sizes.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32,
                               len(data), offset + len(images))
        images += data
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + images)
    return 0


if __name__ == "__main__":
    sys.exit(main())
