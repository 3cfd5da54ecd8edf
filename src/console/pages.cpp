/*
 * Builds the console pages as strings from fixed tables of lines, and waits for the user's input.
 * The page functions join table entries that carry their own line ends and return the text without
 * printing it, so the caller decides where it goes. The help page has its argument count set
 * between two tables, and the progress notice can have its two file lines rebuilt around other
 * names. wait_for_input is the one function here that touches the standard streams.
 */
#include "pages.h"

#include <cstdio>
#include <string>

// Target of the wait for input; nothing reads it.
int a = 0;

namespace {

const char kBlank[] = "                                               \n";

// Line 68, split around its number.
const char kCountBefore[] = "   Program has been run with ";
// The number is not padded, so the line grows by one character for each further digit.
const char kCountAfter[] = " Arguments.     \n";

// These 67 entries, the count line and the 10 entries of kHelpAfterCount make up the 78 lines, so
// an entry added or removed here moves the count line. The tabs in some entries are part of the
// text.
const char* const kHelpBeforeCount[] = {
    kBlank,
    kBlank,
    "    KORVAL   Ver 1.0.1  04/08/2007  32bit App  \n",
    "   KORVAL  audio spectrum to animation data    \n",
    "      Reads audio.wav, writes FFTDATA.rtf      \n",
    "    One text line of band levels per frame     \n",
    kBlank,
    "    I wrote this Program to run with 3D max    \n",
    "    to animate objects to music/audio files    \n",
    kBlank,
    "    KORVAL obtains the spectral makeup         \n",
    "    of a uncompressed Wave file                \n",
    "    The FFT algorithm uses the wave file       \n",
    "    signal as its real component and uses      \n",
    "    a NULL pointer for its imaginary           \n",
    "    component.The FFT function will            \n",
    "    return both the real and imaginary         \n",
    "    data components based upon the data        \n",
    "    given as the real component it then        \n",
    "    outputs the data using an intensity or     \n",
    "    decibels scale to a text file.The          \n",
    "    file can then be read using a program      \n",
    "    like 3d Max,Lightwave or Maya,using        \n",
    "    some sort of script to read the file       \n",
    "    and so animate objects or lights           \n",
    "    using the frequency levels from a          \n",
    "    music/audio file.                          \n",
    kBlank,
    "    Timing can be PAL (25 fps) or  NTSC        \n",
    "    (29 fps) set using Argument 3              \n",
    kBlank,
    "    The Wave file must be in the same          \n",
    "    folder as KORVAL  and named audio.wav      \n",
    "    format must be 16bit 44.1Khz and Mono.     \n",
    "    Stereo files will be supported in the      \n",
    "    next version.                              \n",
    kBlank,
    "    KORVAL needs 4 Arguments to run.           \n",
    kBlank,
    "                Argument 1                     \n",
    "             Output Scale   0 to 2             \n",
    "             0 = Magnitude Squared             \n",
    "             1 = Amplitude Scaled              \n",
    "             2 = Decibels db Range             \n",
    "       if out of range Argument = 1            \n",
    kBlank,
    "                Argument 2                   \t\n",
    "             Bin Amount 0 to 3\t                \n",
    "         0 = 8  Bins  1 = 16 bins              \n",
    "         2 = 32 bins  3 = 64 bins              \n",
    "       if out of range Argument = 2\t\t    \n",
    kBlank,
    "                Argument 3                  \t\n",
    "             Video Mode 0 to 1                 \n",
    "           0 = PAL    1 = NTSC\t                \n",
    "       if out of range Argument = 0          \t\n",
    kBlank,
    kBlank,
    "                Argument 4                   \t\n",
    "        Bin Feedback Amount 0 to 9             \n",
    "  New Bin Level = Old Bin Level - Feedback     \n",
    "      0 = Fx off     9 to 1 = max fx           \n",
    "       if out of range Argument = 0            \n",
    kBlank,
    "     If any bugs are found please Email me     \n",
    "     and tell the arguments and the audio file \n",
    kBlank,
};

// The usage line's 1 2 0 0 is explained by the four lines after it, in the same order.
const char* const kHelpAfterCount[] = {
    "  If argument != 4 this page will be shown     \n",
    "         Usage;  KORVAL.exe 1 2 0 0            \n",
    "     1 = output data Amplitude Scaled mode     \n",
    "     2 = output using 32 FFT Bins              \n",
    "     0 = Output 25 fps PAL video mode          \n",
    "     0 = no feedback for the delay effect      \n",
    kBlank,
    "           Program Terminated                  \n",
    "         Enter any Char to exit                \n",
    kBlank,
};

const char* const kHidden[] = {
    "\n",
    "\n",
    "    Nice one You found the hidden message  \n",
    "    Nice work: sound turns into motion  \n",
    "    The README tells how to use it      \n",
    "           Enter any Char to exit       \n",
};

const char kNoticeBlank[] = "                                      \n";

// The overload that takes names replaces entries 1 and 2 and copies the rest by index, so the two
// file lines must keep these places.
const char* const kNotice[] = {
    kNoticeBlank,
    "         Analysing audio.wav          \n",
    "         Writing FFTDATA.rtf          \n",
    kNoticeBlank,
    "         Program Busy                 \n",
    "         Please wait                  \n",
    kNoticeBlank,
};

// Taking the array by reference lets N be deduced, so a table can gain or lose lines without a
// count to update.
template <std::size_t N>
void append_lines(std::string& out, const char* const (&lines)[N]) {
    for (const char* line : lines) out += line;
}

}  // namespace

std::string help_page(int argument_count) {
    std::string page;
    // 78 lines of about 48 characters come to some 3,700 bytes, which fit without the string
    // growing.
    page.reserve(4096);
    append_lines(page, kHelpBeforeCount);
    page += kCountBefore;
    page += std::to_string(argument_count);
    page += kCountAfter;
    append_lines(page, kHelpAfterCount);
    return page;
}

std::string hidden_page() {
    std::string page;
    append_lines(page, kHidden);
    return page;
}

std::string progress_notice() {
    std::string notice;
    append_lines(notice, kNotice);
    return notice;
}

// For audio.wav and FFTDATA.rtf the result equals the fixed notice.
std::string progress_notice(const std::string& input, const std::string& output) {
    // The two lines naming the files, padded like the fixed ones (longer names overrun).
    auto named = [](const char* verb, const std::string& name) {
        std::string line = std::string("         ") + verb + " " + name;
        // "Writing FFTDATA.rtf" after nine blanks is 28 characters and gets 10 more. The test also
        // keeps 38 - line.size() from wrapping to a huge unsigned count. The width is counted in
        // bytes, not in characters shown.
        if (line.size() < 38) line.append(38 - line.size(), ' ');
        return line + "\n";
    };
    std::string notice = kNotice[0];
    notice += named("Analysing", input);
    notice += named("Writing", output);
    // Entries 0 to 2 are already in place, so the copy runs from 3 to 6.
    for (std::size_t i = 3; i < sizeof kNotice / sizeof kNotice[0]; ++i) notice += kNotice[i];
    return notice;
}

void wait_for_input() {
    // A prompt still in the stdout buffer has to appear before the program blocks.
    std::fflush(stdout);
    // %d skips white space, so a bare Enter goes on waiting, while a letter ends the wait, stays
    // unread and leaves a as it was.
    if (std::scanf("%d", &a) != 1) {
        // No number, or standard input at its end: the wait is over all the same.
    }
}
