#include "launcher/installer_options.h"

#include <cstdio>
#include <memory>

#include "archive/archive_walk.h"
#include "archive/exceptions.h"
#include "archive/format.h"
#include "archive/payload.h"
#include "archive/pressor.h"
#include "archive/version.h"
#include "platform/codepage.h"
#include "platform/dos_files.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace pressor::launcher {

namespace {

void Usage(std::FILE* to, const std::string& program) {
  std::fprintf(to,
               "Usage: %s [--help | --version | --list | --check | --extract DIR]\n"
               "\n"
               "A self-extracting installer. Without options it shows its window (or, without\n"
               "a display, runs in the terminal): on start it expands its files into C:\\temp,\n"
               "runs the setup program qor_s32.exe (or qor_s16.exe) and deletes its fixed list\n"
               "of temporary files afterwards. Drive C: is $PRESSOR_DRIVE_C, else\n"
               "${XDG_DATA_HOME:-~/.local/share}/pressor/drive_c. This program is also the\n"
               "stub that `pressor sfx` builds installers around; without a payload it ends.\n"
               "\n"
               "  --help         this text\n"
               "  --version      the launcher's version\n"
               "  --list         the files the installer carries\n"
               "  --check        test every file (exit 1 when one fails)\n"
               "  --extract DIR  expand the files into DIR (made when missing) and run nothing\n"
               "\n"
               "Exit status: the setup program's when it ran; 0 when cancelled before the\n"
               "start; 1 when the expansion failed or a file failed --check; 2 for an\n"
               "unknown option; 3 without a payload; 4 when the setup program could not\n"
               "start; 5 for an unsafe or missing C:\\temp; 128 + N when signal N (SIGINT,\n"
               "SIGHUP, SIGTERM) ended the run, after the temporary files were deleted.\n",
               program.c_str());
}

// The installer's own archive.
class OwnArchive {
 public:
  explicit OwnArchive(const std::string& exePath) {
    std::optional<Payload> payload = ReadPayload(exePath);
    if (!payload) throw Exception("\"" + exePath + "\" carries no payload");
    file_ = std::make_unique<FileStream>(exePath, FileStream::Mode::kRead);
    span_ = std::make_unique<SpanStream>(*file_, payload->ArchiveStart, payload->ArchiveEnd);
  }
  Stream& stream() { return *span_; }

 private:
  std::unique_ptr<FileStream> file_;
  std::unique_ptr<SpanStream> span_;
};

std::string Name(const ArchiveEntry& e) {
  return CodepageToUtf8(e.name, "CP437");
}

std::string MethodText(uint8_t method) {
  return method < MethodIdTable.size() ? std::string(MethodIdTable[method])
                                       : "#" + std::to_string(method);
}

int List(const std::string& exePath) {
  OwnArchive archive(exePath);
  TPressor c;
  std::printf("%11s %11s  %-6s %-19s  %s\n", "Size", "Packed", "Method", "Date", "Name");
  int64_t files = 0, size = 0;
  WalkArchive(c, archive.stream(), [&](const ArchiveEntry& e) {
    std::printf("%11d %11d  %-6s %-19s  %s\n", e.header.ExpandedSize, e.header.CompressedSize,
                MethodText(e.header.Method).c_str(), FormatDosDateTime(e.header.FileTime).c_str(),
                Name(e).c_str());
    ++files;
    size += e.header.ExpandedSize;
  });
  std::printf("%11lld %11s  %lld %s\n", static_cast<long long>(size), "",
              static_cast<long long>(files), files == 1 ? "file" : "files");
  return kExitOk;
}

int Check(const std::string& exePath) {
  OwnArchive archive(exePath);
  TPressor c;  // no key, as the launcher expands
  std::vector<ArchiveEntry> entries;
  const ArchiveInfo info =
      WalkArchive(c, archive.stream(), [&](const ArchiveEntry& e) { entries.push_back(e); });
  int failed = 0, files = 0;
  for (const ArchiveEntry& e : entries) {
    ++files;
    archive.stream().Seek(e.dataOffset);
    NullStream sink;
    std::string failure;
    try {
      c.ExpandStream(sink, archive.stream(), e.header.CompressedSize, e.header.ExpandedSize,
                     e.header.Checksum, e.header.Method, info.compressId, e.header.Lock);
      if (e.header.Method == kMethodStored && sink.Size() != e.header.ExpandedSize)
        failure = "its data end early";
    } catch (const Exception& error) {
      failure = error.Message();
    }
    if (failure.empty()) {
      std::printf("OK      %s\n", Name(e).c_str());
    } else {
      ++failed;
      std::printf("FAILED  %s: %s\n", Name(e).c_str(), failure.c_str());
    }
  }
  if (failed) {
    std::printf("%d of %d %s failed\n", failed, files, files == 1 ? "file" : "files");
    return kExitFailed;
  }
  std::printf("%d %s OK\n", files, files == 1 ? "file" : "files");
  return kExitOk;
}

int Extract(const std::string& exePath, const std::string& folder) {
  OwnArchive archive(exePath);
  TPressor c;
  c.SetTargetPath(folder);
  c.MakeDirectories = true;
  c.ExceptionOnFileError = true;
  c.OnCheckFile = [](std::string& path, TCProcessMode) {
    std::string shown = path;
    try {
      shown = dos::HostPath(path);
    } catch (const std::exception&) {
    }
    std::printf("%s\n", shown.c_str());
  };
  c.ExpandArchiveStream(archive.stream());
  return kExitOk;
}

}  // namespace

std::optional<int> RunInstallerOptions(const std::vector<std::string>& args,
                                       const std::string& exePath, const std::string& program) {
  std::string action, folder;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;  // not an option: ignored
    std::string wanted = arg;
    if (arg == "-h") wanted = "--help";
    if (arg.rfind("--extract=", 0) == 0) {
      wanted = "--extract";
      folder = arg.substr(10);
    } else if (arg == "--extract") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "%s: --extract needs a folder\n", program.c_str());
        Usage(stderr, program);
        return kExitUsage;
      }
      folder = args[++i];
    }
    const bool known = wanted == "--help" || wanted == "--version" || wanted == "--list" ||
                       wanted == "--check" || wanted == "--extract";
    if (!known || (!action.empty() && action != wanted)) {
      std::fprintf(stderr,
                   known ? "%s: %s cannot be combined with %s\n" : "%s: unknown option %s\n",
                   program.c_str(), arg.c_str(), action.c_str());
      Usage(stderr, program);
      return kExitUsage;
    }
    action = wanted;
  }
  if (action.empty()) return std::nullopt;
  if (action == "--help") {
    Usage(stdout, program);
    return kExitOk;
  }
  if (action == "--version") {
    std::printf("pressor-launcher %s\n", PRESSOR_VERSION);
    return kExitOk;
  }
  try {
    if (action == "--list") return List(exePath);
    if (action == "--check") return Check(exePath);
    if (folder.empty()) throw Exception("--extract needs a folder");
    return Extract(exePath, folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return kExitFailed;
  }
}

}  // namespace pressor::launcher
