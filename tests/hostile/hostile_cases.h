// The recipes of the hostile-archive corpus in this folder. Each case is a
// small archive built field by field: damaged headers, names that try to
// leave the target, LH5 streams with bad code tables written bit by bit, and
// bombs. fuzz/make_corpus writes them here as <name>.kwb; the hostile tests
// read the committed files, check that they still match these recipes, and
// hold the outcome each one must give.
//
// No case uses an encoder, so the files stay the same when an encoder's
// choices change.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <pressor/archive/format.h>
#include <pressor/archive/pressor.h>

namespace pressor::hostile {

using Bytes = std::vector<uint8_t>;

struct HostileArchive {
  std::string name;  // file name without ".kwb"
  Bytes bytes;
};

// Writes bits most significant first, as the LH5 decoder reads them; the
// last byte is padded with zero bits.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  // An LH5 small length field: 0..6 in three bits, 7 and more as length - 4
  // one-bits and a zero-bit.
  void SmallLength(int length) {
    if (length < 7) return Put(static_cast<uint32_t>(length), 3);
    for (int i = 0; i < length - 4; ++i) Put(1, 1);
    Put(0, 1);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int count_ = 0;
};

inline uint32_t Sum(const Bytes& bytes) {
  uint32_t sum = 0;
  for (uint8_t b : bytes) sum += b;
  return sum;
}

// An archive from raw entries: header fields exactly as given.
class RawArchive {
 public:
  explicit RawArchive(std::string compressId = "LH5") : compressId_(std::move(compressId)) {}

