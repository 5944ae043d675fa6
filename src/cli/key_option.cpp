// The key of -k: parsed as a 32-bit pattern, asked for without echo, or
// taken from PRESSOR_KEY.
#include "cli/key_option.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/exit_codes.h"
#include "platform/console.h"
#include "platform/environment.h"

namespace pressor::cli {

namespace {

// The key of "-k -": one line from standard input when that is a pipe or a
// file not carrying the archive, else asked for on the terminal, echo off.
std::string ReadSecret(const char* prompt, bool inputBusy) {
  if (!inputBusy && !IsTerminal(StandardStream::kInput)) {
    std::unique_ptr<FileStream> input = OpenStandardStream(StandardStream::kInput);
    std::string line;
    char c = 0;
    while (input->Read(&c, 1) == 1 && c != '\n') line += c;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::optional<std::string> line = ReadLineWithoutEcho(prompt);
  if (!line && inputBusy)
    throw UsageError(
        "-k -: the key cannot come from standard input, which carries the archive, and there "
        "is no terminal to ask on; give it as -k NUMBER (from a key file: -k \"$(cat FILE)\") "
        "or in PRESSOR_KEY");
  if (!line) throw Exception("Cannot ask for the key: no terminal");
  return *line;
}

int32_t ParseKey(const std::string& text) {
  // Decimal (possibly negative) or 0x hexadecimal; any 32-bit pattern.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483648LL || value > 4294967295LL)
    throw UsageError("Invalid key: expected a 32-bit number");
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

CLI::Option* AddKeyOption(CLI::App& command, std::string& keyText) {
  return command.add_option("-k,--key", keyText,
                            "Lock key (a 32-bit number); \"-\" asks for it without echo. "
                            "Default: $PRESSOR_KEY, else no key");
}

int32_t ResolveKey(const std::string& keyText, bool inputBusy) {
  if (keyText == "-") return ParseKey(ReadSecret("Key: ", inputBusy));
  if (!keyText.empty()) return ParseKey(keyText);
  if (const std::optional<std::string> env = EnvironmentVariable("PRESSOR_KEY");
      env && !env->empty())
    return ParseKey(*env);
  return 0;
}

}  // namespace pressor::cli
