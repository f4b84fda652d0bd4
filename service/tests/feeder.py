"""Broadcasts to a running service the way the booth does, for the browser tests and the
listener benchmarks: a start call, then one packed-audio segment (FFmpeg's AAC behind the
73-byte ID3 tag, 282 frames, 6.016 s) every 6.016 s in real time, then the stop call.

  python3 -m service.tests.feeder --port P [--slug demo] [--code DEMO2024] [--title T] [--prefill N]
                    [--seconds S] [--chat-on] [--session ID --first-seq N]

It prints one JSON object a line: {"session": ID, "title": T} first, then
{"seq": N, "uploadedAt": ms since 1970, "status": HTTP status} for each segment, with "ms" (the
upload's answer time) and "lateMs" (how long past its due time it was done) for those sent in
real time. It stops
(and makes the stop call) after S seconds, or on SIGTERM or SIGINT.
--prefill N sends N segments at once first, so that a player can start at once.
--session ID goes on with a broadcast already started, from segment --first-seq N, as a
booth does that catches up after losing its connection.
"""

import argparse
import http.client
import json
import signal
import sys
import time

from .support import (DEMO_CODE, FRAMES_PER_SEGMENT, TICKS_PER_FRAME, Service, duration_text,
                     encoded_tone, id3_tag, split_adts)

SEGMENT_SECONDS = FRAMES_PER_SEGMENT * 1024 / 48000


class Remote(Service):
    """The calls of support.Service against a service someone else started."""

    def __init__(self, port):  # noqa: super().__init__ would start a process of its own
        self.port = port


def segments(frequency, seq=0):
    """Endless segments of a tone from SEQ on, numbered as a booth would (the tone repeats
    every 30 s)."""
    frames = split_adts(encoded_tone(30, frequency))
    while True:
        first = seq * FRAMES_PER_SEGMENT
        chunk = [frames[(first + i) % len(frames)] for i in range(FRAMES_PER_SEGMENT)]
        yield seq, id3_tag(first * TICKS_PER_FRAME) + b"".join(chunk)
        seq += 1


def say(value):
    print(json.dumps(value), flush=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--slug", default="demo")
    p.add_argument("--code", default=DEMO_CODE)
    p.add_argument("--title", default="Morning service")
    p.add_argument("--prefill", type=int, default=3)
    p.add_argument("--seconds", type=float, default=600)
    p.add_argument("--frequency", type=int, default=440)
    p.add_argument("--chat-on", action="store_true")
    p.add_argument("--session")
    p.add_argument("--first-seq", type=int, default=0)
    args = p.parse_args()

    svc = Remote(args.port)
    # A plain flag: a handler that took a lock could wait forever on the main thread's own.
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(True))

    if args.chat_on:
        svc.booth("POST", "/api/booth/%s/settings" % args.slug, {"chatOn": True}, code=args.code)
    session = args.session or svc.start_broadcast(args.title, slug=args.slug, code=args.code)
    say({"session": session, "title": args.title})

    source = segments(args.frequency, args.first_seq)
    encoded_tone(30, args.frequency)  # made before the clock starts
    started = time.monotonic()
    for _ in range(args.prefill):
        seq, data = next(source)
        a = svc.upload(session, seq, (data, FRAMES_PER_SEGMENT), slug=args.slug, code=args.code)
        say({"seq": seq, "uploadedAt": int(time.time() * 1000), "status": a.status})
    due = started
    while not stopping and time.monotonic() - started < args.seconds:
        due += SEGMENT_SECONDS
        while not stopping and time.monotonic() < due:
            time.sleep(min(0.05, max(0.0, due - time.monotonic())))
        if stopping:
            break
        seq, data = next(source)
        sending = time.monotonic()
        while True:
            try:
                status = svc.upload(session, seq, (data, FRAMES_PER_SEGMENT), dur=duration_text(FRAMES_PER_SEGMENT),
                                    slug=args.slug, code=args.code).status
            except (OSError, http.client.HTTPException):
                status = 0
            if (status != 0 and status < 500) or stopping:
                break
            time.sleep(1)  # as the booth sends a segment again when its answer did not come
        done = time.monotonic()
        say({"seq": seq, "uploadedAt": int(time.time() * 1000), "status": status,
             "ms": round((done - sending) * 1000, 1), "lateMs": round((done - due) * 1000, 1)})
        if status == 409:
            break  # another booth took over or the broadcast was ended elsewhere
    svc.stop_broadcast(session, slug=args.slug, code=args.code)
    say({"stopped": session})
    return 0


if __name__ == "__main__":
    sys.exit(main())
