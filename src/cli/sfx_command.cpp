// pressor sfx: a launcher carrying an archive. The file is the stub (the
// launcher program), one separator byte 0, the eight texts in cp1252, the
// archive and the four-byte trailer that locates the payload; it is written
// through a temporary file like an archive, with the run bit.
#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/exception.h>
#include "archive/archive_magic.h"
#include "archive/installer_files.h"
#include "cli/commands.h"
#include "cli/create_options.h"
#include "cli/digit_grouping.h"
#include "cli/name_selection.h"
#include "cli/progress_bar.h"
#include "cli/sfx_checks.h"
#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/file_status.h"
#include "platform/input_file.h"
#include "platform/process.h"

namespace pressor::cli {

namespace {

using Texts = std::array<std::string, kPayloadTextCount>;

// The texts a launcher carries when --texts gives none: those of a typical
// installer.
const Texts kDefaultTexts = {
    "Can&cel",
    "ZuzAzuro will prepare the temporary files needed for installation.",
    "&Skip",
    "Starting Setup.",
    "Error while decompressing temporary files for installation. Drive C: full? Try to remove "
    "all files in C:\\temp!",
    "One moment please...",
    "This file is in use by another application or by the system and cannot be replaced "
    "automatically:",
    "ZuzAzuro",
};

struct SfxOptions {
  std::string output;
  std::string stub;
  std::string texts;
  std::vector<std::string> inputs;
  bool force = false;
  CreateSettings settings;
};

bool IsFile(const std::string& path) {
  return StatusOf(path).IsRegularFile();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The launcher of that name beside the running pressor; in a build tree the
// stripped stub, in an installation its place under lib/pressor.
std::string StubBesidePressor(const std::string& name) {
  const std::string folder = FolderOf(OwnExecutablePath());
  const std::string candidates[] = {folder + "/" + name, folder + "/" + name + "-stub",
                                    folder + "/../lib/pressor/" + name};
  for (const std::string& candidate : candidates)
    if (IsFile(candidate)) return candidate;
  throw Exception("No launcher stub beside pressor (looked for " + candidates[0] +
                  "); name one with --stub");
}

// --stub: the keywords "window" (the default: the window, or the terminal
// when no display opens) and "terminal" (the terminal alone, no FLTK or X
// needed), or the path of a stub.
std::string ChosenStub(const std::string& stub) {
  if (stub.empty() || stub == "window") return StubBesidePressor("pressor-launcher");
  if (stub == "terminal") return StubBesidePressor("pressor-launcher-terminal");
  return stub;
}

// Why the stub is no launcher stub of this system ("" when it is one): it
// must be an ELF program of the running pressor's class, byte order and
// machine, and carry the launcher's mark, so that a wrong file (a text, a
// script, another program) does not become an "installer".
std::string StubProblem(FileStream& stub, int64_t size) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  stub.Seek(0);
  stub.ReadExact(bytes.data(), bytes.size());
  stub.Seek(0);
  uint8_t own[20] = {};
  FileStream(OwnExecutablePath(), FileStream::Mode::kRead).ReadExact(own, sizeof own);
  const bool program = bytes.size() >= sizeof own && std::equal(own, own + 6, bytes.begin()) &&
                       (bytes[16] == 2 || bytes[16] == 3) && bytes[17] == 0 &&
                       bytes[18] == own[18] && bytes[19] == own[19];
  if (!program) return "it is not an executable program for this machine";
  const std::string_view mark = kLauncherVersionFormat;
  if (std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) == bytes.end())
    return "it lacks the launcher's mark";
  return "";
}

// Eight lines of UTF-8 (a final line break, CR LF and a byte-order mark
// allowed), each converted to cp1252.
Texts ReadTexts(const std::string& path) {
  FileStream in(path, FileStream::Mode::kRead);
  std::string all;
  char block[4096];
  while (const size_t got = in.Read(block, sizeof block)) all.append(block, got);
  if (all.rfind("\xEF\xBB\xBF", 0) == 0) all.erase(0, 3);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  if (lines.size() != kPayloadTextCount)
    throw UsageError("\"" + path + "\" has " + std::to_string(lines.size()) +
                     (lines.size() == 1 ? " line" : " lines") +
                     "; a launcher takes exactly 8 texts");
  Texts texts;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string where = path + " line " + std::to_string(i + 1);
    std::optional<std::string> text = Utf8ToCodepage(lines[i], "CP1252");
    if (!text)
      throw Exception(where + ": a character has no place in cp1252 (or the line is not UTF-8)");
    if (text->size() > kMaxShortString)
      throw Exception(where + " is " + std::to_string(text->size()) +
                      " bytes in cp1252; at most 255 fit");
    texts[i] = std::move(*text);
  }
  return texts;
}

