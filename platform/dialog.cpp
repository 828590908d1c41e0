// Dialog: a modal message box drawn in an SDL window of its own (stub).
#include "internal.h"

int MessageBoxA(WindowHandle, const char*, const char*, unsigned) { return 0; }
