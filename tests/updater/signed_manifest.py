"""Manifests as the release process publishes them: signed with the build's
test key (the private half configure made in the build tree), with a serial and
an expiry a day ahead."""

import base64
import os
import subprocess
import tempfile
import time


def fresh(serial):
    """The top-level serial and expiry elements of a manifest."""
    expires = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + 86400))
    return "<serial>%d</serial><expires>%s</expires>" % (serial, expires)


def sign(private_key, data):
    """Base64 of the Ed25519 signature of data, the content of '<manifest>.sig'."""
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        raw = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", private_key,
                              "-in", f.name], check=True, stdout=subprocess.PIPE).stdout
    return base64.b64encode(raw)


def publish(folder, name, data, private_key):
    """Writes the manifest and its signature into the served folder."""
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, name + ".sig"), "wb") as f:
        f.write(sign(private_key, data))
