// One start of the program.
#pragma once

// Chooses what a start does (argv[0] is the program name). Without options the argument count
// decides: four arguments make a run on "audio.wav" and "FFTDATA.rtf" in the working
// directory; the hidden-page count shows the hidden page; any other count the help page.
// With options (the first argument begins with "--") a run needs four numbers after them;
// --help shows the help page.
// Returns the exit status: 0 for a completed run or a page, 1 for a failed run, 128 + the
// number of the signal for a run that SIGINT, SIGTERM or SIGHUP cut short (interruption.h).
int korval_main(int argc, char** argv);
