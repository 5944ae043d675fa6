// pressor encode / decode: one method's raw stream, no archive, coded through
// the frame exactly as archive entries are, from input to output in the
// frame's fixed buffers whatever the size.
#include <algorithm>
#include <cstdio>
#include <limits>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include "cli/commands.h"
#include "cli/digit_grouping.h"
#include "cli/key_option.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/input_file.h"

namespace pressor::cli {

namespace {

struct CodeOptions {
  std::string method;
  std::string input;
  std::string output;
  std::string key;
  int64_t size = -1;
};

uint8_t ParseMethod(const std::string& text) {
  std::string upper;
  for (char c : text) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper == "RLE") return kMethodRle;
  if (upper == "LZH") return kMethodLzh;
  if (upper == "LH5") return kMethodLh5;
  throw CLI::ValidationError("--method", "expected RLE, LZH or LH5, not \"" + text + "\"");
}

// The input with its size: a file or seekable standard input as it is, a
// pipe copied once into an unnamed scratch file. Nothing is held in memory.
struct CodeInput {
  explicit CodeInput(const std::string& path) try : file(path.empty() ? "-" : path) {
    size = file.stream().Size();
    if (size > std::numeric_limits<int32_t>::max())
      throw Exception("Input is too large: a stream holds at most 2,147,483,647 bytes");
  } catch (const Exception& error) {
    throw UnusableInput(error.Message());
  }
  InputFile file;
  int64_t size = 0;
};

// The output: a named file appears only once the run has succeeded;
// standard output is written as the data come.
class CodeOutput {
 public:
  explicit CodeOutput(const std::string& path) {
    if (path.empty() || path == "-")
      standardOutput_ = OpenStandardStream(StandardStream::kOutput);
    else
      file_ = std::make_unique<AtomicFileStream>(path);
  }
  Stream& stream() { return file_ ? static_cast<Stream&>(*file_) : *standardOutput_; }
  void Finish() {
    if (file_)
      file_->Commit();
    else
      standardOutput_->Close();
  }

 private:
  std::unique_ptr<AtomicFileStream> file_;
  std::unique_ptr<FileStream> standardOutput_;
};

// Codes the whole input, even when the stream comes out longer than it (an
// archive's writer stores such a file instead; a raw stream has no other
// form).
void RunEncode(const CodeOptions& options, const Context& context) {
  TPressor component;
  component.Key = ResolveKey(options.key, options.input.empty() || options.input == "-");
  const uint8_t method = ParseMethod(options.method);
  CodeInput input(options.input);
  CodeOutput output(options.output);
  const CodeResult coded = component.CodeStream(
      output.stream(), input.file.stream(),
      {.sourceSize = static_cast<int32_t>(input.size), .method = method, .mode = pmCompress});
  output.Finish();
  if (context.global.verbose)
    std::fprintf(stderr, "%s -> %s bytes, checksum %u\n", GroupDigits(input.size).c_str(),
                 GroupDigits(coded.written).c_str(), coded.checksum);
}

// Decodes into the output, which gets its name only when the stream has
// given what was asked of it. With --size exactly that many bytes come out
// (a last match past them is cut: they may be the start of a longer stream),
// and a stream that ends before them fails; RLE without --size decodes the
// whole stream.
void RunDecode(const CodeOptions& options, const Context& context) {
  TPressor component;
  component.Key = ResolveKey(options.key, options.input.empty() || options.input == "-");
  const uint8_t method = ParseMethod(options.method);
  if (options.size > std::numeric_limits<int32_t>::max())
    throw CLI::ValidationError("--size", "expected 0 to 2147483647");
  if (options.size < 0 && method != kMethodRle)
    throw CLI::ValidationError("--size", "is required for " + options.method);
  CodeInput input(options.input);
  CodeOutput output(options.output);
  const auto size = static_cast<int32_t>(options.size);  // -1: no size given
  const std::string ends =
      size >= 0 ? "The stream ends before " + GroupDigits(size) + " bytes are decoded"
                : "The stream ends inside an escape pair";
  uint32_t checksum = 0;
  int32_t decoded = 0;
  try {
    decoded =
        component.CodeStream(output.stream(), input.file.stream(), static_cast<int32_t>(input.size),
                             size, method, checksum, pmExpand, component.Key != 0, dsPrefix);
  } catch (const EBadChecksum&) {
    throw Exception(ends);  // the decoder needed bits past the end of the input
  }
  if (size >= 0 && decoded < size)
    throw Exception(ends + " (it gives " + GroupDigits(decoded) + ")");
  // Without a size RLE is cut only at the largest count a run can hold.
  if (size < 0 && decoded == std::numeric_limits<int32_t>::max())
    throw Exception("Output is too large: a stream gives at most 2,147,483,646 bytes");
  output.Finish();
  if (context.global.verbose) std::fprintf(stderr, "checksum %u\n", checksum);
}

CLI::App* AddCodeCommand(CLI::App& app, const char* name, const char* help,
                         std::shared_ptr<CodeOptions> options) {
  CLI::App* command = app.add_subcommand(name, help);
  command->add_option("-m,--method", options->method, "RLE, LZH or LH5")->required();
  AddKeyOption(*command, options->key);
  command->add_option("IN", options->input, "Input file (default stdin)");
  command->add_option("OUT", options->output, "Output file (default stdout)");
  return command;
}

}  // namespace

void AddCodeCommands(CLI::App& app, Context& context) {
  auto encode = std::make_shared<CodeOptions>();
  AddCodeCommand(app, "encode", "Code a raw method stream", encode)->callback([encode, &context] {
    RunEncode(*encode, context);
  });
  auto decode = std::make_shared<CodeOptions>();
  CLI::App* command = AddCodeCommand(app, "decode", "Decode a raw method stream", decode);
  // A negative or empty size is a usage error, not "--size is required"
  // or a size of 0.
  command->add_option("-s,--size", decode->size, "Number of bytes to produce (LZH, LH5)")
      ->check(CLI::Validator(
          [](std::string& text) {
            return text.empty() ? std::string("expected a number of bytes, not an empty text")
                                : std::string();
          },
          ""))
      ->check(CLI::Range(int64_t{0}, int64_t{std::numeric_limits<int32_t>::max()}))
      ->option_text("BYTES");
  command->callback([decode, &context] { RunDecode(*decode, context); });
}

}  // namespace pressor::cli
