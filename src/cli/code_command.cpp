// pressor encode / decode: one method's raw stream, no archive, coded through
// the frame exactly as archive entries are.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "cli/commands.h"
#include "platform/atomic_file.h"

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

// The whole input in memory: the frame needs its size, and stdin has none.
MemoryStream ReadInput(const std::string& path) {
  MemoryStream data;
  std::unique_ptr<FileStream> file =
      path.empty() || path == "-" ? std::make_unique<FileStream>(STDIN_FILENO, "stdin")
                                  : std::make_unique<FileStream>(path, FileStream::Mode::kRead);
  uint8_t buffer[65536];
  while (size_t n = file->Read(buffer, sizeof buffer)) {
    data.Write(buffer, n);
    if (data.Size() > std::numeric_limits<int32_t>::max())
      throw Exception("Input is too large: a stream holds at most 2,147,483,647 bytes");
  }
  data.Seek(0);
  return data;
}

std::unique_ptr<FileStream> OpenOutput(const std::string& path) {
  if (path.empty() || path == "-") return std::make_unique<FileStream>(STDOUT_FILENO, "stdout");
  return std::make_unique<FileStream>(path, FileStream::Mode::kCreate);
}

void RunEncode(const CodeOptions& options, const Context& context) {
  TPressor component;
  component.Key = ResolveKey(options.key);
  const uint8_t method = ParseMethod(options.method);
  MemoryStream input = ReadInput(options.input);
  // Coded in memory first (never larger than the input), so a failure
  // writes nothing.
  MemoryStream coded;
  uint32_t checksum = 0;
  component.CodeStream(coded, input, static_cast<int32_t>(input.Size()), 0, method, checksum,
                       pmCompress, false);
  OpenOutput(options.output)->Write(coded.Data().data(), coded.Data().size());
  if (context.global.verbose)
    std::fprintf(stderr, "%lld -> %lld bytes, checksum %u\n", static_cast<long long>(input.Size()),
                 static_cast<long long>(coded.Size()), checksum);
}

// Decodes into the output, which gets its name only when the stream has
// given what was asked of it. With --size exactly that many bytes come out
// (a last match past them is cut: they may be the start of a longer stream),
// and a stream that ends before them fails; RLE without --size decodes the
// whole stream.
void RunDecode(const CodeOptions& options, const Context& context) {
  TPressor component;
  component.Key = ResolveKey(options.key);
  const uint8_t method = ParseMethod(options.method);
  if (options.size > std::numeric_limits<int32_t>::max())
    throw CLI::ValidationError("--size", "expected 0 to 2147483647");
  if (options.size < 0 && method != kMethodRle)
    throw CLI::ValidationError("--size", "is required for " + options.method);
  MemoryStream input = ReadInput(options.input);
  std::unique_ptr<AtomicFileStream> file;
  std::unique_ptr<FileStream> standardOutput;
  if (options.output.empty() || options.output == "-")
    standardOutput = std::make_unique<FileStream>(STDOUT_FILENO, "stdout");
  else
    file = std::make_unique<AtomicFileStream>(options.output);
  Stream& output = file ? static_cast<Stream&>(*file) : *standardOutput;
  const auto size = static_cast<int32_t>(options.size);  // -1: no size given
  const std::string ends =
      size >= 0 ? "The stream ends before " + GroupDigits(size) + " bytes are decoded"
                : "The stream ends inside an escape pair";
  uint32_t checksum = 0;
  int32_t decoded = 0;
  try {
    decoded = component.CodeStream(output, input, static_cast<int32_t>(input.Size()), size, method,
                                   checksum, pmExpand, component.Key != 0, dsPrefix);
  } catch (const EBadChecksum&) {
    throw Exception(ends);  // the decoder needed bits past the end of the input
  }
  if (size >= 0 && decoded < size)
    throw Exception(ends + " (it gives " + GroupDigits(decoded) + ")");
  // Without a size RLE is cut only at the largest count a run can hold.
  if (size < 0 && decoded == std::numeric_limits<int32_t>::max())
    throw Exception("Output is too large: a stream gives at most 2,147,483,646 bytes");
  if (file)
    file->Commit();
  else
    standardOutput->Close();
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
  command->add_option("-s,--size", decode->size, "Number of bytes to produce (LZH, LH5)");
  command->callback([decode, &context] { RunDecode(*decode, context); });
}

}  // namespace pressor::cli
