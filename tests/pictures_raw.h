// Writers of BMP, TGA and DDS files from pixels in memory, for tests and the fuzz corpus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tilora::testpics {

// Every writer takes width x height pixels as 0xAARRGGBB, top row first, and returns the
// whole file; it returns an empty vector when the options cannot hold those pixels (more
// colours than a palette has room for, a size the format cannot store).

struct BmpOptions {
    int bitsPerPixel = 24;  // 1, 4, 8 (palette of the pixels' colours), 16, 24 or 32
    int headerSize = 40;    // 12 (OS/2 core), 40, 108 (V4) or 124 (V5)
    bool topDown = false;   // rows top first, stored as a negative height
    // 16 and 32 bits: store BI_BITFIELDS masks (red, green, blue, alpha). All zero means
    // 565 for 16 bits and 0x00ff0000/0x0000ff00/0x000000ff/0xff000000 for 32. The alpha
    // mask is stored only where the header has room for it (108 and 124 bytes).
    bool bitfields = false;
    std::array<uint32_t, 4> masks = {};
};
std::vector<uint8_t> WriteBmp(int width, int height, const std::vector<uint32_t>& argb,
                              const BmpOptions& options = {});

enum class TgaKind { TrueColour, Grey, ColourMapped };
struct TgaOptions {
    TgaKind kind = TgaKind::TrueColour;
    // True colour: 15, 16 (with a 1-bit alpha), 24, 32 (with alpha). Grey: 8, or 16 with
    // alpha. Colour-mapped: 8 or 16-bit indexes.
    int bitsPerPixel = 24;
    bool rle = false;          // image types 9, 10, 11
    bool topLeft = false;      // first stored row is the top one
    bool rightToLeft = false;  // rows stored right to left
    int mapEntryBits = 24;     // colour-mapped: 15, 16, 24 or 32
    int mapFirstIndex = 0;     // colour-mapped: the index of the map's first entry
    int idLength = 0;          // bytes of image ID written before the map
};
std::vector<uint8_t> WriteTga(int width, int height, const std::vector<uint32_t>& argb,
                              const TgaOptions& options = {});

enum class DdsFormat {
    Bgra8888,  // 32 bits, masks 0x00ff0000 0x0000ff00 0x000000ff, alpha 0xff000000
    Rgba8888,  // 32 bits, red in the low byte
    Bgrx8888,  // 32 bits, no alpha
    Bgr888,    // 24 bits
    Rgb565,
    Argb1555,
    Argb4444,
    Dxt1,  // blocks with any alpha below 128 use the 1-bit alpha mode
    Dxt3,
    Dxt5,
};
struct DdsOptions {
    DdsFormat format = DdsFormat::Bgra8888;
    bool dx10 = false;  // name the format in the DX10 header (not for the 24/16-bit forms)
    int mipLevels = 1;  // the smaller levels follow as grey filler
};
std::vector<uint8_t> WriteDds(int width, int height, const std::vector<uint32_t>& argb,
                              const DdsOptions& options = {});

// A picture with every pixel different in colour and alpha.
std::vector<uint32_t> RawTestPattern(int width, int height);

// The inputs a fuzzer kept (fuzz/corpus/TARGET in the source tree), by file name; none when
// the folder is not there.
std::vector<std::pair<std::string, std::vector<uint8_t>>> FuzzCorpus(const char* target);

}  // namespace tilora::testpics
