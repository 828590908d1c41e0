// Test pictures: JPEG and PNG encoders over libjpeg and libpng, and the scratch folder.
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "pictures.h"

namespace tilora::testpics {

namespace {

// The four channel helpers split a 0xAARRGGBB pixel: 0x80FF4020 gives red 0xFF, green 0x40, blue
// 0x20 and alpha 0x80. Both encoders below read pixels through them.
uint8_t Red(uint32_t argb) {
    return (argb >> 16) & 0xff;
}
uint8_t Green(uint32_t argb) {
    return (argb >> 8) & 0xff;
}
uint8_t Blue(uint32_t argb) {
    return argb & 0xff;
}
uint8_t Alpha(uint32_t argb) {
    return argb >> 24;
}

// ---- JPEG ------------------------------------------------------------------------------

// A broken encoder set-up is the test's own fault: stop there and say why.
[[noreturn]] void StopOnJpegError(j_common_ptr cinfo) {
    // libjpeg fills in the message's parameters itself and needs a buffer of at least this size.
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    std::fprintf(stderr, "test JPEG encoder: %s\n", message);
    // libjpeg relies on error_exit not returning, so EncodeJpeg can go without setjmp and without
    // checking each call.
    std::abort();
}

// This count sets the samples SamplesOf writes per pixel, the input colour space and the row
// length, so all three agree. Colour, Progressive and ScanPerCoefficient share the three-component
// case.
int JpegComponents(JpegForm form) {
    if (form == JpegForm::Grey) return 1;
    if (form == JpegForm::Cmyk || form == JpegForm::Ycck) return 4;
    return 3;
}

// The caller provides JpegComponents(form) bytes at out. Alpha is dropped in every form.
void SamplesOf(uint32_t argb, JpegForm form, uint8_t* out) {
    switch (JpegComponents(form)) {
        case 1:
            out[0] = Red(argb);
            break;
        case 4:  // inverted, as Adobe writes it; the reader refuses these anyway
            out[0] = 255 - Red(argb);
            out[1] = 255 - Green(argb);
            out[2] = 255 - Blue(argb);
            out[3] = 0;
            break;
        default:
            out[0] = Red(argb);
            out[1] = Green(argb);
            out[2] = Blue(argb);
    }
}

// One DC scan for all components, then every AC coefficient of every component alone.
std::vector<jpeg_scan_info> ScanPerCoefficient() {
    std::vector<jpeg_scan_info> scans;
    // The fields are component count, component indexes, first and last coefficient, then the two
    // bit positions of successive approximation. Zeros there send each value at full precision,
    // with no refining scan later.
    scans.push_back({3, {0, 1, 2, 0}, 0, 0, 0, 0});
    for (int coefficient = 1; coefficient < 64; ++coefficient) {
        for (int component = 0; component < 3; ++component) {
            // Progressive JPEG lets components share a scan only for DC, so each AC coefficient
            // needs three scans: 1 + 63 * 3 = 190 in all.
            scans.push_back({1, {component, 0, 0, 0}, coefficient, coefficient, 0, 0});
        }
    }
    return scans;
}

// Call this after jpeg_set_defaults, which would reset these choices, and before
// jpeg_start_compress, which acts on them. cinfo keeps a bare pointer into scans, so the vector
// must outlive the compression.
void SetJpegForm(jpeg_compress_struct* cinfo, JpegForm form,
                 const std::vector<jpeg_scan_info>& scans) {
    if (form == JpegForm::Ycck) jpeg_set_colorspace(cinfo, JCS_YCCK);
    if (form == JpegForm::Progressive) jpeg_simple_progression(cinfo);
    if (form == JpegForm::ScanPerCoefficient) {
        cinfo->scan_info = scans.data();
        cinfo->num_scans = static_cast<int>(scans.size());
    }
}

// YCCK also takes CMYK input; SetJpegForm changes only the stored space and libjpeg converts
// between them.
J_COLOR_SPACE JpegInputSpace(JpegForm form) {
    switch (JpegComponents(form)) {
        case 1:
            return JCS_GRAYSCALE;
        case 4:
            return JCS_CMYK;
        default:
            return JCS_RGB;
    }
}

// ---- PNG -------------------------------------------------------------------------------

struct PngLayout {
    int colorType;
    // Bits per sample, or per index in the palette forms, not per pixel.
    int depth;
    bool interlaced;
};

// RgbKey has the same layout as Rgb8 because its transparency sits in a tRNS chunk, not in the
// pixels.
PngLayout LayoutOf(PngForm form) {
    switch (form) {
        case PngForm::Rgb8:
        case PngForm::RgbKey:
            return {PNG_COLOR_TYPE_RGB, 8, false};
        case PngForm::Rgba8:
            return {PNG_COLOR_TYPE_RGBA, 8, false};
        case PngForm::Rgb16:
            return {PNG_COLOR_TYPE_RGB, 16, false};
        case PngForm::Rgba16:
            return {PNG_COLOR_TYPE_RGBA, 16, false};
        case PngForm::Grey1:
            return {PNG_COLOR_TYPE_GRAY, 1, false};
        case PngForm::Grey2:
            return {PNG_COLOR_TYPE_GRAY, 2, false};
        case PngForm::Grey4:
            return {PNG_COLOR_TYPE_GRAY, 4, false};
        case PngForm::Grey8:
            return {PNG_COLOR_TYPE_GRAY, 8, false};
        case PngForm::Grey16:
            return {PNG_COLOR_TYPE_GRAY, 16, false};
        case PngForm::GreyAlpha8:
            return {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false};
        case PngForm::Palette4:
            return {PNG_COLOR_TYPE_PALETTE, 4, false};
        case PngForm::Palette8:
            return {PNG_COLOR_TYPE_PALETTE, 8, false};
        case PngForm::Rgba8Interlaced:
            return {PNG_COLOR_TYPE_RGBA, 8, true};
    }
    throw std::logic_error("unknown PNG form");
}

// Samples of one row, each `depth` bits wide, packed from the most significant bit.
class RowPacker {
   public:
    explicit RowPacker(int depth) : depth_(depth) {}
    // A sample must fit in depth_ bits, or it would spill into its neighbours. Below 16 bits the
    // depth divides 8, so no sample straddles two bytes. At depth 2 the samples 3, 0, 1, 2 become
    // 0xC0 | 0x00 | 0x04 | 0x02 = 0xC6. An unfinished last byte keeps zero bits at its low end.
    void Put(unsigned sample) {
        if (depth_ == 16) {
            // PNG stores 16-bit samples high byte first.
            bytes_.push_back(static_cast<uint8_t>(sample >> 8));
            bytes_.push_back(static_cast<uint8_t>(sample));
            return;
        }
        if (bits_ == 0) bytes_.push_back(0);
        bits_ += depth_;
        bytes_.back() |= static_cast<uint8_t>(sample << (8 - bits_));
        if (bits_ == 8) bits_ = 0;
    }
    const Bytes& bytes() const { return bytes_; }

