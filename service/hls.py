"""Packed-audio HLS: checking uploaded segments and writing media playlists.

A segment from the booth is an ID3v2 tag (one PRIV frame carrying the
90 kHz time stamp) followed by ADTS frames. Listeners get media playlists
whose segment lines are absolute paths on this server ("/seg/...").
"""

import math

# A live playlist lists only the newest segments; players join near the end
# and reload it, so the whole service need not travel with every reload.
LIVE_WINDOW = 10

# Nominal booth segments last 6.016 s; EXTINF values rounded to the nearest
# integer must not exceed the target duration, and the target duration of a
# live playlist must not change, so start from a value every normal segment fits.
MIN_TARGET_SECONDS = 7


def _is_adts_sync(data, at):
    return at + 1 < len(data) and data[at] == 0xFF and (data[at + 1] & 0xF6) == 0xF0


def id3_tag_size(data):
    """Total size of a leading ID3v2 tag (header included), or 0 when there is none.

    Returns -1 for a tag whose size field is not a valid synchsafe number."""
    if len(data) < 10 or data[:3] != b"ID3":
        return 0
    size_bytes = data[6:10]
    if any(b & 0x80 for b in size_bytes):
        return -1
    size = 0
    for b in size_bytes:
        size = size * 128 + b
    footer = 10 if data[5] & 0x10 else 0
    return 10 + size + footer


def check_segment(data):
    """Empty text when DATA looks like a packed-audio segment, else why not.

    The check is cheap but catches the usual client mistakes: an empty body,
    form data or a query string glued in front of the audio, a truncated tag."""
    if not data:
        return "The segment is empty."
    start = id3_tag_size(data)
    if start < 0 or start > len(data):
        return "The segment's ID3 tag is damaged."
    if start == len(data):
        return "The segment holds no audio after its ID3 tag."
    if not _is_adts_sync(data, start):
        return "The segment does not start with an ID3 tag or an ADTS frame."
    return ""


def format_ms(ms):
    """Seconds with exactly three decimals, from whole milliseconds."""
    return "%d.%03d" % (ms // 1000, ms % 1000)


def target_duration(durations_ms):
    longest = max(durations_ms, default=0)
    return max(MIN_TARGET_SECONDS, math.ceil(longest / 1000))


def media_playlist(entries, first_index, target, ended, playlist_type=None):
    """The text of a media playlist.

    ENTRIES are (duration in ms, path) pairs; FIRST_INDEX is the media
    sequence number of the first one; ENDED adds the end tag."""
    lines = [
        "#EXTM3U",
        "#EXT-X-VERSION:3",
        "#EXT-X-TARGETDURATION:%d" % target,
        "#EXT-X-MEDIA-SEQUENCE:%d" % first_index,
    ]
    if playlist_type:
        lines.append("#EXT-X-PLAYLIST-TYPE:" + playlist_type)
    for ms, path in entries:
        lines.append("#EXTINF:%s," % format_ms(ms))
        lines.append(path)
    if ended:
        lines.append("#EXT-X-ENDLIST")
    return "\n".join(lines) + "\n"
