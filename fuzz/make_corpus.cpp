// Writes the fuzzers' seed corpus: small pictures in every variant the test writers make.
// Usage: make_corpus DIR  (files go to DIR/<fuzz target>/)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pictures_raw.h"
#if __has_include("pictures.h")
#include "pictures.h"
// Builds small picture files in memory, one per format variant, and writes them under the
// directory named on the command line, with a subfolder for each fuzz target. The Add functions
// append to one shared vector, and main starts writing once all of them have run. The loader's
// group copies seeds the other groups made, so it has to be added last. Without the macro defined
// here, the JPEG and PNG seeds are left out and the other formats are still written.
#define TILORA_HAVE_JPEG_PNG_WRITERS 1
#endif

namespace {

using namespace tilora::testpics;
using File = std::vector<uint8_t>;

// Pairs a variant's file stem with the writer options that produce it. The tables rely on
// designated initialisers, so a field left out keeps its default, and those given must follow the
// order in which Options declares them.
template <typename Options>
struct Form {
    const char* name;
    Options options;
};

// target becomes the subfolder and name the file in it, extension included. AddLoaderSeeds looks
// seeds up by that full name.
struct Seed {
    std::string target;
    std::string name;
    File bytes;
};

// A few colours repeated, for the palette and colour-map forms.
std::vector<uint32_t> FewColours(int width, int height, int count) {
    std::vector<uint32_t> pixels(size_t(width) * height);
    // With count 2 the pixels alternate between 0xff113355 and 0xff407e72. From index 6 on the sum
    // outgrows 24 bits, but the excess lands in the alpha byte, which is already 0xff, so the
    // pixels stay opaque. The multiplier is odd, which keeps the low 24 bits different for each
    // index.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xff000000u | uint32_t(i % count * 0x2f4b1d + 0x113355);
    return pixels;
}

void AddBmpSeeds(std::vector<Seed>& seeds) {
    // At 24 bits a row of 7 pixels takes 21 bytes, which BMP pads to 24, so the seeds include rows
    // with padding.
    const int w = 7, h = 5;
    auto pattern = RawTestPattern(w, h);
    const Form<BmpOptions> forms[] = {
        {"1bit", {.bitsPerPixel = 1}},
        {"4bit", {.bitsPerPixel = 4}},
        {"8bit", {.bitsPerPixel = 8}},
        {"8bit_topdown", {.bitsPerPixel = 8, .topDown = true}},
        {"8bit_core", {.bitsPerPixel = 8, .headerSize = 12}},
        {"16bit_555", {.bitsPerPixel = 16}},
        {"16bit_565", {.bitsPerPixel = 16, .bitfields = true}},
        {"24bit", {}},
        {"24bit_topdown", {.topDown = true}},
        {"24bit_core", {.headerSize = 12}},
        {"32bit", {.bitsPerPixel = 32}},
        {"32bit_fields", {.bitsPerPixel = 32, .bitfields = true}},
        {"32bit_v4_alpha", {.bitsPerPixel = 32, .headerSize = 108, .bitfields = true}},
        {"32bit_v5_alpha", {.bitsPerPixel = 32, .headerSize = 124, .bitfields = true}},
    };
    for (const auto& form : forms) {
        int bits = form.options.bitsPerPixel;
        // A 1-bit or 4-bit palette has room for just 2 or 16 colours, which is what 1 << bits
        // yields; deeper forms take the full pattern.
        auto pixels = bits <= 4 ? FewColours(w, h, 1 << bits) : pattern;
        seeds.push_back(
            {"fuzz_bmp", std::string(form.name) + ".bmp", WriteBmp(w, h, pixels, form.options)});
    }
}

void AddTgaSeeds(std::vector<Seed>& seeds) {
    const int w = 7, h = 5;
    auto pattern = RawTestPattern(w, h), few = FewColours(w, h, 6);
    const Form<TgaOptions> forms[] = {
        {"24bit", {}},
        {"24bit_topleft", {.topLeft = true}},
        {"24bit_righttoleft_id", {.rightToLeft = true, .idLength = 5}},
        {"32bit", {.bitsPerPixel = 32}},
        {"16bit", {.bitsPerPixel = 16}},
        {"15bit", {.bitsPerPixel = 15}},
        {"grey8", {.kind = TgaKind::Grey, .bitsPerPixel = 8}},
        {"grey16", {.kind = TgaKind::Grey, .bitsPerPixel = 16}},
        {"mapped24", {.kind = TgaKind::ColourMapped, .bitsPerPixel = 8}},
        {"mapped32_first3",
         {.kind = TgaKind::ColourMapped,
          .bitsPerPixel = 8,
          .mapEntryBits = 32,
          .mapFirstIndex = 3}},
        {"mapped16_index16",
         {.kind = TgaKind::ColourMapped, .bitsPerPixel = 16, .mapEntryBits = 16}},
        {"rle24", {.rle = true}},
        {"rle32_topleft", {.bitsPerPixel = 32, .rle = true, .topLeft = true}},
        {"rle16", {.bitsPerPixel = 16, .rle = true}},
        {"rle_grey", {.kind = TgaKind::Grey, .bitsPerPixel = 8, .rle = true}},
        {"rle_mapped", {.kind = TgaKind::ColourMapped, .bitsPerPixel = 8, .rle = true}},
    };
    for (const auto& form : forms) {
        // Only the colour-mapped forms, run-length coded or not, get the six-colour picture,
        // because their map must hold each colour used.
        bool mapped = form.options.kind == TgaKind::ColourMapped;
        seeds.push_back({"fuzz_tga", std::string(form.name) + ".tga",
                         WriteTga(w, h, mapped ? few : pattern, form.options)});
    }
}

void AddDdsSeeds(std::vector<Seed>& seeds) {
    // Neither side is a multiple of 4, so the DXT forms need 3 by 2 blocks, covering 12 by 8
    // pixels, and the right and bottom blocks are only partly used.
    const int w = 9, h = 6;
    auto pattern = RawTestPattern(w, h);
    const Form<DdsOptions> forms[] = {
        {"bgra8888", {}},
        {"rgba8888", {.format = DdsFormat::Rgba8888}},
        {"bgrx8888", {.format = DdsFormat::Bgrx8888}},
        {"bgr888", {.format = DdsFormat::Bgr888}},
        {"rgb565", {.format = DdsFormat::Rgb565}},
        {"argb1555", {.format = DdsFormat::Argb1555}},
        {"argb4444", {.format = DdsFormat::Argb4444}},
        {"dxt1", {.format = DdsFormat::Dxt1}},
        {"dxt3", {.format = DdsFormat::Dxt3}},
        {"dxt5_mips", {.format = DdsFormat::Dxt5, .mipLevels = 3}},
        {"dx10_bgra", {.dx10 = true}},
        {"dx10_bc1", {.format = DdsFormat::Dxt1, .dx10 = true}},
        {"dx10_bc3", {.format = DdsFormat::Dxt5, .dx10 = true}},
    };
    for (const auto& form : forms)
        seeds.push_back(
            {"fuzz_dds", std::string(form.name) + ".dds", WriteDds(w, h, pattern, form.options)});
}

#ifdef TILORA_HAVE_JPEG_PNG_WRITERS
void AddJpegPngSeeds(std::vector<Seed>& seeds) {
    Image photo = Photo(24, 16);
    for (auto [name, form] :
         {std::pair{"colour", JpegForm::Colour}, std::pair{"grey", JpegForm::Grey},
          std::pair{"progressive", JpegForm::Progressive}, std::pair{"cmyk", JpegForm::Cmyk},
          std::pair{"ycck", JpegForm::Ycck},
          std::pair{"scan_per_coefficient", JpegForm::ScanPerCoefficient}})
        seeds.push_back({"fuzz_jpeg", std::string(name) + ".jpg", EncodeJpeg(photo, form, 80)});
    Image small = Photo(8, 6);
    for (auto [name, form] :
         {std::pair{"rgb8", PngForm::Rgb8}, std::pair{"rgba8", PngForm::Rgba8},
          std::pair{"grey1", PngForm::Grey1}, std::pair{"grey16", PngForm::Grey16},
          std::pair{"palette4", PngForm::Palette4},
          std::pair{"interlaced", PngForm::Rgba8Interlaced}}) {
        // A 4-bit palette holds at most 16 colours, so this form gets a single-colour picture
        // instead of the photo.
        Image source = form == PngForm::Palette4 ? Solid(8, 6, 0xff336699) : small;
        seeds.push_back({"fuzz_png", std::string(name) + ".png", EncodePng(source, form)});
    }
}
#endif

// The loader tries every reader, so it starts from one file of each format.
void AddLoaderSeeds(std::vector<Seed>& seeds) {
    // Copies are gathered apart from seeds, since appending to it inside the loop could reallocate
    // it and leave the loop's iterators and the seed reference dangling.
    std::vector<Seed> picked;
    for (const Seed& seed : seeds) {
        const std::string& n = seed.name;
        // These are exact matches, extension included, so 24bit.tga is not taken for 24bit.bmp.
        // Renaming one of these variants in its table drops it from the loader's corpus without an
        // error.
        if (n == "24bit.bmp" || n == "rle_mapped.tga" || n == "dxt5_mips.dds" ||
            n == "colour.jpg" || n == "rgba8.png")
            picked.push_back({"fuzz_loader", seed.name, seed.bytes});
    }
    seeds.insert(seeds.end(), picked.begin(), picked.end());
#ifdef TILORA_HAVE_JPEG_PNG_WRITERS
    // The game's own size, so that inputs reach the cutting into panels, not only refusals.
    seeds.push_back({"fuzz_loader", "panels480.jpg",
                     EncodeJpeg(PanelPattern(480, 480), JpegForm::Colour, 30)});
    // 480 is four panels of 120 pixels, the 4 by 4 grid that fuzz_loader requests.
    seeds.push_back({"fuzz_loader", "panels480_grey.jpg",
                     EncodeJpeg(PanelPattern(480, 480), JpegForm::Grey, 20)});
    seeds.push_back({"fuzz_loader", "panels480_palette.png",
                     EncodePng(Solid(480, 480, 0xff336699), PngForm::Palette4)});
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2 and a seed that came out empty with 1, so a calling script can tell
    // them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<Seed> seeds;
    AddBmpSeeds(seeds);
    AddTgaSeeds(seeds);
    AddDdsSeeds(seeds);
#ifdef TILORA_HAVE_JPEG_PNG_WRITERS
    AddJpegPngSeeds(seeds);
#endif
    AddLoaderSeeds(seeds);
    for (const Seed& seed : seeds) {
        // Stops at the first empty seed; files written before it stay on disk.
        if (seed.bytes.empty()) {
            std::fprintf(stderr, "no seed made for %s/%s\n", seed.target.c_str(),
                         seed.name.c_str());
            return 1;
        }
        std::filesystem::path folder = std::filesystem::path(argv[1]) / seed.target;
        // An existing folder is no error here, so the tool can run again on the same directory.
        std::filesystem::create_directories(folder);
        // The temporary stream truncates an older file of that name and closes it at the end of
        // the statement.
        std::ofstream(folder / seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.bytes.data()),
                   std::streamsize(seed.bytes.size()));
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), argv[1]);
    return 0;
}
