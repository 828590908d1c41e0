// The entry point: start-up question, platform settings, main loop and shutdown (stub).
#include "tilora.h"

int WinMain(InstanceHandle, InstanceHandle, char*, int) { return -1; }
