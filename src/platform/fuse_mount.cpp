// The FUSE binding of `pressor mount`: a low-level session whose inode
// numbers are the tree's indexes plus one (the root is FUSE_ROOT_ID), served
// by libfuse's multi-threaded loop so that reads of different files run at
// once. The tree never changes, so the kernel may keep names, attributes and
// pages as long as it likes. Built with libfuse3 when the build found it
// (PRESSOR_HAVE_FUSE); otherwise mounting says that this build cannot.
#include "platform/fuse_mount.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <pressor/platform/exception.h>

#if PRESSOR_HAVE_FUSE
// Must come before the include: the header shapes its API by it.
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>
#endif

extern char** environ;

namespace pressor {

#if PRESSOR_HAVE_FUSE

namespace {

// The tree never changes while mounted.
constexpr double kCacheSeconds = 86400.0;

// What the request handlers share. It is filled before the session exists and only read
// afterwards, so the threads need no lock here. It refers to the tree and the source without
// owning them; both must live until the loop ends.
struct Served {
  const MountTree& tree;
  MountSource& source;
  std::unordered_map<std::string, uint32_t> byName;  // "PARENT/NAME" -> index

  Served(const MountTree& t, MountSource& s) : tree(t), source(s) {
    byName.reserve(t.nodes.size());
    // Starts at 1, as the root is not looked up by name. Of two equal names in one folder emplace
    // keeps the lower index.
    for (uint32_t i = 1; i < t.nodes.size(); ++i)
      byName.emplace(Key(t.nodes[i].parent, t.nodes[i].name), i);
  }
  // The number holds no slash, so two different pairs never give one key: parent 3 and "a" give
  // "3/a".
  static std::string Key(uint32_t parent, std::string_view name) {
    std::string key = std::to_string(parent);
    key += '/';
    key += name;
    return key;
  }
  // Null for a number outside the tree: with 3 nodes, inodes 1 to 3 are taken and 1 gives
  // nodes[0].
  const MountNode* Node(fuse_ino_t ino) const {
    if (ino < 1 || ino > tree.nodes.size()) return nullptr;
    return &tree.nodes[ino - 1];
  }
};

Served& Of(fuse_req_t req) {
  return *static_cast<Served*>(fuse_req_userdata(req));
}

struct stat StatOf(const MountNode& node, fuse_ino_t ino) {
  struct stat st {};
  st.st_ino = ino;
  st.st_mode = (node.folder ? S_IFDIR : S_IFREG) | node.mode;
  st.st_nlink = node.folder ? 2 : 1;
  st.st_size = node.folder ? 0 : node.size;
  st.st_blksize = 4096;
  // Counted in 512-byte units, rounded up: 1000 bytes give 1511 / 512 = 2.
  st.st_blocks = (st.st_size + 511) / 512;
  // Everything belongs to whoever runs the mount; default_permissions has the kernel check the
  // mode bits against this owner.
  st.st_uid = ::getuid();
  st.st_gid = ::getgid();
  st.st_mtim.tv_sec = node.modified;
  st.st_atim = st.st_mtim;
  st.st_ctim = st.st_mtim;
  return st;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name) {
  Served& served = Of(req);
  const auto found = served.byName.find(Served::Key(static_cast<uint32_t>(parent - 1), name));
  // Parent 0 wraps around in the key above, so it is refused here whatever the search found.
  if (parent < 1 || found == served.byName.end()) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  fuse_entry_param entry{};
  entry.ino = found->second + 1;
  entry.attr = StatOf(served.tree.nodes[found->second], entry.ino);
  entry.attr_timeout = kCacheSeconds;
  entry.entry_timeout = kCacheSeconds;
  fuse_reply_entry(req, &entry);
}

void GetAttr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*) {
  const MountNode* node = Of(req).Node(ino);
  if (!node) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  const struct stat st = StatOf(*node, ino);
  fuse_reply_attr(req, &st, kCacheSeconds);
}

void OpenDir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  const MountNode* node = Of(req).Node(ino);
  if (!node) return (void)fuse_reply_err(req, ENOENT);
  if (!node->folder) return (void)fuse_reply_err(req, ENOTDIR);
  // The kernel may store the listing and keep it over later opens, which holds only because the
  // tree is fixed.
  fi->cache_readdir = 1;
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

// Offsets: 1 after ".", 2 after "..", 2 + i + 1 after child i.
void ReadDir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  Served& served = Of(req);
  const MountNode* node = served.Node(ino);
  if (!node || !node->folder) return (void)fuse_reply_err(req, ENOTDIR);
  std::vector<char> buffer(size);
  size_t used = 0;
  const size_t count = node->children.size() + 2;
  // The kernel hands back the offset of the last entry it took, so offset 2 goes on with
  // children[0]. At or past the end nothing is added, and the empty reply ends the listing.
  for (size_t i = static_cast<size_t>(offset); i < count; ++i) {
    struct stat st {};
    const char* name;
    if (i < 2) {
      name = i == 0 ? "." : "..";
      // A root whose parent is left at 0 gets inode 1, itself, for "..".
      st.st_ino = i == 0 ? ino : node->parent + 1;
      st.st_mode = S_IFDIR;
    } else {
      const uint32_t child = node->children[i - 2];
      name = served.tree.nodes[child].name.c_str();
      st.st_ino = child + 1;
      st.st_mode = served.tree.nodes[child].folder ? S_IFDIR : S_IFREG;
    }
    // Gives the size the entry needs even when it does not fit, and then stores nothing; that
    // entry comes first in the next call.
    const size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, name, &st,
                                          static_cast<off_t>(i + 1));
    if (need > size - used) break;
    used += need;
  }
  fuse_reply_buf(req, buffer.data(), used);
}

