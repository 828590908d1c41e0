// TGA reader: true-colour, grey and colour-mapped images, plain or run-length encoded.
#include <utility>
#include <vector>

#include "raw_reading.h"

namespace tilora {
namespace {

using raw::Le16;

// Turns a TGA file held in memory into a picture of ARGB values. ReadTga parses the fixed header,
// refuses what CheckHeader does not support, and hands over to Decode, which locates the colour
// map and the pixels and picks one of two loops. Both loops send each stored value through
// PixelConverter for its colour and PixelPlacer for its position. A failure travels upward as a
// message, null meaning success, and the caller's picture is replaced only after everything has
// decoded.
constexpr size_t kHeaderSize = 18;
constexpr int kMaxRunLength = 128;

// Each run-length type is its plain type plus 8, which BaseType and Rle rely on.
enum ImageType {
    kColourMapped = 1,
    kTrueColour = 2,
    kGrey = 3,
    kColourMappedRle = 9,
    kTrueColourRle = 10,
    kGreyRle = 11,
};

struct Header {
    int idLength, mapType, imageType;
    int mapFirst, mapLength, mapEntryBits;
    int width, height, pixelBits, descriptor;

    // Type 10 gives 2 here, true-colour. The mask folds unknown types onto known ones too (17
    // gives 1), so KnownImageType has to pass first.
    int BaseType() const { return imageType & 7; }
    bool Rle() const { return imageType & 8; }
    // Rounded up to whole bytes, so a 15-bit pixel takes (15 + 7) / 8 = 2.
    int PixelBytes() const { return (pixelBits + 7) / 8; }
    int MapEntryBytes() const { return (mapEntryBits + 7) / 8; }
    // The descriptor's attribute bits say whether the pixels' spare bits are alpha.
    bool HasAlpha() const { return (descriptor & 0x0f) != 0; }
    bool TopRowFirst() const { return descriptor & 0x20; }
    bool RightToLeft() const { return descriptor & 0x10; }
};

// Reads up to h[17], so the caller must have checked for kHeaderSize bytes. Bytes 8 to 11 are
// skipped and play no part in placing the pixels.
Header ParseHeader(const uint8_t* h) {
    return {.idLength = h[0],
            .mapType = h[1],
            .imageType = h[2],
            .mapFirst = int(Le16(h + 3)),
            .mapLength = int(Le16(h + 5)),
            .mapEntryBits = h[7],
            .width = int(Le16(h + 12)),
            .height = int(Le16(h + 14)),
            .pixelBits = h[16],
            .descriptor = h[17]};
}

bool KnownImageType(int type) {
    return type == kColourMapped || type == kTrueColour || type == kGrey ||
           type == kColourMappedRle || type == kTrueColourRle || type == kGreyRle;
}

bool KnownMapEntryBits(int bits) {
    return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// The file has no magic, so every field must make sense before it is taken for a TGA.
const char* CheckColourMap(const Header& h) {
    if (h.mapType > 1) return "not a TGA file (colour map type unknown)";
    if (h.mapType == 0) {
        bool fieldsClear = h.mapFirst == 0 && h.mapLength == 0 && h.mapEntryBits == 0;
        if (h.BaseType() == kColourMapped) return "TGA colour-mapped image without a colour map";
        return fieldsClear ? nullptr : "not a TGA file (colour map fields without a map)";
    }
    // These checks hold for any image type that carries a map, even one whose pixels do not use
    // it, because Decode needs the map's size to step over it.
    if (h.mapLength == 0) return "TGA colour map is empty";
    if (!KnownMapEntryBits(h.mapEntryBits)) return "TGA colour map entry size is not supported";
    return nullptr;
}

const char* CheckPixelBits(const Header& h) {
    int bits = h.pixelBits;
    switch (h.BaseType()) {
        case kColourMapped:
            return bits == 8 || bits == 16 ? nullptr : "TGA colour index size is not supported";
        case kTrueColour:
            return KnownMapEntryBits(bits) ? nullptr : "TGA true-colour depth is not supported";
        default:
            return bits == 8 || bits == 16 ? nullptr : "TGA grey depth is not supported";
    }
}

const char* CheckHeader(const Header& h) {
    // Must come first: the later checks see only BaseType, and CheckPixelBits takes whatever is
    // neither mapped nor true-colour as grey.
    if (!KnownImageType(h.imageType)) return "not a TGA file (image type unknown)";
    if (const char* refusal = CheckColourMap(h)) return refusal;
    if (const char* refusal = CheckPixelBits(h)) return refusal;
    if (h.descriptor & 0xc0) return "TGA interleaved rows are not supported";
    if (h.width == 0 || h.height == 0) return "TGA has no pixels";
    if (!raw::PictureSizeAllowed(h.width, h.height)) return "TGA is larger than the reader allows";
    return nullptr;
}

// Where the colour bits of a stored pixel or colour-map entry lie.
raw::PixelMasks MasksFor(int bits, bool grey, bool alpha) {
    // The same low byte feeds red, green and blue; a 16-bit grey pixel may carry alpha in its high
    // byte.
    if (grey) return raw::PixelMasks(0xff, 0xff, 0xff, bits == 16 && alpha ? 0xff00 : 0);
    if (bits <= 16)
        return raw::PixelMasks(0x7c00, 0x03e0, 0x001f, bits == 16 && alpha ? 0x8000 : 0);
    return raw::PixelMasks(0xff0000, 0xff00, 0xff, bits == 32 && alpha ? 0xff000000 : 0);
}

// Turns stored pixel values into colours, through the colour map when there is one.
class PixelConverter {
   public:
    // For a mapped image the masks describe the map's entries, since pixelBits is then the size of
    // an index. The map must hold mapLength whole entries, which Decode has checked.
    PixelConverter(const Header& h, const uint8_t* map)
        : masks_(MasksFor(h.BaseType() == kColourMapped ? h.mapEntryBits : h.pixelBits,
                          h.BaseType() == kGrey, h.HasAlpha())) {
        // A map that comes with another image type is left unread. map_ then stays empty, which is
        // how Convert knows to treat values as colours; a mapped image cannot look the same, as
        // CheckColourMap refuses an empty map.
        if (h.BaseType() != kColourMapped) return;
        mapFirst_ = h.mapFirst;
        int entryBytes = h.MapEntryBytes();
        map_.resize(size_t(h.mapLength));
        for (int i = 0; i < h.mapLength; ++i)
            map_[size_t(i)] = masks_.ToArgb(raw::LeBytes(map + size_t(i) * entryBytes, entryBytes));
    }

    bool Convert(uint32_t value, uint32_t* argb) const {
        if (map_.empty()) {
            *argb = masks_.ToArgb(value);
            return true;
        }
        // Indexes count from mapFirst_: with a first index of 16 and four entries, 16 to 19 are
        // valid, while 15 and 20 are refused.
        if (value < uint32_t(mapFirst_) || value - mapFirst_ >= map_.size()) return false;
        *argb = map_[value - mapFirst_];
        return true;
    }

   private:
    raw::PixelMasks masks_;
    int mapFirst_ = 0;
    std::vector<uint32_t> map_;
};

// Places pixels in the order they are stored, whatever corner the file starts from.
class PixelPlacer {
   public:
    // Sizes the picture as well as keeping a pointer to it, so the picture must outlive the
    // placer, and Total is meaningful from here on.
    PixelPlacer(const Header& h, Picture* picture)
        : picture_(picture), topFirst_(h.TopRowFirst()), rightToLeft_(h.RightToLeft()) {
        raw::SizePicture(picture, h.width, h.height);
    }
    size_t Total() const { return picture_->argb.size(); }
    void Put(size_t index, uint32_t argb) {
        size_t width = size_t(picture_->width);
        size_t row = index / width, column = index % width;
        // Index 9 in a picture 4 wide and 3 high is row 2, column 1. Stored bottom row first, it
        // lands on y = 3 - 1 - 2 = 0; stored right to left, on x = 4 - 1 - 1 = 2.
        size_t y = topFirst_ ? row : size_t(picture_->height) - 1 - row;
        size_t x = rightToLeft_ ? width - 1 - column : column;
        picture_->argb[y * width + x] = argb;
    }

   private:
    Picture* picture_;
    bool topFirst_;
    bool rightToLeft_;
};

constexpr const char* kIndexOutsideMap = "TGA pixel indexes outside its colour map";
constexpr const char* kRunDataShort = "TGA run-length data ends early";

// Has no length check of its own: Decode has already compared the full pixel size with what the
// file holds. Bytes after the last pixel are ignored.
const char* DecodePlain(const uint8_t* pixels, int bytes, const PixelConverter& converter,
                        PixelPlacer& placer) {
    for (size_t i = 0; i < placer.Total(); ++i) {
        uint32_t argb;
        if (!converter.Convert(raw::LeBytes(pixels + i * bytes, bytes), &argb))
            return kIndexOutsideMap;
        placer.Put(i, argb);
    }
    return nullptr;
}

// Packets may run on from one row to the next, but never past the last pixel.
const char* DecodeRle(const uint8_t* data, size_t available, int bytes,
                      const PixelConverter& converter, PixelPlacer& placer) {
    size_t at = 0, placed = 0;
    while (placed < placer.Total()) {
        if (at >= available) return kRunDataShort;
        int packet = data[at++];
        // The low seven bits hold the count less one and the top bit marks a repeat. With 3-byte
        // pixels, 0x83 means four pixels from one 3-byte value, and 0x03 four pixels from 12
        // bytes.
        size_t count = size_t(packet & 0x7f) + 1;
        bool repeated = packet & 0x80;
        // Checked before anything is placed, so Put never gets an index beyond the picture. The
        // loop condition keeps placed below Total, so the subtraction cannot wrap.
        if (count > placer.Total() - placed) return "TGA run goes past the end of the picture";
        size_t valueBytes = repeated ? size_t(bytes) : count * bytes;
        if (valueBytes > available - at) return kRunDataShort;
        for (size_t i = 0; i < count; ++i) {
            uint32_t argb;
            const uint8_t* value = data + at + (repeated ? 0 : i * bytes);
            if (!converter.Convert(raw::LeBytes(value, bytes), &argb)) return kIndexOutsideMap;
            placer.Put(placed++, argb);
        }
        at += valueBytes;
    }
    return nullptr;
}

const char* Decode(const uint8_t* data, size_t size, const Header& h, Picture* picture) {
    // Offsets and sizes are kept in 64 bits so that the products below cannot overflow before they
    // are compared.
    uint64_t mapOffset = kHeaderSize + uint64_t(h.idLength);
    uint64_t mapBytes = h.mapType == 1 ? uint64_t(h.mapLength) * h.MapEntryBytes() : 0;
    if (!raw::FitsInFile(mapOffset, mapBytes, size))
        return "TGA colour map runs past the end of the file";
    uint64_t pixelOffset = mapOffset + mapBytes;
    // Relies on the check above: a pixelOffset beyond size would wrap to a huge count.
    size_t available = size - pixelOffset;
    int bytes = h.PixelBytes();
    uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    // Plain pixels must all be there, and a run-length stream needs at least a packet per 128
    // pixels, before the picture is allocated.
    if (!h.Rle() && pixels * bytes > available)
        return "TGA pixel data runs past the end of the file";
    // For 300 pixels of 3 bytes this asks for 427 / 128 = 3 packets of 4 bytes, 12 in all. It is
    // only a lower bound, so DecodeRle still checks every packet.
    if (h.Rle() && (pixels + kMaxRunLength - 1) / kMaxRunLength * (1 + bytes) > available)
        return kRunDataShort;

    PixelConverter converter(h, data + mapOffset);
    PixelPlacer placer(h, picture);
    const uint8_t* stream = data + pixelOffset;
    return h.Rle() ? DecodeRle(stream, available, bytes, converter, placer)
                   : DecodePlain(stream, bytes, converter, placer);
}

}  // namespace

ReadOutcome ReadTga(const uint8_t* data, size_t size, Picture* out) {
    if (size < kHeaderSize) return {false, "not a TGA file (shorter than its header)"};
    Header header = ParseHeader(data);
    if (const char* refusal = CheckHeader(header)) return {false, refusal};
    Picture picture;
    if (const char* refusal = Decode(data, size, header, &picture)) return {false, refusal};
    *out = std::move(picture);
    return {true, ""};
}

}  // namespace tilora
