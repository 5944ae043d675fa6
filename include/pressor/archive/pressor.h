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

#include <pressor/archive/format.h>
#include <pressor/archive/types.h>

// Exported from the shared library (which hides everything else).
#pragma GCC visibility push(default)

namespace pressor {

class Stream;

// The list of names a host passes to the expansion: the stored names wanted,
// and afterwards the full paths of the files written.
using TStrings = std::vector<std::string>;

// One entry's data to expand, as ExpandStream's named form takes them: the
// entry header's fields and the archive's identifier.
//
//   component.ExpandStream(dest, source, {.packedSize = entry.CompressedSize,
//                                         .size = entry.ExpandedSize,
//                                         .checksum = entry.Checksum,
//                                         .method = entry.Method,
//                                         .compressId = "LH5",
//                                         .lock = entry.Lock});
struct ExpandOptions {
  int32_t packedSize = 0;  // coded bytes to read from the source
  int32_t size = 0;        // plain bytes the entry must come out as
  uint32_t checksum = 0;   // byte sum of the plain data, modulo 2^32
  uint8_t method = 0;      // kMethodStored...
  std::string compressId;  // passed to OnExpand for method 3
  int32_t lock = 0;        // the entry's lock field
};

// A run of a built-in method, as CodeStream's named form takes it.
//
//   CodeResult r = component.CodeStream(out, in, {.sourceSize = n,
//                                                 .method = kMethodLh5,
//                                                 .mode = pmCompress});
struct CodeOptions {
  int32_t sourceSize = 0;  // bytes of the source to code
  int32_t destSize = -1;   // the bound on the output (negative: none); see CodeStream
  uint8_t method = 0;      // kMethodRle, kMethodLzh or kMethodLh5
  TCProcessMode mode = pmCompress;
  bool keyedInput = false;  // expanding: the source is masked (Lock 2)
  TDestsizeRule destsizeRule = dsExact;
};

// What a CodeStream run gave.
struct CodeResult {
  int32_t written = 0;  // bytes written to dest
  uint32_t checksum =
      0;  // plain byte sum: of the source when compressing, the output when expanding
};

class TPressor {
 public:
  // Events. Each may stay empty; each is called on the thread that runs the
  // operation. OnCompress is carried as a setting; no operation calls it.
  TPressorEvent OnCompress;
  // Expands an entry of method 3 ("CUS"): it must write exactly Destsize
  // bytes. Without it such an entry fails unless its size is 0.
  TExpandEvent OnExpand;
  // Sees each chosen entry's joined path before its file is created, and may
  // change it, empty it (skip the entry) or make it "*" (end the expansion).
  TFilenameCheckEvent OnCheckFile;
  // Asked about an archive identifier that is not built in; setting
  // recognized lets the archive be read.
  TRecognizeEvent OnRecognize;
  // Each coding run's percentage done, after each 8192-byte chunk of its input.
  TShowProgressEvent OnShowProgress;

  // Properties.
  // The folder stored names are joined to: a DOS path ("c:\temp\", through
  // the drive mapping) or a host path; empty is the current folder.
  const std::string& TargetPath() const { return targetPath_; }
  // Stores the path cut to 255 characters; a nonempty path gets a final "\"
  // when there is room for it.
  void SetTargetPath(std::string_view value);
  // Create the folders a stored name needs (off: a missing folder makes the
  // file fail to be created).
  bool MakeDirectories = false;
  // The lock key, 0 for none. Locked entries need the key they were made
  // with; it masks the data with 4 bytes, which hides but does not encrypt.
  int32_t Key = 0;
  // On: a file that cannot be created raises its error. Off: the entry is skipped.
  bool ExceptionOnFileError = false;
  // On: an entry larger than its drive's free space raises EInsufficientDiskSpace.
  bool CheckSpaceBeforeExpand = false;
  // Off: a stored name beginning with "\" or "/" is refused as unsafe. On: it
  // is written to that absolute place. ".." stays refused either way.
  bool AllowAbsolutePaths = false;

