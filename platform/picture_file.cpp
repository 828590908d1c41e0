// Picture files: reading a file whole and handing it to the readers in order (stub).
#include "internal.h"

namespace tilora {
ReadOutcome ReadPicture(const uint8_t*, size_t, Picture*) { return {false, "stub"}; }
bool ReadPictureFile(const std::string&, Picture*) { return false; }
}  // namespace tilora
