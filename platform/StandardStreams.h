#pragma once

namespace varnel {

// Readies std::cout and std::cerr for a command-line program whose texts are
// UTF-8 bytes. On Linux the bytes go out as they are, and a reader that goes
// away (`| head`) ends the output through EPIPE instead of a signal that
// kills the program (SIGPIPE is ignored). On Windows both streams are binary
// ("\n" stays "\n", so a report redirected to a file or pipe holds the same
// bytes as on Linux); a stream that is a console gets its text through
// WriteConsoleW instead, decoded from UTF-8, so every letter shows whatever
// the console's code page, which is left as the user set it. Call it once,
// before anything is written.
void PrepareStandardStreams();

}  // namespace varnel
