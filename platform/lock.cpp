// Instance lock: one running copy per user and caption (stub).
#include "internal.h"

namespace tilora {
bool AcquireInstanceLock(const std::string&) { return true; }
void ReleaseInstanceLock() {}
}  // namespace tilora
