// Per-entry expansion (sizes, lock, method, checksum) and the dispatch of one
// coding run to a method. An entry comes out at exactly its ExpandedSize or
// fails: a decoder may neither stop short, nor run past that size, nor use
// bits past the end of its CompressedSize bytes (zero bits there are not
// data, so the byte sum cannot be relied on to notice them).
#include <memory>
#include <new>
#include <string>

#include <pressor/archive/exceptions.h>
#include <pressor/archive/pressor.h>
#include <pressor/platform/stream.h>
#include "archive/method_table.h"
#include "frame/coding_frame.h"

namespace pressor {

int32_t TPressor::CodeStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                             uint8_t Method, uint32_t& Checksum, TCProcessMode Mode,
                             bool KeyedInput, TDestsizeRule DestsizeRule) const {
  const bool compress = Mode == pmCompress;
  // A negative Destsize sets no bound: RLE then runs to the end of its input.
  const bool bounded = !compress && Destsize >= 0;
  // Compressing with a negative Destsize: a stream longer than its input is
  // still a valid stream, and the caller wants it whole.
  const int32_t limit = bounded                    ? Destsize
                        : compress && Destsize < 0 ? CodingFrame::kNoOutputLimit
                                                   : -1;
  try {
    auto frame = std::make_unique<CodingFrame>(dest, source, Sourcesize, Mode, Key, KeyedInput,
                                               OnShowProgress, limit, DestsizeRule);
    try {
      // Any other method codes nothing.
      if (const MethodCoders* coders = FindMethodCoders(Method))
        compress ? coders->encode(*frame) : coders->decode(*frame, Destsize);
    } catch (const CodingFrame::OutputComplete&) {
      // dsPrefix: Destsize bytes are out, the rest of the stream is not wanted.
    }
    // dsExact: a run that ended short (RLE's input ran out first) fails.
    if (bounded && DestsizeRule == dsExact && frame->OutputCount() != Destsize)
      throw EBadChecksum();
    Checksum = compress ? frame->SourceSum() : frame->OutputSum();
    frame->Finish();
    return frame->OutputCount();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

void TPressor::ExpandStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                            uint32_t Checksum, uint8_t Method, const std::string& CompressID,
                            int32_t Lock) const {
  if (Sourcesize < 0 || Destsize < 0) throw EInvalidHeader();
  if (Method != kMethodStored && Lock > 0 && Key == 0) throw EInvalidKey();
  if (Method == kMethodStored) {
    // Stored data are never masked and carry no checksum test; the data are
    // the file, so their size is its size.
    if (Sourcesize != Destsize) throw EBadChecksum();
    if (Sourcesize > 0) dest.CopyFrom(source, Sourcesize);
    return;
  }
  uint32_t sum = 0;
  if (FindMethodCoders(Method)) {
    try {
      CodeStream(dest, source, Sourcesize, Destsize, Method, sum, pmExpand, Lock == kLockMasked);
    } catch (const ELZHBadDecodeTable&) {
      // A wrong key turns locked data into noise, which can look like a bad
      // table, or end early, or run past the entry's size.
      if (Lock > 0) throw EInvalidKey();
      throw;
    } catch (const EBadChecksum&) {
      if (Lock > 0) throw EInvalidKey();
      throw;
    }
  } else if (Method == kMethodCustom && OnExpand) {
    int32_t checksum = 0;
    const int64_t start = dest.Position();
    OnExpand(dest, source, Sourcesize, Destsize, CompressID, checksum);
    if (dest.Position() - start != Destsize) throw EBadChecksum();
    sum = static_cast<uint32_t>(checksum);
  } else {
    // No way to expand these data: only an empty file can be right.
    if (Destsize != 0) throw EUnrecognizedCompressionMethod(std::to_string(Method));
    source.SkipForward(Sourcesize);  // data no method reads
  }
  if (sum == Checksum) return;
  if (Lock > 0) {
    if (sum + static_cast<uint32_t>(Key) == Checksum) return;
    throw EInvalidKey();
  }
  throw EBadChecksum();
}

void TPressor::ExpandStream(Stream& dest, Stream& source, const ExpandOptions& options) const {
  ExpandStream(dest, source, options.packedSize, options.size, options.checksum, options.method,
               options.compressId, options.lock);
}

CodeResult TPressor::CodeStream(Stream& dest, Stream& source, const CodeOptions& options) const {
  CodeResult result;
  result.written =
      CodeStream(dest, source, options.sourceSize, options.destSize, options.method,
                 result.checksum, options.mode, options.keyedInput, options.destsizeRule);
  return result;
}

}  // namespace pressor
