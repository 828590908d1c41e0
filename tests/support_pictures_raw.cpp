// Writers of BMP, TGA and DDS test files, kept plain so a reader's fault is not copied here.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "pictures_raw.h"

namespace tilora::testpics {
namespace {

using Bytes = std::vector<uint8_t>;
using Masks = std::array<uint32_t, 4>;  // red, green, blue, alpha

// Low byte first, whatever the host's own order, as all three formats want. Bits above the
// sixteenth are dropped, so callers check that larger values cannot arrive or accept the cut.
void Put16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
// Writes the count lowest bytes, low byte first, so 0xAARRGGBB with a count of 3 comes out as B,
// G, R. The count must not pass 4, or the shift would exceed the width of v.
void PutBytes(Bytes& out, uint32_t v, int count) {
    for (int i = 0; i < count; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Red(uint32_t argb) {
    return argb >> 16 & 0xff;
}
uint32_t Green(uint32_t argb) {
    return argb >> 8 & 0xff;
}
uint32_t Blue(uint32_t argb) {
    return argb & 0xff;
}
uint32_t Alpha(uint32_t argb) {
    return argb >> 24;
}

// An 8-bit channel scaled to the width of mask and moved into place.
uint32_t PackChannel(uint32_t channel, uint32_t mask) {
    // An absent channel adds no bits to the packed pixel.
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    // 64 bits, because a channel of 255 times a mask of up to 32 bits would overflow 32. The
    // mask's set bits must be contiguous, as the shifted mask serves as the channel's largest
    // value.
    uint64_t top = uint64_t{mask} >> shift;
    // Adding 127 before dividing rounds to nearest. With mask 0x07e0, channel 128 gives (128 * 63
    // + 127) / 255 = 32, which moves up 5 bits to 0x0400.
    return uint32_t((channel * top + 127) / 255 << shift);
}
uint32_t Pack(uint32_t argb, const Masks& m) {
    return PackChannel(Red(argb), m[0]) | PackChannel(Green(argb), m[1]) |
           PackChannel(Blue(argb), m[2]) | PackChannel(Alpha(argb), m[3]);
}

bool SoundSize(int width, int height, const std::vector<uint32_t>& argb) {
    // The signs are tested before the casts, since a negative size would turn into a huge size_t.
    // The writers index argb without further checks and rely on this.
    return width > 0 && height > 0 && argb.size() == size_t(width) * size_t(height);
}

// The distinct colours of the pixels in first-seen order, at most limit of them.
bool CollectColours(const std::vector<uint32_t>& argb, size_t limit, std::vector<uint32_t>* out) {
    for (uint32_t pixel : argb) {
        // Whole ARGB values are compared, so two colours that differ just in alpha take two
        // entries.
        if (std::find(out->begin(), out->end(), pixel) != out->end()) continue;
        // Fails on the first colour beyond the limit, leaving the earlier ones in out. With a
        // limit of 0 the first pixel already fails.
        if (out->size() == limit) return false;
        out->push_back(pixel);
    }
    return true;
}
// A colour that is missing yields colours.size(), so the writers first run CollectColours over the
// same pixels. The first match wins, which keeps indexes right when zero entries are appended to a
// palette.
size_t IndexOf(const std::vector<uint32_t>& colours, uint32_t pixel) {
    return size_t(std::find(colours.begin(), colours.end(), pixel) - colours.begin());
}

// ---- BMP ----

Masks BmpMasks(const BmpOptions& o) {
    // Masks that are all zero mean that the caller chose none, and the defaults below apply.
    bool custom = o.masks != Masks{};
    // Without bitfields the file has no place to state masks, so 16-bit pixels are 5-5-5 and
    // custom masks are ignored.
    if (o.bitsPerPixel == 16 && !o.bitfields) return {0x7c00, 0x03e0, 0x001f, 0};
    if (o.bitsPerPixel == 16) return custom ? o.masks : Masks{0xf800, 0x07e0, 0x001f, 0};
    if (o.bitsPerPixel == 32 && o.bitfields && custom) return o.masks;
    // Plain 32-bit pixels carry alpha in their spare byte, which readers must ignore.
    return {0xff0000, 0xff00, 0xff, o.bitsPerPixel == 32 ? 0xff000000 : 0};
}

bool BmpOptionsSound(const BmpOptions& o, int width, int height) {
    int bits = o.bitsPerPixel;
    // The 12-byte header stores its sizes in 16 bits and has no compression field or signed
    // height. Bitfields, top-down rows and sides of 65536 or more are therefore refused with it.
    bool core = o.headerSize == 12;
    if (o.headerSize != 12 && o.headerSize != 40 && o.headerSize != 108 && o.headerSize != 124)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (o.bitfields && bits != 16 && bits != 32) return false;
    if (core)
        return !o.bitfields && !o.topDown && bits != 16 && bits != 32 && width < 65536 &&
               height < 65536;
    return true;
}

void PutBmpInfoHeader(Bytes& out, int width, int height, const BmpOptions& o, int colours) {
    Put32(out, uint32_t(o.headerSize));
    if (o.headerSize == 12) {
        Put16(out, uint32_t(width));
        Put16(out, uint32_t(height));
        Put16(out, 1);
        Put16(out, uint32_t(o.bitsPerPixel));
        return;
    }
    Put32(out, uint32_t(width));
    // A negative height is how BMP marks rows stored from the top down. WriteBmp orders the rows
    // by the same option, so the two must change together.
    Put32(out, uint32_t(o.topDown ? -height : height));
    Put16(out, 1);
    Put16(out, uint32_t(o.bitsPerPixel));
    Put32(out, o.bitfields ? 3 : 0);
    Put32(out, 0);  // image size, may be 0 when uncompressed
    Put32(out, 2835);
    Put32(out, 2835);
    // The palette is empty above 8 bits, which makes this 0.
    Put32(out, uint32_t(colours));
    Put32(out, 0);
    // A 40-byte header ends here. If it needs masks, WriteBmp puts three of them after it and
    // counts them in the pixel offset.
    if (o.headerSize == 40) return;
    Masks masks = o.bitfields ? BmpMasks(o) : Masks{};
    for (uint32_t mask : masks) Put32(out, mask);
    // 40 bytes of fields and 16 of masks are written by now, so the 108-byte header gets 52 zeros
    // and the 124-byte one 68.
    out.resize(out.size() + size_t(o.headerSize - 56), 0);  // colour space and the rest
}

void PutBmpRow(Bytes& out, const uint32_t* row, int width, const BmpOptions& o,
               const std::vector<uint32_t>& palette) {
    // Padding counts from the row's own start, because the headers and palette before it need not
    // end on a multiple of 4.
    size_t start = out.size();
    if (o.bitsPerPixel <= 8) {
        int bits = o.bitsPerPixel, perByte = 8 / bits;
        for (int x = 0; x < width; x += perByte) {
            uint32_t byte = 0;
            for (int i = 0; i < perByte; ++i) {
                // Past the right edge the unused bits of the last byte are filled with index 0.
                uint32_t index = x + i < width ? uint32_t(IndexOf(palette, row[x + i])) : 0;
                // The leftmost pixel takes the highest bits. At 4 bits, indexes 1, 2, 3 become the
                // bytes 0x12 0x30, and the row padding then adds two zeros.
                byte |= index << (8 - bits * (i + 1));
            }
            out.push_back(uint8_t(byte));
        }
    } else {
        Masks masks = BmpMasks(o);
        for (int x = 0; x < width; ++x) PutBytes(out, Pack(row[x], masks), o.bitsPerPixel / 8);
    }
    while ((out.size() - start) % 4) out.push_back(0);
}

// ---- TGA ----

// How one colour is stored as a TGA pixel or colour-map entry of bits bits.
uint32_t TgaColour(uint32_t argb, int bits, bool grey) {
    // The weights add up to 256, so white stays 255 after the shift. Alpha sits in the second
    // byte, which PutBytes writes for 16-bit grey and leaves out for 8-bit.
    if (grey)
        return ((Red(argb) * 77 + Green(argb) * 150 + Blue(argb) * 29) >> 8) | Alpha(argb) << 8;
    // Alpha shrinks to the top bit, set from 128 up.
    if (bits == 15 || bits == 16)
        return Pack(argb, {0x7c00, 0x03e0, 0x001f, 0}) | (Alpha(argb) >= 128 ? 0x8000 : 0);
    return argb;  // 24 and 32 bits are stored B, G, R (, A): little-endian ARGB
}

// The number of alpha bits in a stored colour, for the low bits of the descriptor byte. For a
// colour-mapped picture the caller passes the width of a map entry, not that of an index.
int TgaAttributeBits(int bits, bool grey) {
    if (bits == 32 || (grey && bits == 16)) return 8;
    return bits == 16 ? 1 : 0;
}

// Stored values of bytes bytes each, in runs of up to 128.
void PutRunLength(Bytes& out, const std::vector<uint32_t>& values, int bytes) {
    size_t i = 0;
    while (i < values.size()) {
        size_t run = 1;
        while (i + run < values.size() && run < 128 && values[i + run] == values[i]) ++run;
        if (run > 1) {
            // The high bit marks a run and the low seven hold its length less one, so 128 equal
            // values give 0xff and then the value once.
            out.push_back(uint8_t(0x80 | (run - 1)));
            PutBytes(out, values[i], bytes);
            i += run;
            continue;
        }
        // The search above has shown that the next value differs, so at least one value is
        // literal. The packet grows until two equal values come next, leaving them to a run: A A B
        // C C becomes 0x81 A, 0x00 B, 0x81 C.
        size_t literal = 1;
        while (i + literal < values.size() && literal < 128 &&
               (i + literal + 1 >= values.size() || values[i + literal] != values[i + literal + 1]))
            ++literal;
        out.push_back(uint8_t(literal - 1));
        for (size_t k = 0; k < literal; ++k) PutBytes(out, values[i + k], bytes);
        i += literal;
    }
}

// ---- DDS ----

struct DdsLayout {
    int bits;  // packed formats; 0 for blocks
    Masks masks;
    const char* fourCc;  // block formats
    uint32_t dxgi;       // 0 where DX10 cannot name it
};

// Masks apply to the pixel read as a little-endian number, so a red mask of 0xff0000 puts blue in
// the first byte. The last value is the DXGI_FORMAT number that goes into the DX10 header.
DdsLayout DdsLayoutOf(DdsFormat f) {
    switch (f) {
        case DdsFormat::Bgra8888:
            return {32, {0xff0000, 0xff00, 0xff, 0xff000000}, nullptr, 87};
        case DdsFormat::Rgba8888:
            return {32, {0xff, 0xff00, 0xff0000, 0xff000000}, nullptr, 28};
        case DdsFormat::Bgrx8888:
            return {32, {0xff0000, 0xff00, 0xff, 0}, nullptr, 88};
        case DdsFormat::Bgr888:
            return {24, {0xff0000, 0xff00, 0xff, 0}, nullptr, 0};
        case DdsFormat::Rgb565:
            return {16, {0xf800, 0x07e0, 0x001f, 0}, nullptr, 0};
        case DdsFormat::Argb1555:
            return {16, {0x7c00, 0x03e0, 0x001f, 0x8000}, nullptr, 0};
        case DdsFormat::Argb4444:
            return {16, {0x0f00, 0x00f0, 0x000f, 0xf000}, nullptr, 0};
        case DdsFormat::Dxt1:
            return {0, {}, "DXT1", 71};
        case DdsFormat::Dxt3:
            return {0, {}, "DXT3", 74};
        case DdsFormat::Dxt5:
            return {0, {}, "DXT5", 77};
    }
    return {};
}

uint32_t To565(uint32_t argb) {
    return Pack(argb, {0xf800, 0x07e0, 0x001f, 0});
}

// Squared, as PutColourBlock just compares distances. The doubles keep a negative difference from
// wrapping round, and alpha plays no part.
double Distance(uint32_t a, uint32_t b) {
    double dr = double(Red(a)) - Red(b), dg = double(Green(a)) - Green(b),
           db = double(Blue(a)) - Blue(b);
    return dr * dr + dg * dg + db * db;
}

// Division stretches each field to 0-255 and drops the fraction: red 16 gives 16 * 255 / 31 = 131,
// and 31 gives 255. The code must fit 16 bits, since red is not masked, and the result has alpha
// 0.
uint32_t From565(uint32_t c) {
    uint32_t r = (c >> 11) * 255 / 31, g = (c >> 5 & 63) * 255 / 63, b = (c & 31) * 255 / 31;
    return r << 16 | g << 8 | b;
}
uint32_t Blend(uint32_t a, uint32_t b, double t) {
    // Works in double because y may be below x, and adds 0.5 to round. From 255 to 0 at one third
    // this is 170.5, cut to 170.
    auto mix = [t](uint32_t x, uint32_t y) { return uint32_t(x + (double(y) - x) * t + 0.5); };
    return mix(Red(a), Red(b)) << 16 | mix(Green(a), Green(b)) << 8 | mix(Blue(a), Blue(b));
}

// The block's two extreme colours by brightness, as 565 codes.
void Endpoints(const uint32_t* texels, bool skipClear, uint32_t* low, uint32_t* high) {
    auto luma = [](uint32_t c) { return Red(c) * 3 + Green(c) * 6 + Blue(c); };
    bool any = false;
    uint32_t lo = 0, hi = 0;
    for (int i = 0; i < 16; ++i) {
        // A transparent texel shows no colour, so it must not pull an endpoint away from the
        // visible ones.
        if (skipClear && Alpha(texels[i]) < 128) continue;
        // The first texel counted becomes both extremes, because the starting 0 is darker than or
        // equal to every colour and would stay the low one. If all are skipped, both endpoints
        // remain black.
        if (!any || luma(texels[i]) < luma(lo)) lo = texels[i];
        if (!any || luma(texels[i]) > luma(hi)) hi = texels[i];
        any = true;
    }
    *low = To565(lo);
    *high = To565(hi);
}

// Two endpoints and, for each texel, the nearest of the colours they give.
void PutColourBlock(Bytes& out, const uint32_t* texels, bool oneBitAlpha) {
    uint32_t low, high;
    Endpoints(texels, oneBitAlpha, &low, &high);
    // Four colours need c0 > c1; three colours and transparency need c0 <= c1.
    uint32_t c0 = std::max(low, high), c1 = std::min(low, high);
    if (oneBitAlpha) std::swap(c0, c1);
    uint32_t p0 = From565(c0), p1 = From565(c1);
    std::array<uint32_t, 4> palette = {p0, p1, Blend(p0, p1, 1.0 / 3), Blend(p0, p1, 2.0 / 3)};
    int choices = 4;
    // Equal endpoints also select the three-colour mode in DXT1, where index 3 is transparent, so
    // an opaque block must not use it. The midpoint replaces the one-third colour at index 2.
    if (oneBitAlpha || c0 == c1) {
        palette[2] = Blend(p0, p1, 0.5);
        choices = 3;
    }
    uint32_t indexes = 0;
    for (int i = 0; i < 16; ++i) {
        int best = 0;
        // The strict comparison keeps the lowest index on a tie, so a block with equal endpoints
        // stores index 0 throughout.
        for (int k = 1; k < choices; ++k)
            if (Distance(texels[i], palette[k]) < Distance(texels[i], palette[best])) best = k;
        // Transparency overrides the nearest colour. The threshold of 128 is the one used in
        // Endpoints and PutBlocks, and the three must agree.
        if (oneBitAlpha && Alpha(texels[i]) < 128) best = 3;
        // Two bits for each texel, starting from the lowest: texel 5 lies in bits 10 and 11.
        indexes |= uint32_t(best) << (2 * i);
    }
    Put16(out, c0);
    Put16(out, c1);
    Put32(out, indexes);
}

void PutExplicitAlpha(Bytes& out, const uint32_t* texels) {
    uint64_t nibbles = 0;
    // Alpha is rounded to 4 bits, so 128 gives (1920 + 127) / 255 = 8. The cast comes before the
    // shift because the last texel moves up 60 bits.
    for (int i = 0; i < 16; ++i)
        nibbles |= uint64_t((Alpha(texels[i]) * 15 + 127) / 255) << (4 * i);
    Put32(out, uint32_t(nibbles));
    Put32(out, uint32_t(nibbles >> 32));
}

void PutInterpolatedAlpha(Bytes& out, const uint32_t* texels) {
    // These start at the opposite ends, so the first texel replaces both.
    uint32_t a0 = 0, a1 = 255;
    for (int i = 0; i < 16; ++i) {
        a0 = std::max(a0, Alpha(texels[i]));
        a1 = std::min(a1, Alpha(texels[i]));
    }
    uint64_t indexes = 0;
    // With one alpha for the whole block the indexes stay 0, meaning a0, and the division by a0 -
    // a1 is avoided.
    if (a0 != a1) {  // a0 > a1: eight levels from a0 down to a1
        for (int i = 0; i < 16; ++i) {
            double t = double(a0 - Alpha(texels[i])) / (a0 - a1) * 7;
            int step = int(t + 0.5);  // 0 = a0 ... 7 = a1
            // The format gives the end values indexes 0 and 1 and the levels between them 2 to 7.
            // With a0 = 200, a1 = 60 and alpha 100, the step is 100 / 140 * 7 = 5 and the index 6.
            int index = step == 0 ? 0 : step == 7 ? 1 : step + 1;
            indexes |= uint64_t(index) << (3 * i);
        }
    }
    out.push_back(uint8_t(a0));
    out.push_back(uint8_t(a1));
    // Sixteen indexes of 3 bits fill 48 bits, so the alpha block is 8 bytes with its two end
    // values.
    PutBytes(out, uint32_t(indexes), 4);
    PutBytes(out, uint32_t(indexes >> 32), 2);
}

void PutBlocks(Bytes& out, int width, int height, const std::vector<uint32_t>& argb,
               DdsFormat format) {
    // Sides round up to whole blocks: a width of 5 needs two, and the second repeats column 4 in
    // its other columns.
    for (int by = 0; by < (height + 3) / 4; ++by) {
        for (int bx = 0; bx < (width + 3) / 4; ++bx) {
            uint32_t texels[16];
            bool anyClear = false;
            for (int i = 0; i < 16; ++i) {  // outside the picture, repeat its edge
                int x = std::min(bx * 4 + i % 4, width - 1),
                    y = std::min(by * 4 + i / 4, height - 1);
                texels[i] = argb[size_t(y) * width + x];
                anyClear |= Alpha(texels[i]) < 128;
            }
            // The 8 alpha bytes come before the 8 colour bytes of the same block.
            if (format == DdsFormat::Dxt3) PutExplicitAlpha(out, texels);
            if (format == DdsFormat::Dxt5) PutInterpolatedAlpha(out, texels);
            // DXT3 and DXT5 keep alpha in its own block, so a clear texel switches just DXT1 to
            // the three-colour mode.
            PutColourBlock(out, texels, format == DdsFormat::Dxt1 && anyClear);
        }
    }
}

uint64_t DdsLevelBytes(const DdsLayout& layout, DdsFormat format, int width, int height) {
    if (layout.bits) return uint64_t(width) * height * (layout.bits / 8);
    // Whole blocks again, so 5 x 5 in DXT1 takes 2 * 2 * 8 = 32 bytes and a 1 x 1 level still
    // takes 8.
    return uint64_t((width + 3) / 4) * ((height + 3) / 4) * (format == DdsFormat::Dxt1 ? 8 : 16);
}

void PutDdsPixelFormat(Bytes& out, const DdsLayout& layout, bool dx10) {
    Put32(out, 32);
    // DX10 takes precedence over the format's own code, and WriteDds then names the format in the
    // extra header. Both branches write 32 bytes, the size stated first.
    if (dx10 || layout.fourCc) {
        const char* code = dx10 ? "DX10" : layout.fourCc;
        Put32(out, 0x4);  // four-cc
        out.insert(out.end(), code, code + 4);
        out.resize(out.size() + 20, 0);
        return;
    }
    Put32(out, 0x40 | (layout.masks[3] ? 0x1 : 0));  // RGB, alpha pixels
    Put32(out, 0);
    Put32(out, uint32_t(layout.bits));
    for (uint32_t mask : layout.masks) Put32(out, mask);
}

}  // namespace

std::vector<uint8_t> WriteBmp(int width, int height, const std::vector<uint32_t>& argb,
                              const BmpOptions& options) {
    // An empty result means refusal, here and in the other two writers.
    if (!SoundSize(width, height, argb) || !BmpOptionsSound(options, width, height)) return {};
    std::vector<uint32_t> palette;
    // One bit allows 2 distinct colours, four bits 16 and eight bits 256. A picture with more is
    // refused, not reduced.
    if (options.bitsPerPixel <= 8 &&
        !CollectColours(argb, size_t(1) << options.bitsPerPixel, &palette))
        return {};
    bool core = options.headerSize == 12;
    // The OS/2 header has no colour count: its palette always has an entry for every index.
    if (core && options.bitsPerPixel <= 8) palette.resize(size_t(1) << options.bitsPerPixel, 0);
    // Longer headers hold the masks themselves, so they are not written a second time.
    size_t maskBytes = options.bitfields && options.headerSize == 40 ? 12 : 0;
    // Must match what is written before the rows. A 40-byte header with three 8-bit palette
    // colours gives 14 + 40 + 0 + 12 = 66.
    size_t pixelOffset = 14 + options.headerSize + maskBytes + palette.size() * (core ? 3 : 4);

    Bytes out = {'B', 'M'};
    Put32(out, 0);  // file size, set below
    Put32(out, 0);
    Put32(out, uint32_t(pixelOffset));
    PutBmpInfoHeader(out, width, height, options, int(palette.size()));
    if (maskBytes)
        for (int i = 0; i < 3; ++i) Put32(out, BmpMasks(options)[i]);
    for (uint32_t colour : palette) {
        PutBytes(out, colour & 0xffffff, 3);
        if (!core) out.push_back(0);
    }
    for (int stored = 0; stored < height; ++stored) {
        // Rows go bottom first unless the header announces the opposite with a negative height.
        int y = options.topDown ? stored : height - 1 - stored;
        PutBmpRow(out, argb.data() + size_t(y) * width, width, options, palette);
    }
    uint32_t fileSize = uint32_t(out.size());
    // The size is known once the last row is written, so it replaces the four zeros after the
    // signature.
    std::memcpy(out.data() + 2, &fileSize, 4);
    return out;
}

std::vector<uint8_t> WriteTga(int width, int height, const std::vector<uint32_t>& argb,
                              const TgaOptions& options) {
    if (!SoundSize(width, height, argb) || width > 65535 || height > 65535) return {};
    bool mapped = options.kind == TgaKind::ColourMapped, grey = options.kind == TgaKind::Grey;
    int bits = options.bitsPerPixel;
    std::vector<uint32_t> map;
    if (mapped) {
        size_t indexLimit = size_t(1) << bits;
        // Indexes start at mapFirstIndex, which leaves fewer for colours: 8-bit indexes starting
        // at 16 have room for 240. A start beyond the last index leaves 0, and the picture is
        // refused.
        size_t room =
            indexLimit > size_t(options.mapFirstIndex) ? indexLimit - options.mapFirstIndex : 0;
        if ((bits != 8 && bits != 16) || !CollectColours(argb, room, &map)) return {};
    }
    int storedBits = mapped ? options.mapEntryBits : bits;
    // The run-length types are the plain ones plus 8, so a compressed grey picture has type 11.
    int type = (mapped ? 1 : grey ? 3 : 2) + (options.rle ? 8 : 0);
    int descriptor = TgaAttributeBits(storedBits, grey) | (options.rightToLeft ? 0x10 : 0) |
                     (options.topLeft ? 0x20 : 0);

    Bytes out = {uint8_t(options.idLength), uint8_t(mapped ? 1 : 0), uint8_t(type)};
    Put16(out, mapped ? uint32_t(options.mapFirstIndex) : 0);
    Put16(out, uint32_t(map.size()));
    out.push_back(uint8_t(mapped ? options.mapEntryBits : 0));
    Put16(out, 0);  // origin
    Put16(out, 0);
    Put16(out, uint32_t(width));
    Put16(out, uint32_t(height));
    out.push_back(uint8_t(bits));
    out.push_back(uint8_t(descriptor));
    // The ID field follows the 18-byte header, and its length must equal the first header byte.
    // Readers have to skip it to find the map or the pixels.
    out.resize(out.size() + size_t(options.idLength), 'i');
    // Rounds up to whole bytes, so a 15-bit entry takes 2.
    int entryBytes = (options.mapEntryBits + 7) / 8;
    for (uint32_t colour : map)
        PutBytes(out, TgaColour(colour, options.mapEntryBits, false), entryBytes);

    std::vector<uint32_t> values;
    for (int row = 0; row < height; ++row) {
        // The row and column order must agree with the origin bits in the descriptor, or the
        // picture comes out mirrored.
        int y = options.topLeft ? row : height - 1 - row;
        for (int column = 0; column < width; ++column) {
            int x = options.rightToLeft ? width - 1 - column : column;
            uint32_t pixel = argb[size_t(y) * width + x];
            // Stored indexes include the map's start: the fourth colour of a map that starts at 16
            // is stored as 19.
            values.push_back(mapped ? uint32_t(options.mapFirstIndex + IndexOf(map, pixel))
                                    : TgaColour(pixel, bits, grey));
        }
    }
    int bytes = (bits + 7) / 8;
    // The picture is one list of values, so a run may continue from one row into the next.
    if (options.rle)
        PutRunLength(out, values, bytes);
    else
        for (uint32_t value : values) PutBytes(out, value, bytes);
    return out;
}

std::vector<uint8_t> WriteDds(int width, int height, const std::vector<uint32_t>& argb,
                              const DdsOptions& options) {
    DdsLayout layout = DdsLayoutOf(options.format);
    if (!SoundSize(width, height, argb) || options.mipLevels < 1) return {};
    // The DX10 header can name a format just by its number, so those without one are refused.
    if (options.dx10 && layout.dxgi == 0) return {};
    Bytes out = {'D', 'D', 'S', ' '};
    Put32(out, 124);
    // Caps, height, width and pixel format are present in each file. The last flag says whether
    // the size field below holds a row pitch or the byte count of the top level.
    uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000 | (layout.bits ? 0x8 : 0x80000);
    Put32(out, flags | (options.mipLevels > 1 ? 0x20000 : 0));
    Put32(out, uint32_t(height));
    Put32(out, uint32_t(width));
    uint64_t topBytes = DdsLevelBytes(layout, options.format, width, height);
    Put32(out, layout.bits ? uint32_t(width * (layout.bits / 8)) : uint32_t(topBytes));
    Put32(out, 0);  // depth
    Put32(out, uint32_t(options.mipLevels));
    out.resize(out.size() + 44, 0);
    PutDdsPixelFormat(out, layout, options.dx10);
    Put32(out, 0x1000 | (options.mipLevels > 1 ? 0x400008 : 0));  // texture (, mipmap, complex)
    // Ends the header at the 124 bytes stated at its start: 28 of fields, 44 reserved, 32 of pixel
    // format, 4 of caps and these 16.
    out.resize(out.size() + 16, 0);
    if (options.dx10) {
        Put32(out, layout.dxgi);
        Put32(out, 3);  // 2D texture
        Put32(out, 0);
        Put32(out, 1);  // array size
        Put32(out, 0);
    }
    if (layout.bits) {
        // Rows run from the top down without padding, in line with the pitch given above.
        for (uint32_t pixel : argb) PutBytes(out, Pack(pixel, layout.masks), layout.bits / 8);
    } else {
        PutBlocks(out, width, height, argb, options.format);
    }
    // Lower levels hold no reduced picture, just 0x80 bytes in the amount each level needs. Sides
    // halve and stop at 1, so 5 x 2 is followed by 2 x 1 and 1 x 1. This reuses width and height,
    // so the top level must be written first.
    for (int level = 1; level < options.mipLevels; ++level) {
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
        out.resize(out.size() + DdsLevelBytes(layout, options.format, width, height), 0x80);
    }
    return out;
}

std::vector<uint32_t> RawTestPattern(int width, int height) {
    std::vector<uint32_t> argb(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The factors differ by channel and axis, so swapped channels or axes show up: (1, 0)
            // has red 29 and green 5, (0, 1) red 3 and green 31. Alpha starts 100, 113, 126, 139,
            // which puts both sides of the 128 threshold in the first block.
            uint32_t r = (x * 29 + y * 3) & 0xff, g = (y * 31 + x * 5) & 0xff,
                     b = (x * y + 17) & 0xff, a = (x * 13 + y * 7 + 100) & 0xff;
            argb[size_t(y) * width + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return argb;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzCorpus(const char* target) {
    // The path comes from where this source was compiled, two levels up, so the source tree must
    // still be there when the tests run.
    const std::filesystem::path folder =
        std::filesystem::path(__FILE__).parent_path().parent_path() / "fuzz" / "corpus" / target;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    // A missing folder gives an empty list and no error, so a caller that needs inputs must check
    // for that.
    if (!std::filesystem::exists(folder)) return inputs;
    // The order of the files is unspecified, so the name is returned with the bytes to identify an
    // input.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        inputs.emplace_back(entry.path().filename().string(),
                            std::vector<uint8_t>{std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>()});
    }
    return inputs;
}

}  // namespace tilora::testpics
