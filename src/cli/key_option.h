// -k/--key, the lock key of the commands that read or write entry data.
// The key is never printed; it comes from the command line, from the
// terminal or standard input ("-k -"), or from PRESSOR_KEY, so that it
// need not appear in a process listing.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace pressor::cli {

// Adds -k/--key to a command. The key comes from -k KEY, from "-k -" (asked
// for on the terminal without echo, or read as one line from standard input
// when that is not a terminal and inputBusy is false) or from PRESSOR_KEY;
// it is never printed. A key that is no 32-bit number is a UsageError.
CLI::Option* AddKeyOption(CLI::App& command, std::string& keyText);
int32_t ResolveKey(const std::string& keyText, bool inputBusy = false);

}  // namespace pressor::cli
