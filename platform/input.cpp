// Input: pointer, buttons and keys as the handled events leave them (stub).
#include "internal.h"

int GetPointerPosition(int* x, int* y) { *x = 0; *y = 0; return 0; }
int GetPointerButtons() { return 0; }
int IsKeyDown(int) { return 0; }
