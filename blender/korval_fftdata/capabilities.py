"""What a KORVAL program says it can do, from the lines of `korval --version`:

    korval 1.1.0
    ...
    Options: --levels --fps --input --skip ...
    Inputs: wav flac ogg ...

The add-on asks once per program file (its path and time of change) and never reads the
program's error lines.  Plain Python, no Blender.
"""

import os
import re
import subprocess

# The options of 1.0.1, which lists none: what a program that names its version but not its
# options is taken to know.
OPTIONS_1_0_1 = frozenset((
    "--scale", "--bands", "--video", "--feedback", "--levels", "--fps", "--format", "--input",
    "--output", "--skip", "--onsets", "--help", "--version"))
# What a program that lists no inputs is given: WAVE, its own audio.wav.
WAVE_ONLY = frozenset(("wav",))
# Seconds `korval --version` may take.
ASK_SECONDS = 30

_VERSION = re.compile(r"korval (\d+)\.(\d+)\.(\d+)\s*\Z")
# Other names of the formats that Inputs lists.
_ALIASES = {"aif": "aiff", "aifc": "aiff", "wave": "wav", "oga": "ogg"}


class ProgramError(Exception):
    """A program that cannot be asked; the text is for the user."""


class Capabilities:
    """A program's version (a tuple, or None for one that states none), the long options
    it knows and the input formats it reads, by their file extensions."""

    def __init__(self, version, options, inputs):
        self.version = version
        self.options = frozenset(options)
        self.inputs = frozenset(inputs)

    def knows(self, option):
        return option in self.options

    def reads(self, format_name):
        return format_name is not None and _ALIASES.get(format_name, format_name) in self.inputs

    def __repr__(self):
        return "Capabilities(%r, %r, %r)" % (self.version, sorted(self.options),
                                              sorted(self.inputs))


# A program that does not answer --version: the four numbers on its audio.wav alone.
CLASSIC = Capabilities(None, (), WAVE_ONLY)


def _listed(lines, name):
    """The words of the line "name: ...", or None when there is no such line."""
    for line in lines:
        if line.startswith(name + ":"):
            return line[len(name) + 1:].split()
    return None


def parse(text):
    """The Capabilities that the output `text` of `korval --version` states."""
    lines = text.splitlines()
    found = _VERSION.match(lines[0].strip()) if lines else None
    if found is None:
        return CLASSIC
    options = _listed(lines, "Options")
    inputs = _listed(lines, "Inputs")
    return Capabilities(
        tuple(int(number) for number in found.groups()),
        OPTIONS_1_0_1 if options is None else (word.split("=")[0] for word in options
                                                if word.startswith("--")),
        WAVE_ONLY if inputs is None else (word.lower() for word in inputs))


_known = {}


def ask(program):
    """The Capabilities of `program`, asked once while its file stays the same.  Raises
    ProgramError when it cannot be run or gives no answer in ASK_SECONDS."""
    try:
        key = (program, os.path.getmtime(program))
    except OSError as error:
        raise ProgramError("Cannot run the KORVAL program %s: %s"
                           % (program, error.strerror or error)) from error
    if key not in _known:
        try:
            answer = subprocess.run([program, "--version"], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    timeout=ASK_SECONDS)
        except subprocess.TimeoutExpired as error:
            raise ProgramError("The KORVAL program %s gave no answer to --version within "
                               "%d s: set the path of korval in the add-on's preferences"
                               % (program, ASK_SECONDS)) from error
        except OSError as error:
            raise ProgramError("Cannot run the KORVAL program %s: %s"
                               % (program, error.strerror or error)) from error
        text = answer.stdout.decode("latin-1") if answer.returncode == 0 else ""
        _known[key] = parse(text)
    return _known[key]