  // Expands the archive file fileName (opened for reading under an exclusive
  // lock). Without a list every entry is expanded; a list filters by stored
  // name (A-Z in any case; an empty list selects none) and then receives the
  // full paths written, in archive order. Failures raise the exceptions of
  // archive/exceptions.h and platform/exception.h.
  void ExpandArchive(const std::string& fileName, TStrings* list = nullptr);
  // Expands the archive that begins at the source's current position.
  void ExpandArchiveStream(Stream& source, TStrings* list = nullptr);

  // Expands one entry's data from source into dest: lock test, method,
  // checksum test. The arguments are the entry header's fields; CompressID is
  // the archive's identifier, passed to OnExpand. The entry comes out at
  // exactly Destsize bytes or fails: a negative size is EInvalidHeader; a
  // stored entry whose sizes differ, a decoder that ends short, would write
  // more or needs bits past Sourcesize, and an OnExpand that writes another
  // number of bytes are EBadChecksum (EInvalidKey for a locked entry); a
  // method that nothing here can expand is EUnrecognizedCompressionMethod,
  // with the method number, unless Destsize is 0.
  void ExpandStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                    uint32_t Checksum, uint8_t Method, const std::string& CompressID,
                    int32_t Lock) const;
  // The same with the fields named.
  void ExpandStream(Stream& dest, Stream& source, const ExpandOptions& options) const;
  // Runs a built-in method (1, 2 or 4) over Sourcesize bytes of source into
  // dest. Checksum receives the plain byte sum (source when compressing,
  // output when expanding). Returns the number of bytes written to dest.
  // Compressing masks the output when Key is set and raises
  // EUnableToCompress once the output would outgrow Sourcesize; with a
  // negative Destsize it sets no such limit and writes the whole stream. Expanding
  // produces Destsize bytes: under dsExact exactly that many or EBadChecksum,
  // under dsPrefix at most that many (the rest of the stream is not decoded;
  // RLE may stop earlier at the end of its input). A decoder that needs bits
  // past Sourcesize raises EBadChecksum under either rule. A negative
  // Destsize sets no bound (RLE runs to the end of its input, LZH and LH5
  // produce nothing). KeyedInput says the source is masked (Lock 2).
  int32_t CodeStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                     uint8_t Method, uint32_t& Checksum, TCProcessMode Mode, bool KeyedInput,
                     TDestsizeRule DestsizeRule = dsExact) const;
  // The same with the settings named; the checksum comes back in the result.
  CodeResult CodeStream(Stream& dest, Stream& source, const CodeOptions& options) const;

  // Method byte for an identifier; consults OnRecognize for unknown ones.
  uint8_t MethodIndex(const std::string& CompressID) const;

  // Reads and validates the archive header at the stream's position. With 20
  // or fewer bytes left the archive is empty: the header says TotalSize 0.
  void ReadArchiveHeader(Stream& stream, ArchiveHeader& header, std::string& CompressID) const;
  // Fills a header for writing: the magic, the identifier, TotalSize, the
  // type (caMulti), and Lock 2 when Key is positive.
  void InitArchiveHeader(ArchiveHeader& header, const std::string& CompressID, uint8_t ArchiveType,
                         int32_t TotalSize) const;
  // Reads one entry header and its name; false at the end of the archive.
  // A NameLength outside 0..255 or a size below 0 raises EInvalidHeader.
  static bool ReadEntryHeader(Stream& stream, EntryHeader& entry, std::string& Name);
  // Reads the next entry of an archive whose header says TotalSize and whose
  // entries so far add up to runningTotal. False at the end: a short header
  // or name, or the running total having reached TotalSize. The total is
  // tested as soon as the 25 header bytes are in and before their fields are
  // judged, so bytes that follow a complete archive end it quietly.
  static bool ReadNextEntry(Stream& stream, int32_t TotalSize, int32_t runningTotal,
                            EntryHeader& entry, std::string& Name);

  // Bytes the file at path may take: the drive's free space plus the size of
  // a file it replaces; 2147483647 when the check is off or the drive unknown.
  int64_t SpaceAvailableFor(const std::string& path) const;

 private:
  std::string targetPath_;
};

}  // namespace pressor

#pragma GCC visibility pop
