// Where the archive magic next begins in a run of bytes: the search behind
// ScanForArchives, apart from the reading, so that it can be tested on every
// alignment and near miss.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pressor {

// The first place p, from <= p, where all five bytes of magic lie within
// data[0, length); length when there is none.
size_t FindMagic(const uint8_t* data, size_t from, size_t length,
                 const std::array<uint8_t, 5>& magic);

}  // namespace pressor