   private:
    int depth_;
    // Bits already used in the last byte; 0 means the next sample starts a new one.
    int bits_ = 0;
    Bytes bytes_;
};

// An 8-bit value at the form's depth: cut for grey, repeated for 16 bits.
unsigned AtDepth(uint8_t value, int depth) {
    // Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080. At depth 2 the shift is 6 and
    // 0x80 becomes 2; at depth 8 the value is unchanged.
    return depth == 16 ? value * 257u : value >> (8 - depth);
}

class PngPalette {
   public:
    explicit PngPalette(const Image& image, int depth) {
        for (uint32_t argb : image.argb) {
            // Entries are compared with their alpha, so one colour at two opacities takes two
            // entries. They stay in order of first appearance.
            if (std::find(colours_.begin(), colours_.end(), argb) == colours_.end()) {
                colours_.push_back(argb);
            }
        }
        // Depth 4 allows 16 entries; a seventeenth throws, since its index would not fit in a
        // sample.
        if (colours_.size() > (1u << depth)) throw std::logic_error("too many colours");
    }
    // Look up only pixels of the image the palette was built from: an unknown colour yields the
    // entry count, an index with no entry.
    unsigned IndexOf(uint32_t argb) const {
        return static_cast<unsigned>(std::find(colours_.begin(), colours_.end(), argb) -
                                     colours_.begin());
    }
    // Both lists follow the order of colours_, so one index finds a colour and its alpha. libpng
    // copies them, so the local vectors may go.
    void Attach(png_structp png, png_infop info) const {
        std::vector<png_color> entries;
        std::vector<png_byte> alphas;
        for (uint32_t argb : colours_) {
            entries.push_back({Red(argb), Green(argb), Blue(argb)});
            alphas.push_back(Alpha(argb));
        }
        png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
        png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }

