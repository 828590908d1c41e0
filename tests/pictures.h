// Test pictures: JPEG and PNG files the tests make themselves, and a scratch folder for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tilora::testpics {

using Bytes = std::vector<uint8_t>;

// 0xAARRGGBB pixels, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> argb;

    uint32_t At(int x, int y) const { return argb[static_cast<size_t>(y) * width + x]; }
};

// The game's grid: sixteen 120 x 120 places, each a flat opaque colour of its own, so any
// pixel of a panel tells which place it was cut from. Pixels outside the 480 x 480 grid
// are mid grey.
constexpr uint32_t kOutsideGrid = 0xFF808080u;
uint32_t PanelColour(int panel);  // 0xFFRRGGBB, panel 0-15
Image PanelPattern(int width, int height);
Image Solid(int width, int height, uint32_t argb);
// Every pixel different and busy, as a photograph would be.
Image Photo(int width, int height);

// True when every channel of the two 0xRRGGBB colours is within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance);

enum class JpegForm { Colour, Grey, Progressive, Cmyk, Ycck, ScanPerCoefficient };
// Grey takes the red channel; CMYK and YCCK have four components (an Adobe marker), and
// ScanPerCoefficient is progressive with one scan per coefficient and component (190).
Bytes EncodeJpeg(const Image& image, JpegForm form = JpegForm::Colour, int quality = 95);

// Grey forms take the red channel, cut to their depth; palette forms list the distinct
// colours (at most 2^depth) with their alpha in tRNS; RgbKey marks the colour of the first
// fully transparent pixel as the transparent one; 16-bit forms repeat each byte.
enum class PngForm {
    Rgb8,
    Rgba8,
    Rgb16,
    Rgba16,
    Grey1,
    Grey2,
    Grey4,
    Grey8,
    Grey16,
    GreyAlpha8,
    Palette4,
    Palette8,
    RgbKey,
    Rgba8Interlaced,
};
Bytes EncodePng(const Image& image, PngForm form);

// One whole PNG chunk: length, type, data and CRC.
Bytes PngChunk(const char (&type)[5], const Bytes& data);
// The PNG header's width and height, patched in place with the header's CRC made anew.
void PatchPngSize(Bytes* png, uint32_t width, uint32_t height);
// The first start-of-frame's height and width, patched in place.
void PatchJpegSize(Bytes* jpeg, uint16_t width, uint16_t height);
size_t JpegScanDataStart(const Bytes& jpeg);  // just past the first start-of-scan header
size_t JpegFrameStart(const Bytes& jpeg);     // the first start-of-frame marker

void WriteFile(const std::string& path, const Bytes& bytes);
void WriteFile(const std::string& path, std::string_view text);

// A fresh folder under /tmp, current while the object lives; afterwards the old current
// folder is back and the scratch folder is gone.
class ScratchFolder {
   public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

   private:
    std::string path_;
    std::string previous_;
};

}  // namespace tilora::testpics
