// Whether an Ogg file ends as a whole stream does: its pages, walked from the first byte, end
// at the file's end, and the last one carries the end-of-stream mark. A download cut short
// ends inside a page or after a page without the mark.
#pragma once

#include <string>

#include "byte_source.h"

// Why the Ogg bytes of `source` end early ("it ends inside a page", "its last page has no
// end-of-stream mark"); "" for a whole Ogg file, for other bytes and where the pages cannot be
// followed to the end. Moves the source's position.
std::string ogg_cut_short(ByteSource& source);