void Open(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi) {
  Served& served = Of(req);
  const MountNode* node = served.Node(ino);
  if (!node) return (void)fuse_reply_err(req, ENOENT);
  if (node->folder) return (void)fuse_reply_err(req, EISDIR);
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return (void)fuse_reply_err(req, EROFS);
  try {
    // The source's handle travels in fh, from which Read and Release take it.
    fi->fh = served.source.Open(node->content);
  } catch (...) {
    // No exception may pass into libfuse, which is C, so a failure of the source becomes an error
    // reply.
    return (void)fuse_reply_err(req, EIO);
  }
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi) {
  std::unique_ptr<char[]> buffer;  // not cleared: the source fills what it gives
  size_t got = 0;
  try {
    buffer.reset(new char[size]);
    got = Of(req).source.Read(fi->fh, offset, buffer.get(), size);
  } catch (...) {
    return (void)fuse_reply_err(req, EIO);
  }
  fuse_reply_buf(req, buffer.get(), got);
}

void Release(fuse_req_t req, fuse_ino_t, fuse_file_info* fi) {
  Of(req).source.Release(fi->fh);
  fuse_reply_err(req, 0);
}

void StatFs(fuse_req_t req, fuse_ino_t) {
  struct statvfs st {};
  st.f_bsize = 4096;
  st.f_frsize = 4096;
  st.f_namemax = 255;
  st.f_files = Of(req).tree.nodes.size();
  fuse_reply_statfs(req, &st);
}

// The owner of each libfuse object, released on every path.
struct Session {
  fuse_session* se = nullptr;
  bool mounted = false;
  bool signals = false;
  // Undoes only the steps whose flags are set, so a throw halfway through ServeMount is cleaned up
  // too. The unmount needs the session, which is destroyed last.
  ~Session() {
    if (!se) return;
    if (signals) fuse_remove_signal_handlers(se);
    if (mounted) fuse_session_unmount(se);
    fuse_session_destroy(se);
  }
};

