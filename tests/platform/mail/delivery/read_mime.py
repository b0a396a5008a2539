#!/usr/bin/python3
"""Reads a MIME message from standard input with Python's standard email
parser and writes its structure as JSON: for each part its type, headers,
file name, content id and the SHA-256 and size of its decoded content."""
import email
import hashlib
import json
import sys
from email import policy


def describe(part):
    node = {
        "type": part.get_content_type(),
        "headers": [[name, str(value)] for name, value in part.items()],
        "filename": part.get_filename(),
        "contentId": part.get("Content-ID"),
        "disposition": part.get_content_disposition(),
    }
    if part.is_multipart():
        node["parts"] = [describe(p) for p in part.get_payload()]
    else:
        payload = part.get_payload(decode=True) or b""
        node["sha256"] = hashlib.sha256(payload).hexdigest()
        node["size"] = len(payload)
        if part.get_content_maintype() == "text":
            node["text"] = part.get_content()
    return node


message = email.message_from_bytes(sys.stdin.buffer.read(), policy=policy.default)
json.dump({"defects": [str(d) for d in message.defects], "root": describe(message)}, sys.stdout)
