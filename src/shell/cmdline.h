// The command-line translation: vorandel <conversion code> <input file name>.
#pragma once

#include <string>
#include <string_view>

#include "queue/names.h"

namespace vorandel::shell {

// Exit codes of a command-line run.
inline constexpr int kExitOk = 0;         // translated
inline constexpr int kExitError = 1;      // argument error, missing input, output not written
inline constexpr int kExitTruncated = 2;  // translated, but the input ended before its EOF group

// Reads a conversion code as the command line takes it: leading white space, one sign,
// digits up to the first other character; text without a leading number reads as 0.
// A number too large for an int reads as out of range (never wrapped into 1 to 4).
int conversioncode(std::string_view text);

// The '$' rule, shared with the queue.
using queue::dollarname;

// Runs the command-line mode over argv[1..argc-1] (argc >= 2); every text goes to
// standard output. Returns the exit code.
int cmdline_main(int argc, char** argv);

}  // namespace vorandel::shell
