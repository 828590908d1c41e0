// Text: the default 16-pixel font from fontconfig, drawn by FreeType without smoothing (stub).
#include "internal.h"

namespace tilora {
std::u32string DecodeShiftJis(const char*) { return {}; }
bool RenderText(PixelBuffer&, int, int, const std::u32string&, uint32_t) { return false; }
int MeasureText(const std::u32string&) { return 0; }
}  // namespace tilora

int DrawTextAt(int, int, const char*, PackedColor, PackedColor) { return -1; }
int DrawTextFormat(int, int, PackedColor, const char*, ...) { return -1; }
