"""Files that appear whole or not at all: written under a name of their own beside the
target, renamed onto it when complete."""
import contextlib
import os
import tempfile


@contextlib.contextmanager
def staged(out_path):
    """Yields the path to write; on success the file becomes out_path with the usual
    permissions, on any failure it is removed and out_path is left as it was."""
    folder = os.path.dirname(os.path.abspath(out_path))
    handle, part = tempfile.mkstemp(dir=folder, prefix=".korval-preview-", suffix=".part")
    os.close(handle)
    try:
        yield part
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(part, 0o666 & ~umask)
        os.replace(part, out_path)
    finally:
        if os.path.exists(part):
            os.remove(part)
