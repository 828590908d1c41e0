// Pixel formats: packing colours for the screen and the buffers that hold its pixels.
#include "internal.h"

namespace tilora {

namespace {
// Each PixelBuffer carries its own format, so changing this converts no buffer that already
// exists.
PixelFormat screenFormat = PixelFormat::Xrgb8888;
}

PixelFormat ScreenFormat() {
    return screenFormat;
}
void SetScreenFormat(PixelFormat format) {
    screenFormat = format;
}

int BytesPerPixel(PixelFormat format) {
    return format == PixelFormat::Rgb565 ? 2 : 4;
}

// Components wrap to their low 8 bits instead of clamping: 256 packs as 0 and -1 as 255. In
// Rgb565, (255, 128, 0) shrinks to 31, 32, 0 and packs to 0xFC00.
uint32_t PackFor(PixelFormat format, int red, int green, int blue) {
    const uint32_t r = static_cast<uint32_t>(red) & 0xffu;
    const uint32_t g = static_cast<uint32_t>(green) & 0xffu;
    const uint32_t b = static_cast<uint32_t>(blue) & 0xffu;
    if (format == PixelFormat::Rgb565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
    return (r << 16) | (g << 8) | b;
}

uint32_t UnpackToRgb(PixelFormat format, uint32_t pixel) {
    if (format == PixelFormat::Xrgb8888) return pixel & 0xffffffu;
    // Widen by repeating the top bits, so 565 white reads back as pure white.
    const uint32_t r5 = (pixel >> 11) & 0x1fu;
    const uint32_t g6 = (pixel >> 5) & 0x3fu;
    const uint32_t b5 = pixel & 0x1fu;
    // The bits dropped in packing stay lost: red 128 is stored as 16 and comes back as 132.
    const uint32_t r = (r5 << 3) | (r5 >> 2);
    const uint32_t g = (g6 << 2) | (g6 >> 4);
    const uint32_t b = (b5 << 3) | (b5 >> 2);
    return (r << 16) | (g << 8) | b;
}

void PixelBuffer::Allocate(int w, int h, PixelFormat f) {
    width = w;
    height = h;
    format = f;
    pitch = w * BytesPerPixel(f);
    // Data() prefers a borrowed pointer, so one left from View would hide the new storage.
    borrowed = nullptr;
    // Zero bytes are black in both formats.
    bytes.assign(static_cast<size_t>(pitch) * static_cast<size_t>(h), 0);
}

void PixelBuffer::View(uint8_t* pixels, int w, int h, PixelFormat f, int rowBytes) {
    width = w;
    height = h;
    format = f;
    // Rows elsewhere may be padded, so the pitch is taken as given, not worked out from the width.
    pitch = rowBytes;
    borrowed = pixels;
    bytes.clear();
    // clear() alone would keep the old capacity allocated.
    bytes.shrink_to_fit();
}

uint32_t PixelBuffer::Pixel(int x, int y) const {
    const uint8_t* row = Row(y);
    if (format == PixelFormat::Rgb565) return reinterpret_cast<const uint16_t*>(row)[x];
    return reinterpret_cast<const uint32_t*>(row)[x];
}

void PixelBuffer::SetPixel(int x, int y, uint32_t pixel) {
    uint8_t* row = Row(y);
    if (format == PixelFormat::Rgb565) {
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(pixel);
    } else {
        reinterpret_cast<uint32_t*>(row)[x] = pixel;
    }
}

}  // namespace tilora
