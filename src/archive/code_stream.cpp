// Per-entry expansion (lock, method, checksum) and the dispatch of one coding
// run to a method.
#include <memory>
#include <new>

#include "archive/exceptions.h"
#include "archive/pressor.h"
#include "frame/coding_frame.h"
#include "methods/lh5/lh5.h"
#include "methods/rle_lzh/lzh.h"
#include "methods/rle_lzh/rle.h"
#include "platform/stream.h"

namespace pressor {

int32_t TPressor::CodeStream(Stream& dest, Stream& source, int32_t Sourcesize, int32_t Destsize,
                             uint8_t Method, uint32_t& Checksum, TCProcessMode Mode,
                             bool KeyedInput) const {
  try {
    auto frame = std::make_unique<CodingFrame>(dest, source, Sourcesize, Mode, Key, KeyedInput,
                                               OnShowProgress);
    const bool compress = Mode == pmCompress;
    switch (Method) {
      case kMethodRle:
        compress ? RleEncode(*frame) : RleDecode(*frame);
        break;
      case kMethodLzh:
        compress ? LzhEncode(*frame) : LzhDecode(*frame, Destsize);
        break;
      case kMethodLh5:
        compress ? Lh5Encode(*frame) : Lh5Decode(*frame, Destsize);
        break;
      default:
        break;
    }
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
  if (Method != kMethodStored && Lock > 0 && Key == 0) throw EInvalidKey();
  uint32_t sum = 0;
  switch (Method) {
    case kMethodStored:
      // Stored data are never masked and carry no checksum test.
      if (Sourcesize > 0) dest.CopyFrom(source, Sourcesize);
      return;
    case kMethodRle:
    case kMethodLzh:
    case kMethodLh5:
      try {
        CodeStream(dest, source, Sourcesize, Destsize, Method, sum, pmExpand, Lock == kLockMasked);
      } catch (const ELZHBadDecodeTable&) {
        // A wrong key turns locked data into noise, which can look like a bad table.
        if (Lock > 0) throw EInvalidKey();
        throw;
      }
      break;
    case kMethodCustom:
      if (OnExpand) {
        int32_t checksum = 0;
        OnExpand(dest, source, Sourcesize, Destsize, CompressID, checksum);
        sum = static_cast<uint32_t>(checksum);
      } else {
        source.SkipForward(Sourcesize);  // data no method reads
      }
      break;
    default:
      source.SkipForward(Sourcesize);  // data no method reads
      break;
  }
  if (sum == Checksum) return;
  if (Lock > 0) {
    if (sum + static_cast<uint32_t>(Key) == Checksum) return;
    throw EInvalidKey();
  }
  throw EBadChecksum();
}

}  // namespace pressor
