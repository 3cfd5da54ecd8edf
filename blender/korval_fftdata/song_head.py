"""What a song's first bytes say it is, and the --skip with which the program reads the
samples that Blender's sound strip of it plays.  Plain Python, no Blender.
"""

import os
import struct

def is_wave(path):
    """Whether the file at `path` starts as a RIFF or RF64 WAVE file."""
    with open(path, "rb") as stream:
        head = stream.read(12)
    return len(head) == 12 and head[:4] in (b"RIFF", b"RF64") and head[8:] == b"WAVE"


def _mp3_frame(head):
    """The offset of the first MPEG audio frame in `head`, after an ID3v2 tag."""
    start = 0
    if head[:3] == b"ID3" and len(head) >= 10:
        size = 0
        for byte in head[6:10]:
            size = size << 7 | (byte & 0x7F)
        start = 10 + size + (10 if head[5] & 0x10 else 0)
    while start + 1 < len(head) and not (head[start] == 0xFF and head[start + 1] & 0xE0 == 0xE0):
        start += 1
    return start


# What a gapless decoder drops before an MP3's encoder delay: the decoder's own delay.
_MP3_DECODER_DELAY = 529
# Samples in an MPEG-1 Layer III frame.
_MP3_FRAME_SAMPLES = 1152


def _mp3_gapless(head):
    """For the MP3 whose first bytes are `head`: 0 when its first frame holds no gapless
    header (a Xing, Info or VBRI frame); the samples a gapless decoder drops at its start
    (the encoder's delay, from a LAME or ffmpeg tag, and the decoder's) when that is at
    most one frame of an MPEG-1 Layer III stream; None for any other gapless header."""
    start = _mp3_frame(head)
    frame = head[start:start + 192]
    if b"VBRI" in frame[:64]:
        return None
    at = max(frame.find(b"Xing", 0, 64), frame.find(b"Info", 0, 64))
    if at < 0:
        return None if b"Xing" in frame or b"Info" in frame else 0
    mpeg1_layer3 = len(frame) > 1 and frame[1] & 0x1E == 0x1A
    if len(frame) < at + 8 or not mpeg1_layer3:
        return None
    flags = struct.unpack(">I", frame[at + 4:at + 8])[0]
    vendor = at + 8 + sum(size for bit, size in ((1, 4), (2, 4), (4, 100), (8, 4)) if flags & bit)
    if frame[vendor:vendor + 4] not in (b"LAME", b"Lavf", b"Lavc") or len(frame) < vendor + 24:
        return None
    delay = (frame[vendor + 21] << 4 | frame[vendor + 22] >> 4) + _MP3_DECODER_DELAY
    return delay if delay <= _MP3_FRAME_SAMPLES else None


# The longest Opus frame, 20 ms at 48 kHz.
_OPUS_FRAME_SAMPLES = 960


def _ogg_packet(head):
    """The first packet of the Ogg stream whose first bytes are `head`."""
    if len(head) < 27:
        return b""
    return head[27 + head[26]:]


def song_head(path):
    """What the song's first bytes say it is ("wave", "flac", "vorbis", "opus", "mp3"
    without a gapless header, "mp3-gapless" or "other") and what they say of its start:
    for "mp3-gapless", the samples a gapless decoder drops (None when not known); for
    "vorbis", the short block's length; for "opus", the pre-skip; else None."""
    with open(path, "rb") as stream:
        head = stream.read(65536)
    if len(head) >= 12 and head[:4] in (b"RIFF", b"RF64", b"BW64") and head[8:12] == b"WAVE":
        return "wave", None
    if head[:4] == b"fLaC":
        return "flac", None
    if head[:4] == b"OggS":
        packet = _ogg_packet(head)
        if packet[:7] == b"\x01vorbis":
            return "vorbis", 1 << (packet[28] & 0x0F) if len(packet) > 28 else None
        if packet[:8] == b"OpusHead":
            return "opus", packet[10] | packet[11] << 8 if len(packet) > 11 else None
        return "other", None
    if head[:3] == b"ID3" or head[:2] in (b"\xff\xfb", b"\xff\xfa", b"\xff\xf3", b"\xff\xf2"):
        delay = _mp3_gapless(head)
        return ("mp3", None) if delay == 0 else ("mp3-gapless", delay)
    return "other", None


def program_skip(path, version):
    """The --skip with which the program reads the samples the sound strip of the song
    at `path` plays in Blender `version`, or None when Blender must decode it for that.

    Measured by tests/blender/sync_test.py: Blender 4 on starts a gapless MP3 by the
    decoder's drop (encoder delay and 529) and Ogg Vorbis by half a short block later
    than the program decodes them (FFmpeg's libraries, as the ffmpeg command); 3.4 plays
    Opus's pre-skip, which the program drops, up to one frame of it.  In 3.4, AAC (M4A,
    and in Matroska) and AC3 start where the program starts them; from 4 on Blender
    decodes the formats the header does not name (not measured there).  Blender decodes MP3s with other gapless headers, and in 3.4 an
    Opus whose pre-skip is longer."""
    kind, start = song_head(path)
    later = tuple(version) >= (4, 0, 0)
    if kind == "mp3-gapless":
        if start is None:
            return None
        return start if later else 0
    if kind == "vorbis":
        if not later:
            return 0
        return None if start is None else start // 2
    if kind == "opus":
        if later:
            return 0
        return None if start is None or start > _OPUS_FRAME_SAMPLES else -start
    if kind == "other" and later:
        return None
    return 0


# The format names of the program's Inputs line for the kinds of song_head.
_KIND_FORMATS = {"wave": "wav", "flac": "flac", "vorbis": "ogg", "opus": "opus",
                 "mp3": "mp3", "mp3-gapless": "mp3"}


def song_format(path):
    """The format of the song at `path` as the program's Inputs line names formats: by
    its first bytes where song_head knows them, else by its extension (None for none, and
    for an Ogg stream of another codec)."""
    kind, _ = song_head(path)
    if kind != "other":
        return _KIND_FORMATS[kind]
    with open(path, "rb") as stream:
        if stream.read(4) == b"OggS":
            return None
    extension = os.path.splitext(path)[1][1:].lower()
    return extension or None
