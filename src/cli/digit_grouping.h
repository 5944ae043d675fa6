// Numbers for people: sizes, offsets and counts in messages and tables are
// printed with their digits grouped by three, so that large ones read at
// a glance.
#pragma once

#include <cstdint>
#include <string>

namespace pressor::cli {

// 1234567 -> "1,234,567".
std::string GroupDigits(int64_t n);

}  // namespace pressor::cli
