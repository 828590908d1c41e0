// Little-endian fields, colour masks and size limits shared by the BMP, TGA and DDS readers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace tilora::raw {

inline uint32_t Le16(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8;
}
inline uint32_t Le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// A pixel of 1 to 4 bytes.
inline uint32_t LeBytes(const uint8_t* p, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// One channel of a packed pixel: where its bits lie and how they widen to 0-255.
class ChannelMask {
   public:
    ChannelMask() = default;
    explicit ChannelMask(uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), bits_(std::popcount(mask)) {}

    bool Empty() const { return mask_ == 0; }
    // A mask must be one run of bits inside the pixel, so the shift below means something.
    bool FitsIn(int bitsPerPixel) const {
        if (mask_ == 0) return true;
        uint64_t run = uint64_t{mask_} >> shift_;
        bool oneRun = (run & (run + 1)) == 0;
        return oneRun && shift_ + bits_ <= bitsPerPixel;
    }
    uint8_t Extract(uint32_t pixel) const {
        if (bits_ == 0) return 0;
        uint32_t value = (pixel & mask_) >> shift_;
        if (bits_ >= 8) return static_cast<uint8_t>(value >> (bits_ - 8));
        uint32_t top = (1u << bits_) - 1;
        return static_cast<uint8_t>((value * 255 + top / 2) / top);
    }

   private:
    uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
};

// Where red, green, blue and alpha sit in a pixel; without an alpha mask the pixel is opaque.
struct PixelMasks {
    ChannelMask red, green, blue, alpha;

    PixelMasks() = default;
    PixelMasks(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
        : red(r), green(g), blue(b), alpha(a) {}

    bool UsableFor(int bitsPerPixel) const {
        bool anyColour = !red.Empty() || !green.Empty() || !blue.Empty();
        return anyColour && red.FitsIn(bitsPerPixel) && green.FitsIn(bitsPerPixel) &&
               blue.FitsIn(bitsPerPixel) && alpha.FitsIn(bitsPerPixel);
    }
    uint32_t ToArgb(uint32_t pixel) const {
        uint32_t a = alpha.Empty() ? 255 : alpha.Extract(pixel);
        return a << 24 | uint32_t{red.Extract(pixel)} << 16 | uint32_t{green.Extract(pixel)} << 8 |
               blue.Extract(pixel);
    }
};

inline uint32_t OpaqueArgb(uint32_t red, uint32_t green, uint32_t blue) {
    return 0xff000000u | red << 16 | green << 8 | blue;
}

// Sizes as the file states them, before anything is allocated for them.
inline bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
           width * height <= kMaxPicturePixels;
}

// Only for sizes that passed PictureSizeAllowed.
inline void SizePicture(Picture* picture, int width, int height) {
    picture->width = width;
    picture->height = height;
    picture->argb.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

// Whether [offset, offset + length) lies inside a file of size bytes, without overflow.
inline bool FitsInFile(uint64_t offset, uint64_t length, size_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace tilora::raw
