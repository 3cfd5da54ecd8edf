"""Writes the samples a sound strip of a song plays, as a 16-bit PCM WAVE file.

The add-on runs it in a Blender of its own, so that the user's Blender goes on drawing
and Esc can stop it:

    blender -b --factory-startup --python decode_song.py -- SONG TARGET FPS FPS_BASE

The song is a strip from frame 1 of a scene at the given frame rate, mixed down at the
song's own sample rate: the samples written are those the scene plays, start delays
skipped or kept as this Blender's sequencer does.  Where the mixdown writes nothing
(Blender 5 without a window), `aud` reads the song, and the start delay that the
sequencer skips in an MP3 without a gapless tag is skipped here too.  TARGET.size holds
the bytes expected, for progress.  On failure, prints one "Error: " line and exits 1.
"""

import os
import sys
import wave

import bpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compat  # noqa: E402

# The start delay of an MP3 from LAME without a gapless tag: the encoder's 576 samples
# and the decoder's 529.
MP3_START_DELAY = 576 + 529


class DecodeError(Exception):
    pass


def mixdown(scene, path, rate, channels):
    render = scene.render.ffmpeg
    render.audio_mixrate = rate
    render.audio_channels = "MONO" if channels == 1 else "STEREO"
    names = {p.identifier for p in bpy.ops.sound.mixdown.get_rna_type().properties}
    extra = {}
    if "mixrate" in names:  # Blender 4 on; 3.x takes the scene's settings above
        extra = dict(mixrate=rate, channels=render.audio_channels)
    bpy.ops.sound.mixdown(filepath=path, check_existing=False, relative_path=False,
                          container="WAV", codec="PCM", format="S16", **extra)


def frames_in(path):
    try:
        with wave.open(path, "rb") as stream:
            return stream.getnframes()
    except (OSError, EOFError, wave.Error):
        return 0


def mp3_without_gapless_tag(path):
    """Whether `path` is an MP3 whose first frame holds no Xing, Info or VBRI tag."""
    with open(path, "rb") as stream:
        head = stream.read(65536)
    start = 0
    if head[:3] == b"ID3" and len(head) >= 10:
        size = 0
        for byte in head[6:10]:
            size = (size << 7) | (byte & 0x7F)
        start = 10 + size
        with open(path, "rb") as stream:
            stream.seek(start)
            head = stream.read(4096)
        start = 0
    frame = head[start:start + 200]
    if len(frame) < 4 or frame[0] != 0xFF or (frame[1] & 0xE6) != 0xE2:
        return False  # not MPEG layer 3
    return not any(tag in frame for tag in (b"Xing", b"Info", b"VBRI"))


def read_with_aud(source, path, channels):
    """The song as `aud` reads it, into `path`; returns the samples to skip."""
    import aud
    sound = aud.Sound(source)
    rate = int(sound.specs[0])
    sound.write(path, rate=rate, channels=1 if channels == 1 else 2, format=aud.FORMAT_S16,
                container=aud.CONTAINER_WAV, codec=aud.CODEC_PCM)
    return MP3_START_DELAY if mp3_without_gapless_tag(source) else 0


def cut(written, target, skip, samples):
    """`target`: `samples` sample frames of the WAVE `written` after the first `skip`,
    padded with silence to that length (both ways of writing pad the end to a buffer)."""
    with wave.open(written, "rb") as full, wave.open(target + ".part", "wb") as out:
        out.setparams(full.getparams())
        full.readframes(skip)
        data = full.readframes(samples)
        width = full.getnchannels() * full.getsampwidth()
        out.writeframes(data + bytes(samples * width - len(data)))
    os.remove(written)
    os.replace(target + ".part", target)


def decode(source, target, fps, fps_base):
    scene = bpy.context.scene
    scene.render.fps = fps
    scene.render.fps_base = fps_base
    try:
        strip = compat.strips(scene.sequence_editor_create()).new_sound("song", source, 1, 1)
    except (RuntimeError, TypeError) as error:
        raise DecodeError("Blender cannot read it as sound (%s)" % str(error).strip())
    strip.frame_start = 1  # Blender 3.4 moves a new strip by the file's start time
    sound = strip.sound
    frames = strip.frame_final_duration
    layout = sound.channels  # "MONO", "STEREO", ... or "INVALID"
    if sound.samplerate <= 0 or layout == "INVALID" or frames <= 0:
        raise DecodeError("Blender finds no sound in it")
    rate, channels = sound.samplerate, 1 if layout == "MONO" else 2
    scene.frame_start = 1
    scene.frame_end = frames
    samples = int(frames * rate / (fps / fps_base))  # as the mixdown counts them
    with open(target + ".size", "w") as stream:
        stream.write("%d\n" % (samples * channels * 2))
    written = target + ".mix.wav"
    mixdown(scene, written, rate, channels)
    skip = 0
    if frames_in(written) < samples:
        skip = read_with_aud(source, written, channels)
    if frames_in(written) <= skip:
        raise DecodeError("Blender finds no sound in it")
    cut(written, target, skip, samples)


def main():
    args = sys.argv[sys.argv.index("--") + 1:]
    source, target, fps, fps_base = args[0], args[1], int(args[2]), float(args[3])
    try:
        decode(source, target, fps, fps_base)
    except DecodeError as error:
        print("Error: %s" % error, flush=True)
        sys.exit(1)
    except Exception as error:  # aud raises its own error types, and OSError
        print("Error: %s" % (str(error).strip() or type(error).__name__), flush=True)
        sys.exit(1)


main()
