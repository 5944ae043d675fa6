// The DOS attribute bits of an entry as letters, the way list prints them
// and the JSON documents repeat them ("attribute_letters").
#pragma once

#include <cstdint>
#include <string>

namespace pressor::cli {

// "rhsda" style attribute letters, "-" where a bit is clear.
std::string FormatAttributes(uint16_t attributes);

}  // namespace pressor::cli
