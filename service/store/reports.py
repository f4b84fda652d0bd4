"""Problem reports from the booth: the screenshot must really be a PNG
picture, and each report is kept in a folder of its own."""

import base64
import binascii
import datetime
import os
import secrets

from ..model import ApiError, now_ms, write_json

NOTE_MAX = 4000
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
TEXT_FIELDS = ("note", "log", "version", "windows")


def check_png(data):
    if not data.startswith(PNG_SIGNATURE) or len(data) < 8 + 25 + 12:
        return False
    if data[12:16] != b"IHDR" or int.from_bytes(data[8:12], "big") != 13:
        return False
    return data[-8:-4] == b"IEND"


def check(body):
    """The report's texts and PNG bytes; ApiError 400 when something is missing or wrong."""
    report = {}
    for key in TEXT_FIELDS:
        value = body.get(key, "")
        if not isinstance(value, str):
            raise ApiError(400, "\"%s\" must be text." % key)
        report[key] = value
    png_text = body.get("png")
    if not isinstance(png_text, str) or not png_text:
        raise ApiError(400, "The report needs its screenshot in \"png\".")
    try:
        report["png"] = base64.b64decode(png_text, validate=True)
    except (binascii.Error, ValueError):
        raise ApiError(400, "The screenshot is not valid Base64.")
    if not check_png(report["png"]):
        raise ApiError(400, "The screenshot is not a PNG picture.")
    return report


def save(folder, church, report):
    """Write REPORT into a new folder under FOLDER (screen.png, log.txt, note.txt and meta.json,
    each written as received); returns the reply."""
    received = now_ms()
    stamp = datetime.datetime.fromtimestamp(received / 1000).strftime("%Y%m%d-%H%M%S")
    report_id = "%s-%s" % (stamp, secrets.token_hex(3))
    folder = os.path.join(folder, report_id)
    os.makedirs(folder)
    with open(os.path.join(folder, "screen.png"), "wb") as f:
        f.write(report["png"])
    with open(os.path.join(folder, "log.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(report["log"])
    with open(os.path.join(folder, "note.txt"), "w", encoding="utf-8", newline="") as f:
        f.write(report["note"][:NOTE_MAX])
    write_json(os.path.join(folder, "meta.json"), {
        "church": church.name, "slug": church.slug, "receivedAt": received,
        "version": report["version"], "windows": report["windows"],
        "logBytes": len(report["log"].encode()), "pngBytes": len(report["png"])})
    return {"ok": True, "id": report_id}


class Reports:
    """The churches' problem reports, under reports/{slug}/."""

    def __init__(self, lock, root):
        self.lock, self.root = lock, root

    def report(self, church, body):
        """Check and keep a problem report; its folder is named here, never by the request."""
        report = check(body)
        with self.lock:
            return save(os.path.join(self.root, "reports", church.slug), church, report)