   private:
    std::vector<uint32_t> colours_;
};

Bytes PngRow(const Image& image, int y, PngForm form, const PngPalette* palette) {
    const PngLayout layout = LayoutOf(form);
    RowPacker row(layout.depth);
    for (int x = 0; x < image.width; ++x) {
        const uint32_t argb = image.At(x, y);
        // This comes before the colour type tests because libpng's palette type also has the
        // colour bit set and would otherwise be written as three samples.
        if (palette) {
            row.Put(palette->IndexOf(argb));
            continue;
        }
        if (!(layout.colorType & PNG_COLOR_MASK_COLOR)) {
            row.Put(AtDepth(Red(argb), layout.depth));
        } else {
            row.Put(AtDepth(Red(argb), layout.depth));
            row.Put(AtDepth(Green(argb), layout.depth));
            row.Put(AtDepth(Blue(argb), layout.depth));
        }
        // Alpha goes last, after grey or after red, green and blue, as PNG orders samples.
        if (layout.colorType & PNG_COLOR_MASK_ALPHA) row.Put(AtDepth(Alpha(argb), layout.depth));
    }
    return row.bytes();
}

// The key names a colour, not a pixel: opaque pixels of the same RGB also become transparent when
// decoded. With no fully transparent pixel, no tRNS is written.
void AttachColourKey(png_structp png, png_infop info, const Image& image) {
    const auto key = std::find_if(image.argb.begin(), image.argb.end(),
                                  [](uint32_t argb) { return Alpha(argb) == 0; });
    if (key == image.argb.end()) return;
    png_color_16 colour{};
    colour.red = Red(*key);
    colour.green = Green(*key);
    colour.blue = Blue(*key);
    png_set_tRNS(png, info, nullptr, 0, &colour);
}

// libpng calls this repeatedly with pieces of the file; the I/O pointer is the vector EncodePng
// registered.
void AppendToBytes(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

[[noreturn]] void StopOnPngError(png_structp, png_const_charp message) {
    std::fprintf(stderr, "test PNG encoder: %s\n", message);
    // As with libjpeg, the error handler must not return to the library.
    std::abort();
}

uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is mixed in without a branch.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // With no input the register is still all ones, and the result is 0.
    return ~crc;
}

void PutBigEndian32(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// Offset of the first marker of one of the given kinds, scanning marker segments.
size_t FindJpegSegment(const Bytes& jpeg, std::initializer_list<uint8_t> kinds) {
    // Skip the start-of-image marker, which has no length field.
    size_t at = 2;
    while (at + 4 <= jpeg.size()) {
        if (jpeg[at] != 0xFF) throw std::logic_error("not at a JPEG marker");
        const uint8_t kind = jpeg[at + 1];
        if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end()) return at;
        // The length counts its own two bytes but not the marker's, hence the extra 2: a length of
        // 0x0010 moves on 18 bytes. This holds only up to the first scan, whose compressed data
        // follows with no length of its own.
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    }
    throw std::logic_error("JPEG segment not found");
}

}  // namespace

// Panel 5 is column 1, row 1: red 100, green 100, blue 220 - 60 = 160. Any two panels differ by at
// least 60 in red or green, which leaves room for JPEG loss.
uint32_t PanelColour(int panel) {
    const uint32_t red = 40 + 60 * (panel % 4);
    const uint32_t green = 40 + 60 * (panel / 4);
    const uint32_t blue = 220 - 12 * panel;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

Image PanelPattern(int width, int height) {
    Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Without this bound x = 480 would count as column 4 and take the colour of the next
            // row's first panel. Pixel (250, 130) is column 2, row 1, so panel 6.
            const bool inGrid = x < 480 && y < 480;
            image.argb[static_cast<size_t>(y) * width + x] =
                inGrid ? PanelColour(x / 120 + 4 * (y / 120)) : kOutsideGrid;
        }
    }
    return image;
}

Image Solid(int width, int height, uint32_t argb) {
    return {width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, argb)};
}

Image Photo(int width, int height) {
    Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height)};
    // A fixed seed gives the same picture on every run.
    uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the grain, 0 to 31,
            // comes from higher up.
            const uint32_t grain = (noise >> 16) & 31;
            // The sum may pass 255 and wraps: 250 + 31 becomes 25, a hard edge in the picture.
            const uint32_t red = (x * 255 / width + grain) & 0xff;
            const uint32_t green = (y * 255 / height + grain) & 0xff;
            const uint32_t blue = ((x ^ y) + grain) & 0xff;
            image.argb[static_cast<size_t>(y) * width + x] =
                0xFF000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return image;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16}) {
        // Subtract as signed values; unsigned ones would wrap when b's channel is larger. The top
        // byte is never compared, and a difference equal to the tolerance passes.
        const int difference =
            static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}

