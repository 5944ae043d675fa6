// TPressor: the archive component. It reads multi-file archives, writes their
// entries as files under TargetPath, and runs the coding methods through the
// coding frame. Hosts set its properties, assign its events and call
// ExpandArchive / ExpandArchiveStream; failures arrive as exceptions.
//
// The component keeps no state between operations besides its properties, and
// each coding run has its own frame, so one component may code on several
// threads at once as long as its handlers allow it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/format.h"
#include "archive/types.h"

namespace pressor {

class Stream;

// The list of names a host passes to the expansion: the stored names wanted,
// and afterwards the full paths of the files written.
using TStrings = std::vector<std::string>;

class TPressor {
 public:
  // Events. OnCompress is carried as a setting; no operation calls it.
  TPressorEvent OnCompress;
  TExpandEvent OnExpand;
  TFilenameCheckEvent OnCheckFile;
  TRecognizeEvent OnRecognize;
  TShowProgressEvent OnShowProgress;

  // Properties.
  const std::string& TargetPath() const { return targetPath_; }
  // Stores the path cut to 255 characters; a nonempty path gets a final "\"
  // when there is room for it.
  void SetTargetPath(std::string_view value);
  bool MakeDirectories = false;
  int32_t Key = 0;
  bool ExceptionOnFileError = false;
  bool CheckSpaceBeforeExpand = false;
  // Off: a stored name beginning with "\" or "/" is refused as unsafe. On: it
  // is written to that absolute place. ".." stays refused either way.
  bool AllowAbsolutePaths = false;

  // Expands the archive file fileName (opened for reading under an exclusive
  // lock). list, when given, filters by stored name and then receives the
  // full paths written, in archive order.
  void ExpandArchive(const std::string& fileName, TStrings* list = nullptr);
  // Expands the archive that begins at the source's current position.
  void ExpandArchiveStream(Stream& source, TStrings* list = nullptr);

  // Expands one entry's data from source into dest: lock test, method, checksum test.
  void ExpandStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                    uint32_t Checksum, uint8_t Method, const std::string& CompressID,
                    int32_t Lock) const;
  // Runs a built-in method (1, 2 or 4) over Sourcesize bytes of source into
  // dest. Checksum receives the plain byte sum (source when compressing,
  // output when expanding). Returns the number of bytes written to dest.
  int32_t CodeStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                     uint8_t Method, uint32_t& Checksum, TCProcessMode Mode,
                     bool KeyedInput) const;

  // Method byte for an identifier; consults OnRecognize for unknown ones.
  uint8_t MethodIndex(const std::string& CompressID) const;

  // Reads and validates the archive header at the stream's position. With 20
  // or fewer bytes left the archive is empty: the header says TotalSize 0.
  void ReadArchiveHeader(Stream& stream, ArchiveHeader& header, std::string& CompressID) const;
  void InitArchiveHeader(ArchiveHeader& header, const std::string& CompressID,
                         uint8_t ArchiveType, int32_t TotalSize) const;
  // Reads one entry header and its name; false at the end of the archive.
  // A NameLength outside 0..255 raises EInvalidHeader.
  static bool ReadEntryHeader(Stream& stream, EntryHeader& entry, std::string& Name);

  // Bytes the file at path may take: the drive's free space plus the size of
  // a file it replaces; 2147483647 when the check is off or the drive unknown.
  int64_t SpaceAvailableFor(const std::string& path) const;

 private:
  std::string targetPath_;
};

}  // namespace pressor
