// Tga reader (stub).
#include "internal.h"

namespace tilora {
ReadOutcome ReadTga(const uint8_t*, size_t, Picture*) { return {false, "not written yet"}; }
}  // namespace tilora