// An existing archive, or a launcher whose archive is to be carried again.
bool IsArchive(const std::string& path) {
  if (!IsFile(path)) return false;
  if (ReadPayload(path)) return true;
  // A file that cannot be read, or is shorter than the magic, is none.
  // The magic built at run time, so that pressor carries no copy of it that
  // a scan of the program would take for an archive.
  const std::array<uint8_t, 5> expected = ArchiveMagic();
  std::array<uint8_t, 5> magic{};
  try {
    FileStream in(path, FileStream::Mode::kRead);
    in.ReadExact(magic.data(), magic.size());
  } catch (const Exception&) {
    return false;
  }
  return magic == expected;
}

// An installer whose setup program was asked for and could not be stored
// would start nothing: refused whatever --force says, since the program
// itself, not the archive, is what is wrong.
void RefuseSkippedSetup(const CollectedSources& found) {
  const auto stored = [&](const std::string& folded) {
    return std::any_of(found.sources.begin(), found.sources.end(),
                       [&](const ArchiveSource& s) { return FoldedName(s.Name) == folded; });
  };
  for (const char* setup : {kSetup32Name, kSetup16Name}) {
    const std::string folded = FoldedName(setup);
    for (const SkippedPath& skip : found.skipped)
      if (FoldedName(skip.name) == folded && !stored(folded))
        throw UnusableInput(std::string("The installer was not built: its setup program ") + setup +
                            " was skipped (the reason is above)");
  }
}

