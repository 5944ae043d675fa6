/*
 * Turns command-line text into checked values (keys, code page names, byte counts) and values into
 * text for people, and draws a progress line on stderr. Key text is settled by ResolveKey, which
 * picks the source and passes what it finds through ParseKey. Bad numbers end as UsageError. The
 * progress bar keeps its own state between calls: Update draws at a limited rate, and Done wipes
 * the line so other output can follow.
 */
#include "cli/common.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"

namespace pressor::cli {

namespace {

// A steady clock, so setting the system time cannot disturb the redraw limit or the rate.
int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The key of "-k -": one line from standard input when that is a pipe or a
// file not carrying the archive, else asked for on the terminal, echo off.
std::string ReadSecret(const char* prompt, bool inputBusy) {
  // With inputBusy set, standard input is left alone and the key is asked for even if input is a
  // pipe.
  if (!inputBusy && !IsTerminal(StandardStream::kInput)) {
    std::unique_ptr<FileStream> input = OpenStandardStream(StandardStream::kInput);
    std::string line;
    char c = 0;
    while (input->Read(&c, 1) == 1 && c != '\n') line += c;
    // A line ending in CR LF would otherwise leave the CR in the key text and make ParseKey reject
    // it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::optional<std::string> line = ReadLineWithoutEcho(prompt);
  if (!line) throw Exception("Cannot ask for the key: no terminal");
  return *line;
}

int32_t ParseKey(const std::string& text) {
  // Decimal (possibly negative) or 0x hexadecimal; any 32-bit pattern.
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 0);
  // A non-NUL at end means trailing text, and errno catches numbers too large even for long long.
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483648LL || value > 4294967295LL)
    throw UsageError("Invalid key: expected a 32-bit number");
  // Signed and unsigned spellings of one bit pattern give the same key: 4294967295 and -1 both
  // become -1.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace

CLI::Option* AddKeyOption(CLI::App& command, std::string& keyText) {
  return command.add_option("-k,--key", keyText,
                            "Lock key (a 32-bit number); \"-\" asks for it without echo. "
                            "Default: $PRESSOR_KEY, else no key");
}

// A key given on the command line wins over the environment; empty text counts as not given, and
// with neither the result is 0.
int32_t ResolveKey(const std::string& keyText, bool inputBusy) {
  if (keyText == "-") return ParseKey(ReadSecret("Key: ", inputBusy));
  if (!keyText.empty()) return ParseKey(keyText);
  if (const std::optional<std::string> env = EnvironmentVariable("PRESSOR_KEY");
      env && !env->empty())
    return ParseKey(*env);
  return 0;
}

CLI::Option* AddNameEncodingOption(CLI::App& command, std::string& encoding) {
  return command
      .add_option("--name-encoding", encoding, "Code page of stored names (default cp437)")
      ->capture_default_str()
      ->check(
          [](const std::string& value) {
            // Converting one letter tries out the code page name while options are parsed; an
            // empty result tells CLI11 the value is valid.
            try {
              CodepageToUtf8("A", value);
            } catch (const Exception& error) {
              return error.Message();
            }
            return std::string();
          },
          "CODEPAGE");
}

std::string DisplayName(const std::string& stored, const std::string& encoding) {
  // Escaping comes after conversion, so it works on the UTF-8 that is shown.
  return EscapeControls(CodepageToUtf8(stored, encoding));
}

std::string EscapeControls(const std::string& text) {
  std::string out;
  // Unsigned, because where char is signed the bytes of a multibyte character would be negative
  // and count as below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string FormatAttributes(uint16_t a) {
  std::string s = "-----";
  if (a & dos::faReadOnly) s[0] = 'r';
  if (a & dos::faHidden) s[1] = 'h';
  if (a & dos::faSysFile) s[2] = 's';
  if (a & dos::faDirectory) s[3] = 'd';
  if (a & dos::faArchive) s[4] = 'a';
  return s;
}

int64_t ParseByteCount(const std::string& text) {
  // Digits, then at most one of k, M, G (powers of 1024), any case.
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  int shift = 0;
  // A suffix counts only as the single character after the digits; "10kb" takes the other branch
  // and is refused.
  if (digits + 1 == text.size()) {
    switch (text.back()) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      default:
        shift = -1;
    }
  } else if (digits != text.size()) {
    shift = -1;
  }
  const char* expected = "expected a number of bytes, optionally with k, M or G";
  // Fifteen digits at most keeps stoll within range.
  if (digits == 0 || shift < 0 || digits > 15)
    throw UsageError(expected + std::string(", not \"") + text + "\"");
  const int64_t value = std::stoll(text.substr(0, digits));
  // The limit of 2^50 bytes is scaled down before comparing, so the shift below cannot overflow:
  // with "k" the number may reach 2^40. "3M" gives 3 << 20 = 3145728.
  if (value > (int64_t{1} << 50) >> shift) throw UsageError("\"" + text + "\" is too large");
  return value << shift;
}

std::string GroupDigits(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: for 1234567 at i = 1 (six
    // left) and i = 4 (three left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return n < 0 ? "-" + out : out;
}

// Requiring a total above zero also protects the divisions by total_ in Update.
ProgressBar::ProgressBar(bool wanted, int64_t total, std::string label)
    : enabled_(wanted && IsTerminal(StandardStream::kError) && total > 0),
      total_(total),
      label_(std::move(label)),
      startMs_(NowMs()) {}

// Wipes the bar when an exception leaves the scope too; after an explicit Done this does nothing.
ProgressBar::~ProgressBar() {
  Done();
}

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  const int64_t now = NowMs();
  // At most ten redraws a second, the last one included: threads finishing
  // together must not flood the terminal.
  if (lastDrawMs_ >= 0 && now - lastDrawMs_ < 100) return;
  lastDrawMs_ = now;
  shown_ = true;
  // Keeps filled at kWidth or less, so the padding width below never turns negative.
  done = std::min(done, total_);
  constexpr int kWidth = 30;
  // 50 of 200 bytes gives 7 of 30 marks, 23 blanks and 25%.
  const int filled = static_cast<int>(done * kWidth / total_);
  const double seconds = static_cast<double>(now - startMs_) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0;
  // Stays as it is until there is a rate to divide by.
  char eta[32] = "--:--";
  if (rate > 0) {
    const auto left = static_cast<long>(static_cast<double>(total_ - done) / rate);
    std::snprintf(eta, sizeof eta, "%02ld:%02ld", left / 60, left % 60);
  }
  // The carriage return without a newline makes each draw overwrite the last; the precision cuts
  // the marks to the filled part.
  std::fprintf(stderr, "\r%-12.12s [%.*s%*s] %3d%% %7.1f MB/s %s left ", label_.c_str(), filled,
               "##############################", kWidth - filled, "",
               static_cast<int>(done * 100 / total_), rate / 1e6, eta);
  std::fflush(stderr);
}

void ProgressBar::Done() {
  if (!enabled_ || !shown_) return;
  // 80 blanks cover the bar, which takes 75 columns with a five-character time.
  std::fprintf(stderr, "\r%*s\r", 80, "");
  std::fflush(stderr);
  shown_ = false;  // the next Update draws again, but not sooner than the limit
}

}  // namespace pressor::cli