// argv points into the strings of texts, so texts must not change once argv is filled, and the
// object must not be copied: the copy's pointers would still lead to the old strings.
struct Arguments {
  std::vector<std::string> texts;
  std::vector<char*> argv;
  fuse_args args{};
  explicit Arguments(std::vector<std::string> t) : texts(std::move(t)) {
    for (std::string& text : texts) argv.push_back(text.data());
    args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  }
  ~Arguments() { fuse_opt_free_args(&args); }
};

// A mount option's value: FUSE splits options at commas.
std::string OptionValue(std::string text) {
  // "a,b.zip" becomes "a_b.zip"; with the comma left, FUSE would read "b.zip" as an option.
  for (char& c : text)
    if (c == ',' || c == '\\') c = '_';
  return text;
}

// In the background as a daemon would be, but with standard error kept,
// where the reasons of failed reads go, and in the same folder: the source
// may open its files again by relative paths.
void GoToBackground() {
  // Pending output must go out now: the parent's _exit flushes nothing, and the child's standard
  // output turns into /dev/null.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw Exception(std::string("cannot go to the background: ") + std::strerror(errno));
  // The parent must not return: its Session would unmount what the child is about to serve.
  if (pid > 0) ::_exit(0);
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
}

}  // namespace

bool MountAvailable() {
  return true;
}

void ServeMount(const MountTree& tree, MountSource& source, const MountSettings& settings) {
  if (tree.nodes.empty() || !tree.nodes[0].folder) throw Exception("the tree has no root folder");
  std::vector<std::string> texts{
      "pressor", "-o",
      "ro,default_permissions,subtype=pressor,fsname=" + OptionValue(settings.fsName)};
  for (const std::string& option : settings.options) {
    texts.push_back("-o");
    texts.push_back(option);
  }
  Arguments arguments(std::move(texts));
  fuse_lowlevel_ops ops{};
  ops.lookup = Lookup;
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  ops.statfs = StatFs;
  Served served(tree, source);
  // Declared after arguments, ops and served, so that it is destroyed before what it uses.
  Session session;
  session.se = fuse_session_new(&arguments.args, &ops, sizeof ops, &served);
  if (!session.se) throw Exception("FUSE refused the options (see above)");
  if (fuse_set_signal_handlers(session.se) != 0)
    throw Exception("cannot take the signals that end the mount");
  session.signals = true;
  if (fuse_session_mount(session.se, settings.mountPoint.c_str()) != 0)
    throw Exception(settings.mountPoint + ": cannot mount there (see above)");
  session.mounted = true;
  // After the mount, so that its failure still reaches the waiting caller, and before the loop,
  // whose threads a fork would not carry over.
  if (!settings.foreground) GoToBackground();
  fuse_loop_config config{};
  config.clone_fd = 0;
  config.max_idle_threads = 10;
  const int result = fuse_session_loop_mt(session.se, &config);
  // A signal ends the loop with its number; an error with -errno.
  if (result < 0 && result != -SIGINT && result != -SIGTERM && result != -SIGHUP)
    throw Exception(settings.mountPoint + ": " + std::strerror(-result));
}

#else

bool MountAvailable() {
  return false;
}

void ServeMount(const MountTree&, MountSource&, const MountSettings&) {
  throw Exception("this pressor was built without libfuse3: it cannot mount");
}

#endif

// Needs no libfuse in the build, as it runs the fusermount3 program. The "--" keeps a mount point
// that begins with "-" from being read as an option.
void Unmount(const std::string& mountPoint) {
  std::vector<std::string> texts{"fusermount3", "-u", "--", mountPoint};
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted below.
  const int started = ::posix_spawnp(&pid, "fusermount3", nullptr, nullptr, argv.data(), environ);
  if (started == ENOENT)
    throw Exception(mountPoint + ": fusermount3 is missing (Debian package fuse3)");
  if (started != 0) throw Exception(mountPoint + ": fusermount3: " + std::strerror(started));
  int status = 0;
  // A signal may break the wait. Without another try status would still be 0 and count as success.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw Exception(mountPoint + ": not unmounted (fusermount3 -u failed)");
}

}  // namespace pressor