void RunSfx(const SfxOptions& options, Context& context) {
  // "-o -": the installer goes to standard output, and every message to
  // stderr. It is built in a scratch file first, since its archive is read
  // back for the checks, so a refused installer writes nothing there.
  const bool toStandardOutput = options.output == "-";
  if (toStandardOutput) RefuseTerminalOutput();
  std::FILE* messages = toStandardOutput ? stderr : stdout;
  const std::string stubPath = ChosenStub(options.stub);
  const Texts texts = options.texts.empty() ? kDefaultTexts : ReadTexts(options.texts);
  FileStream stub(stubPath, FileStream::Mode::kRead);
  const int64_t stubSize = stub.Size();
  if (stubSize > kMaxPayloadOffset)
    throw Exception("The stub \"" + stubPath + "\" is " + GroupDigits(stubSize) +
                    " bytes; the trailer reaches a payload at offset " +
                    GroupDigits(kMaxPayloadOffset) + " at most");
  if (const std::string problem = StubProblem(stub, stubSize); !problem.empty()) {
    const std::string text = "The file \"" + stubPath +
                             "\" given as --stub is not a launcher stub of this system: " + problem;
    if (!options.force) throw UnusableInput(text + " (--force uses it anyway)");
    if (!context.global.quiet) std::fprintf(stderr, "pressor: warning: %s\n", text.c_str());
  }
  const std::vector<uint8_t> trailer = PayloadTrailer(static_cast<int32_t>(stubSize));

  // One archive given (and no -C): carry it as it is. Otherwise the paths
  // are made into an archive on the way.
  const bool carry = options.inputs.size() == 1 && options.settings.directory.empty() &&
                     options.settings.filesFrom.empty() && IsArchive(options.inputs[0]);
  // The archive carried: the file, or the span of the launcher it came in.
  std::unique_ptr<InputFile> input;
  std::unique_ptr<SpanStream> span;
  Stream* archive = nullptr;
  std::vector<ArchiveSource> sources;
  size_t skipped = 0;   // paths named and not stored
  int64_t changed = 0;  // files that changed while they were stored
  if (carry) {
    input = std::make_unique<InputFile>(options.inputs[0]);
    archive = &input->stream();
    if (const std::optional<Payload> payload = ReadPayload(*archive)) {
      span = std::make_unique<SpanStream>(*archive, payload->ArchiveStart, payload->ArchiveEnd);
      archive = span.get();
    }
    archive->Seek(0);
    TPressor component;
    ArchiveHeader header;
    std::string compressId;
    component.ReadArchiveHeader(*archive, header, compressId);
    archive->Seek(0);
  } else {
    CollectedSources found =
        CollectSourcesAndSkips(options.settings, options.inputs, options.output, context);
    sources = std::move(found.sources);
    skipped = found.skipped.size();
    RefuseSkippedSetup(found);
  }

  std::unique_ptr<AtomicFileStream> file;
  std::unique_ptr<ScratchFileStream> scratch;
  if (toStandardOutput)
    scratch = std::make_unique<ScratchFileStream>();
  else
    file = std::make_unique<AtomicFileStream>(options.output, 0777);
  Stream& out = toStandardOutput ? static_cast<Stream&>(*scratch) : *file;
  out.CopyFrom(stub, stubSize);
  const uint8_t separator = 0;
  out.Write(&separator, 1);
  WritePayloadTexts(out, texts);
  const int64_t archiveStart = out.Position();
  std::string summary;
  if (carry) {
    const int64_t size = archive->Size();
    out.CopyFrom(*archive, size);
    summary = "archive " + GroupDigits(size) + " bytes";
  } else {
    ProgressBar bar(!context.global.quiet, TotalSize(sources), "creating");
    ArchiveWriteOptions writeOptions = MakeWriteOptions(options.settings, context, bar, messages);
    if (!toStandardOutput) writeOptions.ScratchFolder = FolderOf(options.output);
    writeOptions.OutputRewritable = true;  // the new launcher file, or the scratch file
    const ArchiveWriteResult result = WriteArchive(out, sources, writeOptions);
    changed = result.ChangedEntries;
    summary = WriteSummaryText(result);
    if (skipped > 0) summary += ", " + std::to_string(skipped) + " skipped";
    if (changed > 0) summary += ", " + std::to_string(changed) + " changed while being stored";
    bar.Done();
  }
  // The archive as the launcher will see it, read back from the new file.
  const int64_t archiveEnd = out.Position();
  {
    SpanStream written(out, archiveStart, archiveEnd);
    ReportInstallerFindings(CheckInstaller(written, texts), options.force, context.global.quiet,
                            "The installer was not built", "builds it anyway");
  }
  out.Seek(archiveEnd);
  out.Write(trailer.data(), trailer.size());
  // The reader takes the launcher's size as a signed 32-bit number.
  if (out.Size() > std::numeric_limits<int32_t>::max())
    throw Exception("The launcher would be " + GroupDigits(out.Size()) +
                    " bytes; it must stay below 2 GiB");
  if (toStandardOutput) {
    out.Seek(0);
    OpenStandardStream(StandardStream::kOutput)->CopyFrom(out, out.Size());
  } else {
    file->Commit();
  }
  if (!context.global.quiet)
    std::fprintf(messages, "%s: stub %s bytes, %s\n",
                 toStandardOutput ? "standard output" : options.output.c_str(),
                 GroupDigits(stubSize).c_str(), summary.c_str());
  // As create: the installer is written, but not all that was asked for is
  // in it as it was.
  context.exitCode = skipped > 0 || changed > 0 ? kExitFailure : kExitOk;
}

}  // namespace

void AddSfxCommand(CLI::App& app, Context& context) {
  auto options = std::make_shared<SfxOptions>();
  CLI::App* command = app.add_subcommand(
      "sfx", "Build a launcher carrying an archive (given, or made from the paths)");
  command
      ->add_option("-o,--output", options->output,
                   "Launcher to write (\"-\": standard output, without the run bit)")
      ->required();
  command->add_option("--stub", options->stub,
                      "Launcher program to carry the payload: window (the default: a window, or "
                      "the terminal without a display), terminal (no FLTK or X needed), or a "
                      "file (./terminal for a file of that name)");
  command->add_flag("--force", options->force,
                    "Build the installer even when the checks find that it would not work");
  command->add_option("--texts", options->texts,
                      "UTF-8 file of the eight texts, one a line (default: the built-in texts)");
  command->add_option("INPUT", options->inputs, "An archive, or the files and folders to store");
  AddCreateOptions(*command, options->settings);
  command->callback([options, &context] { RunSfx(*options, context); });
}

}  // namespace pressor::cli
