// The fault point of a product build: nothing happens there. Kept alone in
// its file so that a test program's own definition takes its place.
#include "platform/target_fault_point.h"

namespace pressor {

void TargetFaultPoint(TargetStep, int, const std::string&) {}

}  // namespace pressor
