/*
 * Carries out the command-line options that let an installer be inspected or unpacked without
 * running its setup program. The entry point first reads the whole argument list into one action,
 * a folder and an overwrite flag, and only then acts, so a bad option later in the line stops the
 * run before any work. Listing, testing and extracting each open the installer's own file anew as
 * an archive and return an exit status. Errors they don't handle themselves travel as exceptions
 * to the entry point, which prints them and turns them into a status.
 */
#include "launcher/installer_options.h"

#include <cstdio>
#include <memory>

#include <pressor/archive/entry_target.h>
#include <pressor/archive/exceptions.h>
#include <pressor/archive/expansion_steps.h>
#include <pressor/archive/format.h>
#include <pressor/archive/payload.h>
#include <pressor/archive/reader.h>
#include <pressor/archive/safe_path.h>
#include <pressor/platform/exception.h>
#include <pressor/platform/stream.h>
#include <pressor/version.h>
#include "archive/installer_files.h"
#include "platform/dos_files.h"
#include "platform/file_status.h"
#include "platform/target_folder.h"

namespace pressor::launcher {

namespace {

// The text goes through fprintf with program as its one argument, so a literal percent sign added
// here must be doubled. It spells out the exit statuses as plain numbers, which have to be kept in
// step with exit_status.h by hand.
void Usage(std::FILE* to, const std::string& program) {
  std::fprintf(to,
               "Usage: %s [--help | --version | --list | --check | --extract DIR [--overwrite]]\n"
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
               "  --overwrite    with --extract: replace existing files (else they are kept)\n"
               "\n"
               "Exit status: the setup program's when it ran; 0 when cancelled before the\n"
               "start; 1 when the expansion failed, a file failed --check, or --list or\n"
               "--extract failed; 2 for an unknown option; 3 without a payload; 4 when the\n"
               "setup program could not start; 5 for an unsafe or missing C:\\temp; 128 + N\n"
               "when signal N (SIGINT, SIGHUP, SIGTERM) ended the run, after the temporary\n"
               "files were deleted.\n",
               program.c_str());
}

// A launcher without a payload: nothing to list, check or extract.
class NoPayload : public Exception {
 public:
  using Exception::Exception;
};

// The installer's own archive, through the library's Reader.
Reader OwnArchive(const std::string& exePath) {
  auto file = std::make_unique<FileStream>(exePath, FileStream::Mode::kRead);
  // A type of its own lets RunInstallerOptions tell this case from other failures and return
  // kExitNoPayload instead of kExitFailed.
  if (!ReadPayload(*file)) throw NoPayload("\"" + exePath + "\" carries no payload");
  return Reader(std::move(file));
}

std::string MethodText(uint8_t method) {
  // The bounds check keeps a method number from a damaged or newer archive from indexing past the
  // table; a number beyond it, say 200, is shown as "#200".
  return method < MethodIdTable.size() ? std::string(MethodIdTable[method])
                                       : "#" + std::to_string(method);
}

int List(const std::string& exePath) {
  const Reader archive = OwnArchive(exePath);
  std::printf("%11s %11s  %-6s %-19s  %s\n", "Size", "Packed", "Method", "Date", "Name");
  // The total is summed in 64 bits because many entries together can exceed what a 32-bit size
  // holds.
  int64_t files = 0, size = 0;
  for (const ReaderEntry& e : archive) {
    std::printf("%11d %11d  %-6s %-19s  %s\n", e.size, e.packedSize, MethodText(e.method).c_str(),
                FormatDosDateTime(e.fileTime).c_str(), e.name.c_str());
    ++files;
    size += e.size;
  }
  std::printf("%11lld %11s  %lld %s\n", static_cast<long long>(size), "",
              static_cast<long long>(files), files == 1 ? "file" : "files");
  return kExitOk;
}

// Tests each entry by expanding it into a sink made for that entry. A failure is recorded and the
// loop goes on, so one run names every bad file; a single failure is enough for kExitFailed. An
// archive without entries reports "0 files OK" and succeeds.
int Check(const std::string& exePath) {
  const Reader archive = OwnArchive(exePath);  // no key, as the launcher expands
  int failed = 0, files = 0;
  for (const ReaderEntry& e : archive) {
    ++files;
    NullStream sink;
    std::string failure;
    try {
      archive.Extract(e, sink);
    } catch (const Exception& error) {
      failure = error.Message();
    }
    if (failure.empty()) {
      std::printf("OK      %s\n", e.name.c_str());
    } else {
      ++failed;
      std::printf("FAILED  %s: %s\n", e.name.c_str(), failure.c_str());
    }
  }
  if (failed) {
    std::printf("%d of %d %s failed\n", failed, files, files == 1 ? "file" : "files");
    return kExitFailed;
  }
  std::printf("%d %s OK\n", files, files == 1 ? "file" : "files");
  return kExitOk;
}

// Expands every entry below folder (a host path or a DOS one, as for the
// launcher's C:\temp; made with its parents when missing) with its date and
// attributes. An existing file is kept and named, as pressor extract does,
// unless overwrite. The folder is held open and each file is written
// unnamed through its folder's descriptor, so no link planted or swapped in
// on the way is followed, and takes its name only once it passed every
// check: a failure or a kill leaves no broken file under an entry's name.
// The first failure ends the run.
int Extract(const std::string& exePath, const std::string& folder, bool overwrite,
            const std::string& program) {
  // Opened before the folder is made, so a launcher without a payload leaves no empty folder
  // behind.
  const Reader archive = OwnArchive(exePath);
  const std::string root = dos::HostPath(folder);
  MakeFolderPath(root);
  EntryTarget target(root);
  int kept = 0;
  for (const ReaderEntry& e : archive) {
    EntryPlace place = target.Locate(e.storedName, e.storedName, e.storedName);
    // A file that is to be kept is skipped before anything is expanded for it.
    bool written = !place.exists || overwrite;
    if (written) {
      std::unique_ptr<EntryFile> file = target.Create(place, e.storedName);
      archive.Extract(e, *file);
      // Date and attributes are set before Commit, so the file already has them when its name
      // appears.
      file->SetDate(e.fileTime);
      file->SetAttributes(e.attributes);
      written = file->Commit(overwrite);  // false: one appeared meanwhile
    }
    if (written) {
      std::printf("%s\n", place.path.c_str());
    } else {
      ++kept;
      std::fprintf(stderr, "%s: %s exists, not replaced (use --overwrite)\n", program.c_str(),
                   place.path.c_str());
    }
  }
  // Kept files don't stop the run, but they make its status kExitFailed, so a script can tell that
  // not everything was written. With three entries of which one exists, two are written and the
  // result is 1.
  return kept ? kExitFailed : kExitOk;
}

}  // namespace

// Returns the exit status of the option carried out, or nothing when no option was given, which
// leaves the caller to start the launcher as usual.
std::optional<int> RunInstallerOptions(const std::vector<std::string>& args,
                                       const std::string& exePath, const std::string& program) {
  std::string action, folder;
  bool overwrite = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') continue;  // not an option: ignored
    if (arg == "--overwrite") {
      overwrite = true;
      continue;
    }
    // The option in its full form: "-h" and "--extract=DIR" are mapped to the names that the
    // checks below compare, while arg keeps what was typed for the messages.
    std::string wanted = arg;
    if (arg == "-h") wanted = "--help";
    if (arg.rfind("--extract=", 0) == 0) {
      wanted = "--extract";
      // The prefix "--extract=" is 10 characters long, so "--extract=out" yields "out".
      folder = arg.substr(10);
    } else if (arg == "--extract") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "%s: --extract needs a folder\n", program.c_str());
        Usage(stderr, program);
        return kExitUsage;
      }
      // Takes the next argument whatever it looks like, even with a leading dash, and steps over
      // it so that the loop doesn't read it as an option.
      folder = args[++i];
    }
    const bool known = wanted == "--help" || wanted == "--version" || wanted == "--list" ||
                       wanted == "--check" || wanted == "--extract";
    // Repeating the same action is accepted, and for --extract the last folder counts; two
    // different actions are refused. The format for an unknown option uses just two of the three
    // arguments, and printf ignores the surplus one.
    if (!known || (!action.empty() && action != wanted)) {
      std::fprintf(stderr,
                   known ? "%s: %s cannot be combined with %s\n" : "%s: unknown option %s\n",
                   program.c_str(), arg.c_str(), action.c_str());
      Usage(stderr, program);
      return kExitUsage;
    }
    action = wanted;
  }
  // Alone it must not start the plain launcher.
  if (overwrite && action != "--extract") {
    std::fprintf(stderr, "%s: --overwrite goes with --extract\n", program.c_str());
    Usage(stderr, program);
    return kExitUsage;
  }
  if (action.empty()) return std::nullopt;
  if (action == "--help") {
    Usage(stdout, program);
    return kExitOk;
  }
  if (action == "--version") {
    std::printf(kLauncherVersionFormat, PRESSOR_VERSION);
    return kExitOk;
  }
  // From here on the installer's file is read; --help and --version were answered above and so
  // work without a payload.
  try {
    if (action == "--list") return List(exePath);
    if (action == "--check") return Check(exePath);
    // Reached with "--extract=" or an empty argument; the handler below reports it with
    // kExitFailed, not kExitUsage.
    if (folder.empty()) throw Exception("--extract needs a folder");
    return Extract(exePath, folder, overwrite, program);
  } catch (const NoPayload& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return kExitNoPayload;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return kExitFailed;
  }
}

}  // namespace pressor::launcher
