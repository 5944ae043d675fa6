// The process's standard streams and its terminal: whether a standard
// stream is a terminal, a FileStream over standard input or output, and a
// line asked for on the terminal without echo (for keys).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <pressor/platform/stream.h>

namespace pressor {

enum class StandardStream { kInput, kOutput, kError };

bool IsTerminal(StandardStream stream);

// The width in columns of the terminal the stream is, as the terminal
// reports it now (it changes when the window is resized); nothing when the
// stream is no terminal or the terminal does not say.
std::optional<int> TerminalColumns(StandardStream stream);

// Opens /dev/null on standard input, output and error where they are
// closed, so that no file the program opens later takes their numbers (a
// closed standard input then reads as empty, a closed output swallows).
void KeepStandardStreamsOpen();

// A stream over the standard stream, named "stdin", "stdout" or "stderr" in
// errors. The descriptor stays open when the stream ends.
std::unique_ptr<FileStream> OpenStandardStream(StandardStream stream);

// Flushes what printf and puts wrote to standard output: "write error" (with
// the system's reason when it is known: a full disk, a closed pipe) when any
// of it could not be written, nothing when all went out.
std::optional<std::string> FlushStandardOutput();

// Shows prompt on the controlling terminal and reads one line there with
// echo off; the line comes without its newline. Nothing when the process
// has no terminal. Standard input and output are left alone, so that they
// may carry data meanwhile.
std::optional<std::string> ReadLineWithoutEcho(const std::string& prompt);

}  // namespace pressor
