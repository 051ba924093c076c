#!/usr/bin/env python3
"""Every picture the README shows is in the tree: test_readme_images.py README.md"""

import os
import re
import sys
from urllib.parse import unquote, urlparse

# Markdown images, ![text](path "title"), and HTML <img src="path">.
MARKDOWN_IMAGE = re.compile(r'!\[[^\]]*\]\(\s*(?:<([^>]+)>|([^)\s]+))(?:\s+"[^"]*")?\s*\)')
HTML_IMAGE = re.compile(r'<img\b[^>]*\bsrc\s*=\s*["\']([^"\']+)["\']', re.IGNORECASE)


def named_images(text):
    # Code blocks show markup as text; what they hold is no picture.
    text = re.sub(r"^```.*?^```", "", text, flags=re.MULTILINE | re.DOTALL)
    return [a or b for a, b in MARKDOWN_IMAGE.findall(text)] + HTML_IMAGE.findall(text)


def missing_images(readme):
    folder = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as f:
        names = named_images(f.read())
    missing = []
    for name in names:
        if urlparse(name).scheme:  # a picture on the web is not ours to check
            continue
        path = os.path.normpath(os.path.join(folder, unquote(name.split("#")[0])))
        if not os.path.isfile(path):
            missing.append(name)
    return names, missing


def self_test():
    text = ('![a](docs/a.png) ![b](<docs/b c.png> "B")\n<img alt="x" src="docs/x.svg">\n'
            "```\n![not](in/code.png)\n```\n![web](https://example.org/y.png)\n")
    found = named_images(text)
    assert found == ["docs/a.png", "docs/b c.png", "https://example.org/y.png", "docs/x.svg"], found


def main():
    self_test()
    readme = sys.argv[1]
    names, missing = missing_images(readme)
    if not names:
        print("no pictures found in", readme)
        return 1
    for name in missing:
        print("README names a picture that is not in the tree:", name)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
