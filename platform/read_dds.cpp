// DDS reader: the top level of a 2D texture, packed RGB(A) or DXT1/DXT3/DXT5 blocks.
#include <cstring>
#include <utility>

#include "raw_reading.h"

namespace tilora {
namespace {

using raw::Le16;
using raw::Le32;

// Decode takes a file through its checks in order: header size, texture shape, picture size, pixel
// format, then whether the top level's bytes are all there. ReadFormat settles the encoding and
// moves the pixel offset past a DX10 header if there is one, and TopLevelBytes turns the encoding
// into a byte count. Only then is the picture sized and filled, by DecodePacked for plain pixels
// or DecodeBlocks for 4x4 blocks. Both trust that byte count and check no bounds on the input, and
// whatever follows the top level is left unread.
constexpr size_t kMagicSize = 4;
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr size_t kDx10HeaderSize = 20;

// Header fields, counted from the start of the file.
constexpr size_t kHeaderSizeField = 4;
constexpr size_t kFlagsField = 8;
constexpr size_t kHeightField = 12;
constexpr size_t kWidthField = 16;
constexpr size_t kDepthField = 24;
constexpr size_t kPixelFormatField = 76;  // size, flags, four-cc, bits, four masks
constexpr size_t kCaps2Field = 112;

constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kFormatAlphaPixels = 0x1;
constexpr uint32_t kFormatFourCc = 0x4;
constexpr uint32_t kFormatRgb = 0x40;

// The DX10 header's dimension and flag for 2D textures and cube maps.
constexpr uint32_t kDimensionTexture2d = 3;
constexpr uint32_t kMiscTextureCube = 0x4;

// Dxt1 blocks take 8 bytes, all colour. The other two take 16, with 8 bytes of alpha before the
// colour.
enum class Encoding { Packed, Dxt1, Dxt3, Dxt5 };

// Packed is the default, so the packed readers set only bits and masks. For block encodings those
// two stay unset and unused.
struct Format {
    Encoding encoding = Encoding::Packed;
    int bits = 0;  // packed pixels only
    raw::PixelMasks masks;
};

bool FourCcIs(const uint8_t* field, const char* code) {
    return std::memcmp(field, code, 4) == 0;
}

const char* ReadPackedFormat(const uint8_t* pf, Format* format) {
    uint32_t flags = Le32(pf + 4);
    format->bits = int(Le32(pf + 12));
    if (format->bits != 16 && format->bits != 24 && format->bits != 32)
        return "DDS pixel depth is not supported";
    // Without the flag the stored alpha mask is not used, and ToArgb makes every pixel opaque.
    uint32_t alpha = flags & kFormatAlphaPixels ? Le32(pf + 28) : 0;
    format->masks = raw::PixelMasks(Le32(pf + 16), Le32(pf + 20), Le32(pf + 24), alpha);
    if (!format->masks.UsableFor(format->bits)) return "DDS colour masks are not usable";
    return nullptr;
}

const char* ReadDx10Format(const uint8_t* dx10, Format* format) {
    if (Le32(dx10 + 4) != kDimensionTexture2d) return "DDS texture is not two-dimensional";
    if (Le32(dx10 + 8) & kMiscTextureCube) return "DDS cube maps are not supported";
    // An array size of 0 is refused along with the larger ones.
    if (Le32(dx10 + 12) != 1) return "DDS texture arrays are not supported";
    // Plain and sRGB codes share a case because the stored values are passed on without
    // conversion.
    switch (Le32(dx10)) {
        case 28:  // R8G8B8A8, plain and sRGB
        case 29:
            format->bits = 32;
            // Masks apply to the little-endian word, so the first byte in the file, red here, is
            // the lowest mask.
            format->masks = raw::PixelMasks(0xff, 0xff00, 0xff0000, 0xff000000);
            return nullptr;
        case 87:  // B8G8R8A8, plain and sRGB
        case 91:
            format->bits = 32;
            format->masks = raw::PixelMasks(0xff0000, 0xff00, 0xff, 0xff000000);
            return nullptr;
        case 88:  // B8G8R8X8, plain and sRGB
        case 93:
            format->bits = 32;
            // With an empty alpha mask the fourth byte is ignored and the pixel is opaque.
            format->masks = raw::PixelMasks(0xff0000, 0xff00, 0xff, 0);
            return nullptr;
        case 71:  // BC1, BC2 and BC3, plain and sRGB
        case 72:
            format->encoding = Encoding::Dxt1;
            return nullptr;
        case 74:
        case 75:
            format->encoding = Encoding::Dxt3;
            return nullptr;
        case 77:
        case 78:
            format->encoding = Encoding::Dxt5;
            return nullptr;
        default:
            return "DDS DX10 format is not supported";
    }
}

// On entry pixelOffset is 128, just past the main header. Only the DX10 case changes it, to 148,
// and only once those 20 bytes are known to be in the file.
const char* ReadFourCcFormat(const uint8_t* data, size_t size, const uint8_t* fourCc,
                             Format* format, size_t* pixelOffset) {
    if (FourCcIs(fourCc, "DXT1"))
        format->encoding = Encoding::Dxt1;
    else if (FourCcIs(fourCc, "DXT3"))
        format->encoding = Encoding::Dxt3;
    else if (FourCcIs(fourCc, "DXT5"))
        format->encoding = Encoding::Dxt5;
    else if (FourCcIs(fourCc, "DXT2") || FourCcIs(fourCc, "DXT4"))
        return "DDS premultiplied alpha (DXT2, DXT4) is not supported";
    else if (!FourCcIs(fourCc, "DX10"))
        return "DDS compression is not supported";
    else if (!raw::FitsInFile(*pixelOffset, kDx10HeaderSize, size))
        return "DDS DX10 header is cut short";
    else {
        *pixelOffset += kDx10HeaderSize;
        return ReadDx10Format(data + kMagicSize + kHeaderSize, format);
    }
    return nullptr;
}

// Reads at fixed offsets without checking them against size, so Decode must first have made sure
// that the main header is complete.
const char* ReadFormat(const uint8_t* data, size_t size, Format* format, size_t* pixelOffset) {
    const uint8_t* pf = data + kPixelFormatField;
    if (Le32(pf) != kPixelFormatSize) return "DDS pixel format has the wrong size";
    uint32_t flags = Le32(pf + 4);
    // When both flags are set, the four-character code wins and the masks are not read.
    if (flags & kFormatFourCc) return ReadFourCcFormat(data, size, pf + 8, format, pixelOffset);
    if (flags & kFormatRgb) return ReadPackedFormat(pf, format);
    return "DDS pixel format is not supported";
}

// The count must match what the decoders walk through. It is done in 64 bits, on sizes that have
// already passed the picture limit.
uint64_t TopLevelBytes(const Format& format, uint64_t width, uint64_t height) {
    if (format.encoding == Encoding::Packed) return width * height * uint64_t(format.bits / 8);
    // Blocks at the edges are stored whole: a 5x5 picture takes 2 * 2 = 4 blocks, 32 bytes as DXT1
    // or 64 as DXT3 and DXT5.
    uint64_t blocks = (width + 3) / 4 * ((height + 3) / 4);
    return blocks * (format.encoding == Encoding::Dxt1 ? 8 : 16);
}

// Rows follow each other without padding, top row first, so one running index covers the whole
// picture.
void DecodePacked(const uint8_t* pixels, const Format& format, Picture* picture) {
    int bytes = format.bits / 8;
    for (size_t i = 0; i < picture->argb.size(); ++i)
        picture->argb[i] = format.masks.ToArgb(raw::LeBytes(pixels + i * bytes, bytes));
}

struct Rgb {
    uint32_t r, g, b;
};

// Repeating the top bits in the low ones stretches each channel to the full range: 31 becomes 248
// | 7 = 255, where a shift alone would stop at 248.
Rgb Expand565(uint32_t c) {
    uint32_t r = c >> 11 & 31, g = c >> 5 & 63, b = c & 31;
    return {r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2};
}

// Weighted average, rounded down: 255 and 100 at weights 2 and 1 give 610 / 3 = 203.
Rgb Mix(Rgb a, uint32_t aWeight, Rgb b, uint32_t bWeight) {
    uint32_t total = aWeight + bWeight;
    return {(a.r * aWeight + b.r * bWeight) / total, (a.g * aWeight + b.g * bWeight) / total,
            (a.b * aWeight + b.b * bWeight) / total};
}

uint32_t Opaque(Rgb c) {
    return raw::OpaqueArgb(c.r, c.g, c.b);
}

// The colour half of a block; only DXT1 has the three-colour mode with transparent black.
void DecodeColourBlock(const uint8_t* block, bool threeColourMode, uint32_t out[16]) {
    uint32_t c0 = Le16(block), c1 = Le16(block + 2);
    Rgb p0 = Expand565(c0), p1 = Expand565(c1);
    uint32_t palette[4] = {Opaque(p0), Opaque(p1), 0, 0};
    // The order of the two endpoints selects the mode, compared as raw 16-bit values before
    // expansion. Equal endpoints fall to the three-colour mode in DXT1, while DXT3 and DXT5 always
    // get the two in-between colours at one and two thirds.
    if (c0 > c1 || !threeColourMode) {
        palette[2] = Opaque(Mix(p0, 2, p1, 1));
        palette[3] = Opaque(Mix(p0, 1, p1, 2));
    } else {
        palette[2] = Opaque(Mix(p0, 1, p1, 1));
        palette[3] = 0;  // transparent black
    }
    uint32_t indexes = Le32(block + 4);
    // Two bits a texel, lowest bits first, row by row from the top left. Texel 5, second in the
    // second row, uses bits 10 and 11.
    for (int i = 0; i < 16; ++i) out[i] = palette[indexes >> (2 * i) & 3];
}

// Sixteen indexes of three bits fill exactly six bytes.
uint64_t Le48(const uint8_t* p) {
    return uint64_t{Le32(p)} | uint64_t{Le16(p + 4)} << 32;
}

// Replaces the opaque alpha that DecodeColourBlock wrote, and leaves the colour alone.
void SetAlpha(uint32_t* pixel, uint32_t alpha) {
    *pixel = (*pixel & 0xffffff) | alpha << 24;
}

void DecodeExplicitAlpha(const uint8_t* block, uint32_t out[16]) {
    uint64_t nibbles = uint64_t{Le32(block)} | uint64_t{Le32(block + 4)} << 32;
    // Multiplying by 17 spreads 0-15 evenly over 0-255: 8 becomes 136 and 15 becomes 255.
    for (int i = 0; i < 16; ++i) SetAlpha(&out[i], uint32_t(nibbles >> (4 * i) & 15) * 17);
}

void DecodeInterpolatedAlpha(const uint8_t* block, uint32_t out[16]) {
    uint32_t a0 = block[0], a1 = block[1];
    uint32_t levels[8] = {a0, a1};
    // The order of the endpoints selects the mode here too. With a0 = 210 and a1 = 0 the six
    // levels between are 180, 150, 120, 90, 60 and 30. With a0 = 0 and a1 = 100 there are four,
    // 20, 40, 60 and 80, and the last two slots are fixed at 0 and 255.
    if (a0 > a1) {
        for (uint32_t k = 2; k < 8; ++k) levels[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k) levels[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
        levels[6] = 0;
        levels[7] = 255;
    }
    uint64_t indexes = Le48(block + 2);
    // Indexes cross byte borders (texel 2 uses bits 6 to 8), which is why they are read as a
    // single number.
    for (int i = 0; i < 16; ++i) SetAlpha(&out[i], levels[indexes >> (3 * i) & 7]);
}

void DecodeBlock(const uint8_t* block, Encoding encoding, uint32_t out[16]) {
    if (encoding == Encoding::Dxt1) return DecodeColourBlock(block, true, out);
    // Colour has to come first, because it writes whole pixels and would overwrite any alpha
    // already set.
    DecodeColourBlock(block + 8, false, out);
    if (encoding == Encoding::Dxt3)
        DecodeExplicitAlpha(block, out);
    else
        DecodeInterpolatedAlpha(block, out);
}

// Blocks on the right and bottom edges may stand partly outside the picture.
void DecodeBlocks(const uint8_t* blocks, Encoding encoding, Picture* picture) {
    int blockBytes = encoding == Encoding::Dxt1 ? 8 : 16;
    int across = (picture->width + 3) / 4, down = (picture->height + 3) / 4;
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            // Each block is decoded in full into this scratch array, so that its outside texels
            // can be dropped one by one. At width 5 the second block covers x = 4 to 7 and only x
            // = 4 is kept.
            uint32_t texels[16];
            DecodeBlock(blocks + (size_t(by) * across + bx) * blockBytes, encoding, texels);
            for (int i = 0; i < 16; ++i) {
                int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x < picture->width && y < picture->height)
                    picture->argb[size_t(y) * picture->width + x] = texels[i];
            }
        }
    }
}

