/*
 * Builds LHA archives in memory and takes them apart again. The writer appends each header with
 * placeholder bytes, patches in the sizes and checks once the header is complete, then appends the
 * packed data unchanged. The reader goes from member to member by the sizes in each header and
 * stops at a zero byte or at the end of the input. It returns the stored CRC with the member and
 * leaves decoding and comparing to the caller.
 */
#include "support/lha_container.h"

#include <stdexcept>

namespace pressor::test {

namespace {

constexpr uint32_t kFixedUnixTime = 946684800;  // 2000-01-01
constexpr uint32_t kFixedDosTime = 0x28210000;  // 2000-01-01 00:00:00

// Low byte first, and bits above the sixteenth are dropped: 0x12345 is stored as 45 23.
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get16(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("LHA header cut short");
  return static_cast<uint32_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) throw std::runtime_error("LHA header cut short");
  return Get16(b, at) | (Get16(b, at + 2) << 16);
}

void PutMethod(Bytes& b, const std::string& method) {
  if (method.size() != 5) throw std::invalid_argument("method must have five characters");
  b.insert(b.end(), method.begin(), method.end());
}

// Level 0 and 1 headers carry an 8-bit sum of the header bytes after the first two.
uint8_t HeaderSum(const Bytes& b, size_t from, size_t to) {
  // The eight-bit sum wraps: bytes F0 and 20 give 10.
  uint8_t sum = 0;
  for (size_t i = from; i < to; ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return sum;
}

}  // namespace

// Bit by bit, lowest bit first, so each byte goes into the low end and the register shifts right.
// The single byte 01 becomes A001 after one step and C0C1 after all eight; empty data gives 0.
uint16_t LhaCrc16(const Bytes& data) {
  uint16_t crc = 0;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int i = 0; i < 8; ++i)
      crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

Bytes WriteLhaArchive(const std::vector<LhaMember>& members, int level) {
  Bytes out;
  for (const auto& m : members) {
    // An offset, not an iterator, because the appends below may reallocate out before the header
    // is patched.
    const size_t start = out.size();
    const auto packedSize = static_cast<uint32_t>(m.packed.size());
    if (level == 0 || level == 1) {
      out.push_back(0);  // header size, set below
      out.push_back(0);  // header sum, set below
      PutMethod(out, m.method);
      Put32(out, packedSize);  // level 1: skip size, equal with no extended headers
      Put32(out, m.originalSize);
      Put32(out, kFixedDosTime);
      out.push_back(0x20);  // level 0: attribute (archive); level 1: reserved
      out.push_back(static_cast<uint8_t>(level));
      out.push_back(static_cast<uint8_t>(m.name.size()));
      out.insert(out.end(), m.name.begin(), m.name.end());
      Put16(out, m.crc);
      if (level == 1) {
        out.push_back('U');
        Put16(out, 0);  // no extended headers
      }
      // The size byte leaves out itself and the sum. At level 1 it is 25 plus the name length, so
      // "data.bin" gives 33 and a name may have at most 230 bytes; at level 0 it is 22 plus the
      // name, at most 233.
      out[start] = static_cast<uint8_t>(out.size() - start - 2);
      // Summed only after the last header field is in place; the size byte set just before lies
      // outside the range.
      out[start + 1] = HeaderSum(out, start + 2, out.size());
    } else if (level == 2) {
      Put16(out, 0);  // total header size, set below
      PutMethod(out, m.method);
      Put32(out, packedSize);
      Put32(out, m.originalSize);
      Put32(out, kFixedUnixTime);
      out.push_back(0x20);
      out.push_back(2);
      Put16(out, m.crc);
      out.push_back('U');
      // Extended headers: each is its size (counting the type, the data and
      // the next size), the type, the data.
      Put16(out, 5);
      // The 5 just written counts this type byte, the two CRC bytes and the two-byte size of the
      // header after it.
      out.push_back(0x00);  // common header: header CRC
      const size_t crcAt = out.size();
      // Stays zero while the header CRC is computed, since that CRC also runs over its own field.
      Put16(out, 0);
      Put16(out, static_cast<uint32_t>(3 + m.name.size()));
      out.push_back(0x01);  // file name
      out.insert(out.end(), m.name.begin(), m.name.end());
      Put16(out, 0);  // end of extended headers
      // Unlike levels 0 and 1, this size counts its own two bytes: 34 plus the name length, 42 for
      // "data.bin".
      const auto size = static_cast<uint32_t>(out.size() - start);
      out[start] = static_cast<uint8_t>(size);
      out[start + 1] = static_cast<uint8_t>(size >> 8);
      // Runs after the size is patched, because the size bytes are covered, and before the packed
      // data is appended, so that the range to the end of out is just this header.
      const uint16_t headerCrc =
          LhaCrc16(Bytes(out.begin() + static_cast<ptrdiff_t>(start), out.end()));
      out[crcAt] = static_cast<uint8_t>(headerCrc);
      out[crcAt + 1] = static_cast<uint8_t>(headerCrc >> 8);
    } else {
      // The level is tested per member, so an empty list gives only the end byte, whatever the
      // level.
      throw std::invalid_argument("LHA header level must be 0, 1 or 2");
    }
    out.insert(out.end(), m.packed.begin(), m.packed.end());
  }
  out.push_back(0);  // end of archive
  return out;
}

Bytes WrapLh5(const Bytes& packed, const Bytes& plain, int level, const std::string& name) {
  LhaMember m;
  m.name = name;
  m.packed = packed;
  m.originalSize = static_cast<uint32_t>(plain.size());
  // Taken over the unpacked bytes, not the stream. The member's own level field stays 0, as the
  // writer goes by its argument.
  m.crc = LhaCrc16(plain);
  return WriteLhaArchive({m}, level);
}

std::vector<LhaMember> ReadLhaArchive(const Bytes& a) {
  std::vector<LhaMember> members;
  size_t at = 0;
  while (at < a.size() && a[at] != 0) {
    // The fixed fields read below reach up to offset 21, the name length at levels 0 and 1.
    if (at + 22 > a.size()) throw std::runtime_error("LHA header cut short");
    LhaMember m;
    m.level = a[at + 20];
    m.method.assign(a.begin() + static_cast<ptrdiff_t>(at + 2),
                    a.begin() + static_cast<ptrdiff_t>(at + 7));
    uint32_t packedSize = Get32(a, at + 7);
    m.originalSize = Get32(a, at + 11);
    size_t dataAt = 0;
    if (m.level == 0 || m.level == 1) {
      const size_t headerEnd = at + 2 + a[at];
      const size_t nameLen = a[at + 21];
      // The 2 is the CRC behind the name: both must lie within the header, and the header within
      // the input.
      if (at + 22 + nameLen + 2 > headerEnd || headerEnd > a.size())
        throw std::runtime_error("bad LHA header size");
      m.name.assign(a.begin() + static_cast<ptrdiff_t>(at + 22),
                    a.begin() + static_cast<ptrdiff_t>(at + 22 + nameLen));
      m.crc = static_cast<uint16_t>(Get16(a, at + 22 + nameLen));
      dataAt = headerEnd;
      if (m.level == 1) {
        // Extended headers follow the basic header; the skip size covers them too.
        size_t next = Get16(a, headerEnd - 2);
        // Here dataAt is at the type byte of the current extended header and next is its size,
        // whose last two bytes hold the size of the following one. A name "abc" has size 6: type,
        // three letters, two size bytes.
        while (next != 0) {
          // Less than 3 could not hold a type and a next size; more than packedSize would make the
          // subtraction below wrap.
          if (dataAt + next > a.size() || next < 3 || next > packedSize)
            throw std::runtime_error("bad LHA extended header");
          if (a[dataAt] == 0x01)
            m.name.assign(a.begin() + static_cast<ptrdiff_t>(dataAt + 1),
                          a.begin() + static_cast<ptrdiff_t>(dataAt + next - 2));
          // What remains is the packed data alone: a skip size of 40 with one extended header of
          // 11 leaves 29.
          packedSize -= static_cast<uint32_t>(next);
          const size_t size = next;
          next = Get16(a, dataAt + size - 2);
          dataAt += size;
        }
      }
    } else if (m.level == 2) {
      const size_t headerSize = Get16(a, at);
      m.crc = static_cast<uint16_t>(Get16(a, at + 21));
      // The first extended size follows 24 fixed bytes; from here ext moves as dataAt does at
      // level 1.
      size_t ext = at + 24;
      size_t next = Get16(a, ext);
      ext += 2;
      while (next != 0) {
        if (next < 3 || ext + next > at + headerSize)
          throw std::runtime_error("bad LHA extended header");
        if (a[ext] == 0x01)
          m.name.assign(a.begin() + static_cast<ptrdiff_t>(ext + 1),
                        a.begin() + static_cast<ptrdiff_t>(ext + next - 2));
        const size_t size = next;
        next = Get16(a, ext + size - 2);
        ext += size;
      }
      // Taken from the header size, not from ext, so padding after the last extended header is
      // skipped.
      dataAt = at + headerSize;
    } else {
      throw std::runtime_error("unsupported LHA header level " + std::to_string(m.level));
    }
    if (dataAt + packedSize > a.size()) throw std::runtime_error("LHA member data cut short");
    m.packed.assign(a.begin() + static_cast<ptrdiff_t>(dataAt),
                    a.begin() + static_cast<ptrdiff_t>(dataAt + packedSize));
    members.push_back(std::move(m));
    at = dataAt + packedSize;
  }
  return members;
}

}  // namespace pressor::test
