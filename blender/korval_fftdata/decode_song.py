"""Writes the samples a sound strip of a song plays, as a 16-bit PCM WAVE file.

With a window, the add-on runs it in a Blender of its own, so that the user's Blender
goes on drawing and Esc can stop it:

    blender -b --factory-startup --python decode_song.py -- SONG TARGET FPS FPS_BASE

Without one (Blender in the background), it calls `decode` itself.  The song is a strip
from frame 1 of a scratch scene at the given frame rate, mixed down at the song's own
sample rate: the samples written are those the scene plays, start delays skipped or kept
as this Blender's sequencer does.  TARGET.size holds the bytes expected, for progress.
On failure, prints one "Error: " line and exits 1.
"""

import os
import sys
import time
import wave

import bpy

try:
    from . import compat
except ImportError:  # run as a script by a Blender of its own
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import compat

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
    with bpy.context.temp_override(scene=scene, view_layer=scene.view_layers[0]):
        bpy.ops.sound.mixdown(filepath=path, check_existing=False, container="WAV",
                              codec="PCM", format="S16", **extra)


def frames_in(path):
    """The sample frames of the WAVE file at `path` once its header is final, else 0
    (while Blender 5 writes it, the header holds a placeholder size)."""
    try:
        with wave.open(path, "rb") as stream:
            frames = stream.getnframes()
            width = stream.getnchannels() * stream.getsampwidth()
        return frames if frames * width <= os.path.getsize(path) else 0
    except (OSError, EOFError, wave.Error):
        return 0


def wait_for(path, samples, stalled=10.0, interval=0.01):
    """Waits until the mixdown at `path` holds `samples` sample frames: Blender 5 writes
    it in a job of its own after the operator has returned.  Gives up when the file has
    not grown for `stalled` seconds."""
    size, since = -1, time.monotonic()
    while frames_in(path) < samples:
        now_size = os.path.getsize(path) if os.path.exists(path) else 0
        if now_size != size:
            size, since = now_size, time.monotonic()
        elif time.monotonic() - since > stalled:
            raise DecodeError("Blender's mixdown of it stopped after %d bytes" % size)
        time.sleep(interval)


def cut(written, target, samples):
    """`target`: the first `samples` sample frames of the WAVE `written`, which goes (the
    mixdown pads the end to a whole buffer)."""
    with wave.open(written, "rb") as full, wave.open(target + ".part", "wb") as out:
        out.setparams(full.getparams())
        out.writeframes(full.readframes(samples))
    os.remove(written)
    os.replace(target + ".part", target)


def decode(source, target, fps, fps_base):
    """Raises DecodeError, or another error of Blender's audio library, when the song
    cannot be read; leaves nothing behind in the open file."""
    scene = bpy.data.scenes.new("KORVAL decoding")
    sound = None
    try:
        scene.render.fps = fps
        scene.render.fps_base = fps_base
        try:
            strip = compat.strips(scene.sequence_editor_create()).new_sound("song", source, 1, 1)
        except (RuntimeError, TypeError) as error:
            raise DecodeError("Blender cannot read it as sound (%s)" % str(error).strip())
        sound = strip.sound
        _mix_strip(scene, strip, target, fps, fps_base)
    finally:
        bpy.data.scenes.remove(scene)
        if sound is not None and sound.users == 0:
            bpy.data.sounds.remove(sound)


def _mix_strip(scene, strip, target, fps, fps_base):
    compat.place_strip(strip, 1)  # Blender 3.4 moves a new strip by the file's start time
    sound = strip.sound
    first, end = compat.strip_frames(strip)
    frames = end - first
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
    wait_for(written, samples)
    cut(written, target, samples)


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


if __name__ == "__main__":
    main()
