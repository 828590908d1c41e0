// BMP reader: Windows and OS/2 bitmaps with palettes or packed pixels, either row order.
#include <cstdlib>
#include <utility>

#include "raw_reading.h"

namespace tilora {
namespace {

using raw::Le16;
using raw::Le32;

// Headers are read in full before any pixel is touched: ReadHeaders checks each field and fills a
// Layout, which DecodePixels then follows row by row. ReadMasks and ReadPalette supply the colour
// half of that Layout, masks for 16 bits and up, a palette for 8 and below. The row decoders make
// no bounds checks on the file's bytes, because ReadHeaders has already shown that the rows fit in
// the file. A refusal travels up as a message, with nullptr meaning success.
constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

// Values as the header stores them. CheckCompression lets through only kPlain and the two
// bit-field kinds.
enum Compression : uint32_t {
    kPlain = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kJpegInside = 4,
    kPngInside = 5,
    kAlphaBitfields = 6,
};

// What the headers say, once every field has been checked against the file.
struct Layout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bits = 0;
    uint32_t compression = kPlain;
    uint64_t pixelOffset = 0;
    uint64_t stride = 0;    // bytes from one stored row to the next
    uint64_t rowBytes = 0;  // bytes of pixels in a row, without the padding
    raw::PixelMasks masks;  // 16, 24 and 32 bits
    // Opaque ARGB words. Slots from paletteEntries on stay zero and are never looked up.
    uint32_t palette[256] = {};
    int paletteEntries = 0;  // 1, 4 and 8 bits
};

// Size 12 selects the short field layout in ReadHeaders. The other sizes are all at least 40, so
// the field reads up to h + 35 stay inside a header that fits in the file.
bool KnownHeaderSize(uint32_t size) {
    return size == kCoreHeaderSize || size == kInfoHeaderSize || size == 52 || size == 56 ||
           size == 108 || size == 124;
}

const char* CheckCompression(uint32_t compression, int bits) {
    switch (compression) {
        case kPlain:
            return nullptr;
        case kBitfields:
        case kAlphaBitfields:
            return bits == 16 || bits == 32 ? nullptr : "BMP bit fields need 16 or 32 bits a pixel";
        case kRle8:
        case kRle4:
            return "BMP run-length compression is not supported";
        case kJpegInside:
        case kPngInside:
            return "BMP holding a JPEG or PNG image is not supported";
        default:
            return "BMP compression is unknown";
    }
}

bool SupportedDepth(int bits, bool core) {
    if (core) return bits == 1 || bits == 4 || bits == 8 || bits == 24;
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Masks from the header or from the three or four fields after a 40-byte header.
const char* ReadMasks(const uint8_t* data, size_t size, uint32_t headerSize, Layout* layout) {
    // Plain 16-bit pixels have five bits a channel and ignore the top bit. 24 and 32 bits share
    // one set of masks, so the fourth byte of a plain 32-bit pixel is ignored and the pixel is
    // opaque. At 8 bits or fewer the masks stay empty.
    if (layout->compression == kPlain) {
        if (layout->bits == 16) layout->masks = raw::PixelMasks(0x7c00, 0x03e0, 0x001f, 0);
        if (layout->bits >= 24) layout->masks = raw::PixelMasks(0xff0000, 0xff00, 0xff, 0);
        return nullptr;
    }
    bool alphaField = headerSize >= 56 || layout->compression == kAlphaBitfields;
    uint64_t fieldCount = alphaField ? 4 : 3;
    // The masks start at byte 54 in either case: right after a 40-byte header, or as fields inside
    // a longer one.
    if (!raw::FitsInFile(kFileHeaderSize + kInfoHeaderSize, 4 * fieldCount, size))
        return "BMP colour masks are cut short";
    const uint8_t* fields = data + kFileHeaderSize + kInfoHeaderSize;
    uint32_t alpha = alphaField ? Le32(fields + 12) : 0;
    layout->masks = raw::PixelMasks(Le32(fields), Le32(fields + 4), Le32(fields + 8), alpha);
    // A mask with gaps or with bits above the pixel's depth is refused, as are three empty colour
    // masks. For 16 bits, 0xf800 passes (shift 11 plus 5 bits is 16), but 0x1f000 does not.
    if (!layout->masks.UsableFor(layout->bits)) return "BMP colour masks are not usable";
    return nullptr;
}

const char* ReadPalette(const uint8_t* data, size_t size, uint32_t headerSize, uint32_t colours,
                        Layout* layout) {
    // At most 256, the size of the palette array, since this is called only for 1, 4 or 8 bits.
    int most = 1 << layout->bits;
    // A count of 0 means a full palette, and a count beyond what the depth can index is cut down:
    // 300 colours at 4 bits become 16. The pixels have their own offset field, so passing over
    // entries does not move them.
    layout->paletteEntries = colours == 0 || colours > uint32_t(most) ? most : int(colours);
    int entrySize = headerSize == kCoreHeaderSize ? 3 : 4;
    // No masks can stand between header and palette, because bit fields are refused at palette
    // depths.
    uint64_t start = kFileHeaderSize + headerSize;
    if (!raw::FitsInFile(start, uint64_t(layout->paletteEntries) * entrySize, size))
        return "BMP palette runs past the end of the file";
    for (int i = 0; i < layout->paletteEntries; ++i) {
        const uint8_t* entry = data + start + uint64_t(i) * entrySize;
        // Entries are stored blue, green, red. The fourth byte of the longer form is not used as
        // alpha.
        layout->palette[i] = raw::OpaqueArgb(entry[2], entry[1], entry[0]);
    }
    return nullptr;
}

const char* ReadHeaders(const uint8_t* data, size_t size, Layout* layout) {
    // The four extra bytes are the header's own size field, which must be readable before the
    // whole header can be checked.
    if (size < kFileHeaderSize + 4) return "BMP header is cut short";
    uint32_t headerSize = Le32(data + kFileHeaderSize);
    if (!KnownHeaderSize(headerSize)) return "BMP header of an unknown kind";
    if (!raw::FitsInFile(kFileHeaderSize, headerSize, size)) return "BMP header is cut short";
    const uint8_t* h = data + kFileHeaderSize;
    bool core = headerSize == kCoreHeaderSize;
    // The short header holds unsigned 16-bit sizes, the others signed 32-bit ones. In 64 bits, a
    // height of -2147483648 can lose its sign below without overflow.
    int64_t width = core ? int64_t{Le16(h + 4)} : int64_t{int32_t(Le32(h + 4))};
    int64_t height = core ? int64_t{Le16(h + 6)} : int64_t{int32_t(Le32(h + 8))};
    uint32_t planes = Le16(h + (core ? 8 : 12));
    layout->bits = int(Le16(h + (core ? 10 : 14)));
    layout->compression = core ? uint32_t{kPlain} : Le32(h + 16);
    uint32_t colours = core ? 0 : Le32(h + 32);

    if (planes != 1) return "BMP plane count is not 1";
    if (!SupportedDepth(layout->bits, core)) return "BMP bit depth is not supported";
    // Depth and compression are settled before ReadMasks and ReadPalette run, since both choose
    // what to read by them.
    if (const char* refusal = CheckCompression(layout->compression, layout->bits)) return refusal;
    if (width <= 0 || height == 0) return "BMP has no pixels";
    // A negative height means that the first stored row is the top one.
    layout->topDown = height < 0;
    height = std::llabs(height);
    if (!raw::PictureSizeAllowed(width, height)) return "BMP is larger than the reader allows";
    layout->width = int(width);
    layout->height = int(height);

    if (const char* refusal = ReadMasks(data, size, headerSize, layout)) return refusal;
    if (layout->bits <= 8) {
        if (const char* refusal = ReadPalette(data, size, headerSize, colours, layout))
            return refusal;
    }

    layout->pixelOffset = Le32(data + 10);
    if (layout->pixelOffset < kFileHeaderSize + headerSize)
        return "BMP pixel data starts inside its header";
    // Rows are padded to a multiple of four bytes. Five pixels of 24 bits are 120 bits, so
    // rowBytes is 15 and stride 16, and two such rows need 16 + 15 = 31 bytes.
    uint64_t rowBits = uint64_t(width) * uint64_t(layout->bits);
    layout->rowBytes = (rowBits + 7) / 8;
    layout->stride = (rowBits + 31) / 32 * 4;
    // The last row's padding may be left out, as some writers do.
    uint64_t pixelBytes = layout->stride * uint64_t(height - 1) + layout->rowBytes;
    if (!raw::FitsInFile(layout->pixelOffset, pixelBytes, size))
        return "BMP pixel data runs past the end of the file";
    return nullptr;
}

bool DecodeIndexedRow(const Layout& layout, const uint8_t* row, uint32_t* out) {
    int bits = layout.bits;
    uint32_t indexMask = (1u << bits) - 1;
    for (int x = 0; x < layout.width; ++x) {
        int bitOffset = x * bits;
        // The leftmost pixel lies in the highest bits of its byte. At 4 bits, x = 3 gives bit
        // offset 12: byte 1, shift 0, the low half.
        int shift = 8 - bits - bitOffset % 8;
        uint32_t index = (row[bitOffset / 8] >> shift) & indexMask;
        // A palette may have fewer entries than the depth can index: with 200 colours at 8 bits,
        // index 200 gives up the whole picture.
        if (index >= uint32_t(layout.paletteEntries)) return false;
        out[x] = layout.palette[index];
    }
    return true;
}

// Reads exactly two, three or four bytes a pixel, so the last 24-bit pixel of the file never reads
// a byte beyond it.
void DecodePackedRow(const Layout& layout, const uint8_t* row, uint32_t* out) {
    int bytes = layout.bits / 8;
    for (int x = 0; x < layout.width; ++x)
        out[x] = layout.masks.ToArgb(raw::LeBytes(row + size_t(x) * bytes, bytes));
}

const char* DecodePixels(const uint8_t* data, const Layout& layout, Picture* picture) {
    raw::SizePicture(picture, layout.width, layout.height);
    for (int stored = 0; stored < layout.height; ++stored) {
        const uint8_t* row = data + layout.pixelOffset + layout.stride * uint64_t(stored);
        // In bottom-up order with height 3, stored row 0 becomes y = 2 and stored row 2 becomes y
        // = 0.
        int y = layout.topDown ? stored : layout.height - 1 - stored;
        uint32_t* out = picture->argb.data() + size_t(y) * size_t(layout.width);
        if (layout.bits > 8) {
            DecodePackedRow(layout, row, out);
        } else if (!DecodeIndexedRow(layout, row, out)) {
            return "BMP pixel indexes past its palette";
        }
    }
    return nullptr;
}

}  // namespace

ReadOutcome ReadBmp(const uint8_t* data, size_t size, Picture* out) {
    if (size < 2 || data[0] != 'B' || data[1] != 'M') return {false, "not a BMP file"};
    Layout layout;
    if (const char* refusal = ReadHeaders(data, size, &layout)) return {false, refusal};
    // A bad palette index can turn up after many rows are decoded, so they go into a local picture
    // and the caller's stays as it was on refusal.
    Picture picture;
    if (const char* refusal = DecodePixels(data, layout, &picture)) return {false, refusal};
    *out = std::move(picture);
    return {true, ""};
}

}  // namespace tilora
