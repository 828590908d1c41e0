// Test support for the screen, input, dialog and images (stub).
#include "platform_testing.h"
#include "internal.h"

