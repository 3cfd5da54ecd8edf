"""korval-preview: a data file of KORVAL's (text, CSV or JSON) as a picture or a video."""


class PreviewError(Exception):
    """A failure the user can mend: one line, said as the tool's message."""