  RawArchive& Entry(const EntryHeader& header, const std::string& name, const Bytes& data) {
    auto h = EncodeEntryHeader(header);
    body_.insert(body_.end(), h.begin(), h.end());
    body_.insert(body_.end(), name.begin(), name.end());
    body_.insert(body_.end(), data.begin(), data.end());
    total_ += header.ExpandedSize;
    return *this;
  }
  // A stored entry whose header agrees with its data.
  RawArchive& Stored(const std::string& name, const Bytes& data) {
    EntryHeader h;
    h.NameLength = static_cast<int16_t>(name.size());
    h.FileTime = 0x24C90000;
    h.Attributes = 0x20;
    h.ExpandedSize = h.CompressedSize = static_cast<int32_t>(data.size());
    h.Checksum = Sum(data);
    return Entry(h, name, data);
  }
  RawArchive& Append(const Bytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // TotalSize defaults to the sum of the entries' ExpandedSize.
  Bytes Build(std::optional<int32_t> totalSize = std::nullopt,
              uint8_t archiveType = caMulti) const {
    TPressor c;
    ArchiveHeader header;
    c.InitArchiveHeader(header, compressId_, archiveType,
                        totalSize ? *totalSize : static_cast<int32_t>(total_));
    auto h = EncodeArchiveHeader(header);
    Bytes out(h.begin(), h.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
  }

 private:
  std::string compressId_;
  Bytes body_;
  int64_t total_ = 0;
};

inline EntryHeader Header(const std::string& name, uint8_t method, int32_t expandedSize,
                          int32_t compressedSize, uint32_t checksum = 0, int32_t lock = 0) {
  EntryHeader h;
  h.NameLength = static_cast<int16_t>(name.size());
  h.FileTime = 0x24C90000;
  h.Attributes = 0x20;
  h.ExpandedSize = expandedSize;
  h.CompressedSize = compressedSize;
  h.Method = method;
  h.Checksum = checksum;
  h.Lock = lock;
  return h;
}

inline Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// LH5 block beginnings. Every stream starts with a block size of 1.

// Block size 1, then the length-code table in single-symbol form: every
// length code is `code`.
inline void SingleLengthCode(BitWriter& w, int code) {
  w.Put(1, 16);
  w.Put(0, 5);
  w.Put(static_cast<uint32_t>(code), 5);
}

// Length-code table with the given code lengths (three or more).
inline void LengthCodes(BitWriter& w, const std::vector<int>& lengths) {
  w.Put(1, 16);
  w.Put(static_cast<uint32_t>(lengths.size()), 5);
  for (size_t i = 0; i < lengths.size(); ++i) {
    w.SmallLength(lengths[i]);
    if (i == 2) w.Put(0, 2);  // no skipped length codes
  }
}

inline Bytes Lh5LengthAbove16() {
  BitWriter w;
  LengthCodes(w, {17, 1, 1});
  return w.bytes();
}
inline Bytes Lh5SmallCodeIncomplete() {
  BitWriter w;
  LengthCodes(w, {1, 0, 0});
  return w.bytes();
}
inline Bytes Lh5SmallCodeOversubscribed() {
  BitWriter w;
  LengthCodes(w, {1, 1, 1});
  return w.bytes();
}
inline Bytes Lh5SmallCodeAllZero() {
  BitWriter w;
  LengthCodes(w, {0, 0, 0});
  return w.bytes();
}
inline Bytes Lh5SingleLengthCodeOutside() {
  BitWriter w;
  SingleLengthCode(w, 19);
  return w.bytes();
}
inline Bytes Lh5SingleSymbolOutside() {
  BitWriter w;
  SingleLengthCode(w, 0);
  w.Put(0, 9);
  w.Put(510, 9);
  return w.bytes();
}
inline Bytes Lh5SinglePositionOutside() {
  BitWriter w;
  SingleLengthCode(w, 0);
  w.Put(0, 9);
  w.Put('A', 9);
  w.Put(0, 4);
  w.Put(14, 4);
  return w.bytes();
}
// 511 symbol lengths asked for; the first item is a zero run of 531.
inline Bytes Lh5ZeroRunOverflow() {
  BitWriter w;
  SingleLengthCode(w, 2);
  w.Put(511, 9);
  w.Put(511, 9);
  return w.bytes();
}
// One symbol of length 1: half the code space is missing.
inline Bytes Lh5SymbolCodeIncomplete() {
  BitWriter w;
  SingleLengthCode(w, 3);
  w.Put(1, 9);
  return w.bytes();
}
// Symbols 0 and 1 of length 1, then 'A' of length 1 as well: overfull.
inline Bytes Lh5SymbolCodeOversubscribed() {
  BitWriter w;
  SingleLengthCode(w, 3);
  w.Put(3, 9);
  return w.bytes();
}

// A valid LH5 block of `count` copies of one literal, in single-symbol form
// throughout: the codes take no bits at all.
inline Bytes Lh5Literals(int count, int literal) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(count), 16);
  w.Put(0, 5);
  w.Put(0, 5);
  w.Put(0, 9);
  w.Put(static_cast<uint32_t>(literal), 9);
  w.Put(0, 4);
  w.Put(0, 4);
  return w.bytes();
}

// The path matrix: a stored entry under each name.
struct PathCase {
  const char* file;
  std::string name;
};

inline std::vector<PathCase> PathCases() {
  return {
      {"path_dotdot", "..\\x"},
      {"path_dotdot_slash", "../x"},
      {"path_inner_dotdot", "a\\..\\..\\x"},
      {"path_root", "\\x"},
      {"path_unc", "\\\\srv\\share\\x"},
      {"path_drive_relative", "C:x"},
      {"path_drive_dotdot", "C:..\\x"},
      {"path_drive_root", "C:\\x"},
      {"path_double_slash", "//x"},
      {"path_nul", std::string("a\0b", 3)},
      {"path_device_con", "CON"},
      {"path_device_nul_txt", "NUL.TXT"},
      {"path_trailing_dot", "a."},
      {"path_trailing_space", "a "},
      {"path_folder_trailing_dot", "d.\\x"},
      {"path_255_chars", std::string(255, 'n')},
      {"path_empty", ""},
      {"path_dot", "."},
      {"path_dot_component", "a\\.\\x"},
      {"path_empty_component", "a\\\\x"},
      {"path_trailing_separator", "a\\"},
      {"path_through_link", "link\\x"},
      {"path_through_link_other_case", "LINK\\x"},
      {"path_onto_link", "link"},
      // ':' after the first two characters is part of a name, not a drive.
      {"path_colon_inside", "ab:c"},
      {"path_colon_in_folder", "a\\b:c\\d"},
      // Harmless as stored bytes; "../../escaped.txt" in IBM037, and in UTF-7.
      {"path_ibm037_dotdot",
       "\x4B\x4B\x61\x4B\x4B\x61\x85\xA2\x83\x81\x97\x85\x84\x4B\xA3\xA7\xA3"},
      {"path_utf7_dotdot", "+AC4ALgAvAC4ALgAv-escaped.txt"},
  };
}

inline std::vector<HostileArchive> HostileArchives() {
  std::vector<HostileArchive> out;
  auto add = [&](std::string name, Bytes bytes) {
    out.push_back({std::move(name), std::move(bytes)});
  };
  const Bytes data = Text("data\n");

  for (const PathCase& p : PathCases()) add(p.file, RawArchive().Stored(p.name, data).Build());

  // Archive headers.
  {
    Bytes b = RawArchive().Stored("a.txt", data).Build();
    b[4] = 0x1B;
    add("header_bad_magic", b);
  }
  add("header_archive_type_2", RawArchive().Stored("a.txt", data).Build(std::nullopt, 2));
  add("header_unknown_method", RawArchive("lzh").Stored("a.txt", data).Build());
  add("header_total_negative",
      RawArchive().Stored("a.txt", data).Build(std::numeric_limits<int32_t>::min()));
  {
    Bytes b = RawArchive().Stored("a.txt", data).Build();
    b.resize(kArchiveHeaderSize + 10);  // the entry header ends early
    add("header_entry_truncated", b);
  }

  // Entry headers.
  {
    // NameLength -1 in front of a five-byte name.
    EntryHeader h = Header("", kMethodStored, 5, 5);
    h.NameLength = -1;
    add("entry_name_length_negative", RawArchive().Entry(h, "a.txt", data).Build());
  }
  {
    const std::string name(256, 'n');  // one more than a name may hold
    EntryHeader h = Header("", kMethodStored, 5, 5, Sum(data));
    h.NameLength = 256;
    add("entry_name_length_256", RawArchive().Entry(h, name, data).Build());
  }
  {
    EntryHeader h = Header("", kMethodStored, 5, 5);
    h.NameLength = 200;  // the file ends inside the name
    add("entry_name_past_end", RawArchive().Entry(h, "short", {}).Build());
  }
  add("entry_stored_past_end",
      RawArchive().Entry(Header("a.txt", kMethodStored, 1000, 1000), "a.txt", data).Build());
  add("entry_stored_negative_size",
      RawArchive().Entry(Header("a.txt", kMethodStored, 5, -5), "a.txt", data).Build(5));
  // Ten 'A's where a thousand were promised, and a coded size far beyond the
  // file: the decoder pads with zero bits, the sum tells.
  add("entry_coded_past_end", RawArchive()
                                  .Entry(Header("a.txt", kMethodLh5, 1000, 0x7FFFFFFF, 'A' * 1000),
                                         "a.txt", Lh5Literals(10, 'A'))
                                  .Build());
  add("entry_expanded_negative",
      RawArchive().Entry(Header("a.txt", kMethodLh5, -5, 4, 1), "a.txt", Bytes(4, 0)).Build(1));
  add("entry_method_unknown",
      RawArchive().Entry(Header("a.txt", 7, 5, 5, Sum(data)), "a.txt", data).Build());
  add("entry_method_255_claims_1000",
      RawArchive().Entry(Header("a.txt", 255, 1000, 5, 0), "a.txt", data).Build());
  // Nothing to expand and nothing claimed: an empty file, and the next entry.
  add("entry_method_unknown_empty",
      RawArchive().Entry(Header("a.txt", 7, 0, 5, 0), "a.txt", data).Stored("b.txt", data).Build());
  add("entry_stored_sizes_disagree",
      RawArchive().Entry(Header("a.txt", kMethodStored, 10, 5, Sum(data)), "a.txt", data).Build());
  {
    // A flipped bit in ExpandedSize: ten literals claim 2^30 + 10 bytes,
    // and the next entry would be lost behind the running total.
    const Bytes stream = Lh5Literals(10, 'A');
    add("entry_lh5_expanded_bit_flipped",
        RawArchive()
            .Entry(Header("a.txt", kMethodLh5, (1 << 30) + 10, static_cast<int32_t>(stream.size()),
                          'A' * 10),
                   "a.txt", stream)
            .Stored("b.txt", data)
            .Build(10 + 5));
  }
  {
    // A stored entry of size -10 after each LH5 one sets the running total
    // back, so that TotalSize 11 is never reached.
    const Bytes stream = Lh5Literals(10, 'A');
    const auto coded = static_cast<int32_t>(stream.size());
    add("entry_stored_negative_resets_total",
        RawArchive()
            .Entry(Header("a.txt", kMethodLh5, 10, coded, 'A' * 10), "a.txt", stream)
            .Entry(Header("reset", kMethodStored, -10, 0), "reset", {})
            .Entry(Header("b.txt", kMethodLh5, 10, coded, 'A' * 10), "b.txt", stream)
            .Build(11));
  }
  {
    // 'A' and then 100 runs of 254 more: 25,401 bytes where 10 are claimed.
    Bytes runs = {'A'};
    for (int i = 0; i < 100; ++i) runs.insert(runs.end(), {0x94, 0xFF});
    add("entry_rle_claims_less",
        RawArchive()
            .Entry(Header("a.txt", kMethodRle, 10, static_cast<int32_t>(runs.size()), 'A' * 25401),
                   "a.txt", runs)
            .Build());
  }
  // Bytes after a complete archive: 25 of them would be an entry header
  // with NameLength -1.
  add("trailing_junk_25", RawArchive().Stored("a.txt", data).Append(Bytes(25, 0xFF)).Build());
  add("trailing_junk_7", RawArchive().Stored("a.txt", data).Append(Bytes(7, 0xFF)).Build());
  add("entry_custom_without_handler",
      RawArchive().Entry(Header("a.txt", kMethodCustom, 5, 5, Sum(data)), "a.txt", data).Build());
  add("entry_locked_without_key",
      RawArchive()
          .Entry(Header("a.txt", kMethodRle, 5, 5, Sum(data), kLockMasked), "a.txt", data)
          .Build());
  add("entry_bad_checksum",
      RawArchive().Entry(Header("a.txt", kMethodRle, 5, 5, Sum(data) + 1), "a.txt", data).Build());

  // LH5 code tables.
  const struct {
    const char* name;
    Bytes stream;
  } tables[] = {
      {"lh5_length_above_16", Lh5LengthAbove16()},
      {"lh5_small_code_incomplete", Lh5SmallCodeIncomplete()},
      {"lh5_small_code_oversubscribed", Lh5SmallCodeOversubscribed()},
      {"lh5_small_code_all_zero", Lh5SmallCodeAllZero()},
      {"lh5_single_length_code_outside", Lh5SingleLengthCodeOutside()},
      {"lh5_single_symbol_outside", Lh5SingleSymbolOutside()},
      {"lh5_single_position_outside", Lh5SinglePositionOutside()},
      {"lh5_zero_run_overflow", Lh5ZeroRunOverflow()},
      {"lh5_symbol_code_incomplete", Lh5SymbolCodeIncomplete()},
      {"lh5_symbol_code_oversubscribed", Lh5SymbolCodeOversubscribed()},
  };
  for (const auto& t : tables) {
    const auto size = static_cast<int32_t>(t.stream.size());
    add(t.name,
        RawArchive().Entry(Header("a.txt", kMethodLh5, 100, size, 1), "a.txt", t.stream).Build());
  }
  // A bad table in a locked entry (locked, data not masked) means a wrong key.
  {
    const Bytes stream = Lh5SmallCodeOversubscribed();
    add("lh5_bad_table_locked",
        RawArchive()
            .Entry(Header("a.txt", kMethodLh5, 100, static_cast<int32_t>(stream.size()), 1, 1),
                   "a.txt", stream)
            .Build());
  }

  // Bombs: 2 GiB claimed over ten bytes of data.
  const Bytes ten(10, 0);
  for (const auto& [name, method] :
       {std::pair{"bomb_rle", kMethodRle}, std::pair{"bomb_lzh", kMethodLzh},
        std::pair{"bomb_lh5", kMethodLh5}, std::pair{"bomb_stored", kMethodStored}}) {
    add(name,
        RawArchive().Entry(Header("bomb.bin", method, 0x7FFFFFFF, 10, 0), "bomb.bin", ten).Build());
  }
  return out;
}

}  // namespace pressor::hostile