// Needs the whole main header to be present. A depth counts only when its flag is set, and a depth
// of 1 still passes as a flat texture unless the volume bit is set. DX10 files face further shape
// checks in ReadDx10Format.
const char* CheckShape(const uint8_t* data) {
    bool volume = (Le32(data + kFlagsField) & kFlagDepth) && Le32(data + kDepthField) > 1;
    uint32_t caps2 = Le32(data + kCaps2Field);
    if (caps2 & kCaps2CubeMap) return "DDS cube maps are not supported";
    if (volume || (caps2 & kCaps2Volume)) return "DDS volume textures are not supported";
    return nullptr;
}

const char* Decode(const uint8_t* data, size_t size, Picture* picture) {
    // Covers all the fixed-offset reads of the main header, here and in CheckShape and ReadFormat.
    if (size < kMagicSize + kHeaderSize) return "DDS header is cut short";
    if (Le32(data + kHeaderSizeField) != kHeaderSize) return "DDS header has the wrong size";
    if (const char* refusal = CheckShape(data)) return refusal;
    uint32_t width = Le32(data + kWidthField), height = Le32(data + kHeightField);
    if (width == 0 || height == 0) return "DDS has no pixels";
    // The unsigned sizes widen to 64 bits here, so 0xffffffff counts as huge and not as -1.
    // Passing this also makes the later casts to int fit.
    if (!raw::PictureSizeAllowed(width, height)) return "DDS is larger than the reader allows";

    Format format;
    size_t pixelOffset = kMagicSize + kHeaderSize;
    if (const char* refusal = ReadFormat(data, size, &format, &pixelOffset)) return refusal;
    if (!raw::FitsInFile(pixelOffset, TopLevelBytes(format, width, height), size))
        return "DDS pixel data runs past the end of the file";

    // Memory is taken only after the file is known to hold the pixels, so a short file claiming a
    // large picture costs nothing.
    raw::SizePicture(picture, int(width), int(height));
    if (format.encoding == Encoding::Packed)
        DecodePacked(data + pixelOffset, format, picture);
    else
        DecodeBlocks(data + pixelOffset, format.encoding, picture);
    return nullptr;
}

}  // namespace

ReadOutcome ReadDds(const uint8_t* data, size_t size, Picture* out) {
    if (size < kMagicSize || std::memcmp(data, "DDS ", kMagicSize) != 0)
        return {false, "not a DDS file"};
    // Filled apart from the caller's picture, which is replaced only once the decode has
    // succeeded.
    Picture picture;
    if (const char* refusal = Decode(data, size, &picture)) return {false, refusal};
    *out = std::move(picture);
    return {true, ""};
}

}  // namespace tilora
