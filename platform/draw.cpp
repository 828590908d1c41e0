// Drawing: colours, images and rectangles on the draw target (stub).
#include "internal.h"

PackedColor PackColor(int r, int g, int b) { return tilora::PackFor(tilora::ScreenFormat(), r, g, b); }
int DrawGraphAt(int, int, GraphHandle, int) { return -1; }
int DrawRectangle(int, int, int, int, PackedColor, int) { return 0; }
