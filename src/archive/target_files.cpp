// The public face of the DOS file layer: two services and the attribute bits.
#include <pressor/archive/target_files.h>

#include "platform/dos_files.h"

namespace pressor {

static_assert(kAttributeReadOnly == dos::faReadOnly && kAttributeHidden == dos::faHidden &&
              kAttributeSystem == dos::faSysFile && kAttributeVolumeId == dos::faVolumeID &&
              kAttributeDirectory == dos::faDirectory && kAttributeArchive == dos::faArchive);

std::string TargetHostPath(std::string_view dosPath) {
  return dos::HostPath(dosPath);
}

bool TargetFileExists(std::string_view dosPath) {
  return dos::FileExists(dosPath);
}

}  // namespace pressor
