// The magic from its bytes one at a time, the last through a volatile so
// that the compiler cannot fold the five into one stored constant.
#include "archive/archive_magic.h"

#include <pressor/archive/format.h>

namespace pressor {

std::array<uint8_t, 5> ArchiveMagic() {
  static_assert(kArchiveMagic.size() == 5);
  constexpr uint8_t k0 = kArchiveMagic[0], k1 = kArchiveMagic[1], k2 = kArchiveMagic[2],
                    k3 = kArchiveMagic[3], k4 = kArchiveMagic[4];
  volatile uint8_t last = k4;
  return {k0, k1, k2, k3, last};
}

}  // namespace pressor
