// A read-only folder tree served to the kernel through FUSE (libfuse3's
// low-level interface, its multi-threaded loop), for `pressor mount`. The
// caller builds the whole tree first and gives the bytes of its files
// through a MountSource; this layer knows nothing of archives. Where the
// build has no libfuse3, ServeMount and Unmount raise Exception saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pressor {

// One file or folder of the tree. nodes[0] of a MountTree is its root.
struct MountNode {
  std::string name;  // host bytes, no "/"; empty for the root
  bool folder = false;
  uint32_t mode = 0;     // permission bits: 0444, 0644, 0755...
  int64_t size = 0;      // files: bytes
  int64_t modified = 0;  // seconds since the epoch
  uint32_t parent = 0;
  std::vector<uint32_t> children;  // folders: indexes into the tree, as listed
  uint64_t content = 0;            // files: what MountSource::Open is given
};

struct MountTree {
  std::vector<MountNode> nodes;
};

// The bytes of the tree's files. Called from several threads at once.
class MountSource {
 public:
  virtual ~MountSource() = default;
  // A file is opened; the handle is given back to Read and Release.
  virtual uint64_t Open(uint64_t content) = 0;
  // Up to n bytes at offset into buffer; fewer only at the file's end. Any
  // exception fails the read with EIO (the source says why itself).
  virtual size_t Read(uint64_t handle, int64_t offset, char* buffer, size_t n) = 0;
  virtual void Release(uint64_t handle) = 0;
};

struct MountSettings {
  std::string mountPoint;
  std::string fsName;                // shown as the mount's source (mount, df)
  std::vector<std::string> options;  // -o texts, passed to FUSE as they are
  bool foreground = false;           // false: the process goes to the background once mounted
};

// True when this build can mount (it was built with libfuse3).
bool MountAvailable();

// Mounts the tree read-only and serves it until it is unmounted (or a
// SIGINT, SIGTERM or SIGHUP asks to end, which unmounts it). Without
// foreground the calling process returns to its parent's shell once the
// mount is in place, and goes on in the background with standard error
// kept. Exception when FUSE refuses the options or the mount.
void ServeMount(const MountTree& tree, MountSource& source, const MountSettings& settings);

// Unmounts a FUSE mount as fusermount3 -u does; Exception naming the mount
// point and the reason when it fails.
void Unmount(const std::string& mountPoint);

}  // namespace pressor
