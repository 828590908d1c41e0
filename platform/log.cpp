// Log file: "Log.txt" written at start-up when the log is on (stub).
#include "internal.h"

namespace tilora {
void StartLogFile(bool) {}
}  // namespace tilora
