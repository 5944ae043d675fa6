// The archive magic as the library's own code compares and writes it, put
// together at run time: a program built with the library (a launcher stub
// above all) then carries no copy of the magic's five bytes in a row, which
// a scan of the program, or of a disk image holding it, would take for an
// archive header of its own. kArchiveMagic (format.h) stays the public
// constant.
#pragma once

#include <array>
#include <cstdint>

namespace pressor {

std::array<uint8_t, 5> ArchiveMagic();

}  // namespace pressor
