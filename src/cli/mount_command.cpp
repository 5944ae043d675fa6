// pressor mount: an archive or an installer as a read-only folder, served
// through FUSE until it is unmounted; and pressor umount, which unmounts
// it. The tree is built from the headers first (mount_tree.h), its renamings
// said on standard error, then the mount serves the entries' bytes
// (mount_source.h), each decoded and checked whole before any of it is read.
#include <cstdio>
#include <memory>

#include "cli/byte_counts.h"
#include "cli/commands.h"
#include "cli/key_option.h"
#include "cli/mount_source.h"
#include "cli/mount_tree.h"
#include "cli/name_display.h"
#include "cli/opened_archive.h"
#include "cli/time_zone.h"
#include "platform/fuse_mount.h"

namespace pressor::cli {

namespace {

// Registers the mount and umount subcommands, whose callbacks do the work while CLI11 parses the
// command line. RunMount turns the options into a Reader, a tree of nodes and a source of bytes,
// then hands the last two to ServeMount. The order of the entries ties them together: a file
// node's content number is the index of its entry, so the source must receive the same vector the
// tree was built from. The exit status goes back through the Context, while errors leave as
// exceptions that main turns into a message and a status.
constexpr const char* kDefaultCacheSize = "64M";

struct MountOptions {
  std::string archive;
  std::string mountPoint;
  std::string key;
  std::string nameEncoding = "cp437";
  bool utc = false;
  bool foreground = false;
  std::vector<std::string> fuseOptions;
  std::string cacheSize = kDefaultCacheSize;
};

void RunMount(const MountOptions& options, Context& context) {
  if (options.archive == "-")
    throw UsageError("a mount needs a file: standard input (\"-\") cannot be mounted");
  // A malformed size or a build that cannot mount is reported before the key is asked for and the
  // archive opened.
  const int64_t cacheSize = ParseByteCount(options.cacheSize);
  if (!MountAvailable())
    throw Exception("mount: this pressor was built without libfuse3: it cannot mount");

  ReaderOptions readerOptions;
  // The archive is never standard input here, so inputBusy keeps its default of false and "-k -"
  // may read the key from a pipe.
  readerOptions.key = ResolveKey(options.key);
  readerOptions.nameEncoding = options.nameEncoding;
  readerOptions.keepEntries = false;  // the tree keeps what it needs of them
  const OpenedArchive archive(options.archive, readerOptions);
  const Reader& reader = archive.reader();
  if (auto cut = TruncationText(reader))
    std::fprintf(stderr, "pressor: warning: %s: %s\n", archive.name().c_str(), cut->c_str());

  std::vector<ReaderEntry> entries;
  entries.reserve(reader.entryCount());
  reader.ForEachEntry([&](const ReaderEntry& e, size_t) { entries.push_back(e); });
  const ArchiveTree tree =
      BuildArchiveTree(entries, reader.payload(), {options.nameEncoding, TimeZoneOf(options.utc)});
  if (!context.global.quiet)
    for (const std::string& note : tree.notes) std::fprintf(stderr, "pressor: %s\n", note.c_str());
  std::fflush(stderr);

  // The entries are moved away only now that the tree is built from them. The source keeps a
  // reference to archive, which therefore has to stay in this frame until ServeMount returns.
  ArchiveMountSource source(archive, std::move(entries), tree.contents, options.nameEncoding,
                            cacheSize);
  MountSettings settings;
  settings.mountPoint = options.mountPoint;
  settings.fsName = "pressor:" + archive.name();
  settings.options = options.fuseOptions;
  settings.foreground = options.foreground;
  ServeMount(tree.tree, source, settings);
  context.exitCode = kExitOk;
}

}  // namespace

void AddMountCommand(CLI::App& app, Context& context) {
  // The callback runs after this function has returned, and CLI11 writes into the fields by
  // reference; the shared pointer captured below keeps them alive until then.
  auto options = std::make_shared<MountOptions>();
  CLI::App* command = app.add_subcommand(
      "mount", "Show an archive or launcher as a read-only folder (unmount: pressor umount)");
  command->add_option("ARCHIVE", options->archive, "Archive, or launcher carrying one")->required();
  command->add_option("MOUNTPOINT", options->mountPoint, "Folder to mount it on")->required();
  AddKeyOption(*command, options->key);
  AddNameEncodingOption(*command, options->nameEncoding);
  AddUtcOption(*command, options->utc);
  command->add_flag("-f,--foreground", options->foreground,
                    "Stay in the foreground until unmounted");
  // An option bound to a vector would otherwise take the arguments after it as well: in "-o
  // allow_other ARCHIVE MOUNTPOINT" it would swallow both positionals.
  command
      ->add_option("-o", options->fuseOptions,
                   "FUSE mount options, comma-separated (allow_other, ...)")
      ->option_text("OPTIONS")
      ->allow_extra_args(false);
  command
      ->add_option("--cache-size", options->cacheSize,
                   std::string("Decoded entries kept in memory (k, M, G: KiB, MiB, GiB; default ") +
                       kDefaultCacheSize + "); larger ones go to a file in $TMPDIR")
      ->option_text("SIZE");
  // CLI11 leaves a subcommand with an empty group out of the help, yet still parses it, so
  // RunMount gets to throw its explanation.
  if (!MountAvailable()) command->group("");  // kept, to say why it cannot run
  command->callback([options, &context] { RunMount(*options, context); });

  auto mountPoint = std::make_shared<std::string>();
  CLI::App* umount = app.add_subcommand("umount", "Unmount what pressor mount mounted");
  umount->add_option("MOUNTPOINT", *mountPoint, "The folder it is mounted on")->required();
  umount->callback([mountPoint, &context] {
    Unmount(*mountPoint);
    context.exitCode = kExitOk;
  });
}

}  // namespace pressor::cli