Bytes EncodeJpeg(const Image& image, JpegForm form, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    // Installed before jpeg_create_compress, which can already report errors.
    error.error_exit = StopOnJpegError;
    jpeg_create_compress(&cinfo);
    // A null buffer of size 0 makes jpeg_mem_dest allocate and grow its own, which this function
    // must free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = JpegComponents(form);
    cinfo.in_color_space = JpegInputSpace(form);
    // Needs in_color_space set already, as it picks the stored colour space and tables from it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Declared here so that it lives until jpeg_finish_compress; only ScanPerCoefficient uses it.
    const std::vector<jpeg_scan_info> scans = ScanPerCoefficient();
    SetJpegForm(&cinfo, form, scans);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * cinfo.input_components);
    // jpeg_write_scanlines advances next_scanline, so the loop has no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < image.width; ++x) {
            SamplesOf(image.At(x, static_cast<int>(cinfo.next_scanline)), form,
                      &row[static_cast<size_t>(x) * cinfo.input_components]);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copy only after jpeg_finish_compress, which writes the last bytes and sets the final buffer
    // and size. Destroying cinfo does not free the buffer.
    Bytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

Bytes EncodePng(const Image& image, PngForm form) {
    const PngLayout layout = LayoutOf(form);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, StopOnPngError, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes bytes;
    png_set_write_fn(png, &bytes, AppendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), layout.depth, layout.colorType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Stays null for the other forms, which tells PngRow to write samples instead of indexes.
    std::unique_ptr<PngPalette> palette;
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        palette = std::make_unique<PngPalette>(image, layout.depth);
        palette->Attach(png, info);
    }
    if (form == PngForm::RgbKey) AttachColourKey(png, info, image);
    // Writes the chunks that precede the pixels, so the palette and colour key must be attached by
    // now.
    png_write_info(png, info);
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    // png_write_image takes the whole picture at once and goes over it several times when
    // interlaced. Rows are already packed and big-endian, so libpng needs no transformations.
    for (int y = 0; y < image.height; ++y) rows.push_back(PngRow(image, y, form, palette.get()));
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

Bytes PngChunk(const char (&type)[5], const Bytes& data) {
    // Length and type take 8 bytes and the CRC 4, so empty data makes a 12-byte chunk.
    Bytes chunk(8 + data.size() + 4);
    PutBigEndian32(chunk.data(), static_cast<uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    // The CRC covers type and data but not the length, while the length counts the data alone.
    PutBigEndian32(chunk.data() + 8 + data.size(), Crc32(chunk.data() + 4, 4 + data.size()));
    return chunk;
}

void PatchPngSize(Bytes* png, uint32_t width, uint32_t height) {
    // Signature (8), IHDR length (4) and type (4), then width and height.
    PutBigEndian32(png->data() + 16, width);
    PutBigEndian32(png->data() + 20, height);
    // Done last, over the new sizes: 4 type bytes and 13 header bytes from offset 12, with the CRC
    // right behind at 29. The file must therefore begin with a complete IHDR; the pixel data is
    // left as it was.
    PutBigEndian32(png->data() + 29, Crc32(png->data() + 12, 17));
}

// Baseline, extended and progressive frames, which share one header layout.
size_t JpegFrameStart(const Bytes& jpeg) {
    return FindJpegSegment(jpeg, {0xC0, 0xC1, 0xC2});
}

void PatchJpegSize(Bytes* jpeg, uint16_t width, uint16_t height) {
    const size_t frame = JpegFrameStart(*jpeg);
    // Marker (2), length (2), precision (1), then height and width.
    (*jpeg)[frame + 5] = static_cast<uint8_t>(height >> 8);
    (*jpeg)[frame + 6] = static_cast<uint8_t>(height);
    (*jpeg)[frame + 7] = static_cast<uint8_t>(width >> 8);
    (*jpeg)[frame + 8] = static_cast<uint8_t>(width);
}

size_t JpegScanDataStart(const Bytes& jpeg) {
    const size_t scan = FindJpegSegment(jpeg, {0xDA});
    // The length again leaves out the marker. A three-component scan header has length 12, so its
    // data starts 14 bytes after the marker.
    return scan + 2 + ((jpeg[scan + 2] << 8) | jpeg[scan + 3]);
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this check catches that too.
    if (!file) throw std::runtime_error("cannot write " + path);
}

void WriteFile(const std::string& path, std::string_view text) {
    WriteFile(path, Bytes(text.begin(), text.end()));
}

// The current folder belongs to the whole process, so nested objects must end in reverse order.
// previous_ is read before the change.
ScratchFolder::ScratchFolder() : previous_(std::filesystem::current_path()) {
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/tilora-test-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
    std::filesystem::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Leave the folder before deleting it. The error_code overloads report failures without
    // throwing, which a destructor must not do.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tilora::testpics
