// The BMP, TGA and DDS readers: the variants they decode and the hostile files they refuse.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "internal.h"
#include "pictures_raw.h"

// The largest single allocation made while a watch is on: readers must refuse a huge size
// before they ask for memory.
namespace {
// On just while Read is inside a reader, so allocations by the tests and by googletest do not
// count. Atomic because the replaced operator new serves the whole program and may be called from
// any thread.
std::atomic<bool> watchingAllocations{false};
// The largest single request, not a running total; Read sets it back to 0 before each call.
std::atomic<size_t> largestAllocation{0};
}  // namespace

// Replaces the global operator new for the whole test program; the standard array form calls it
// too. Memory that a library takes directly from malloc does not pass through here and is not
// measured.
void* operator new(size_t size) {
    if (watchingAllocations.load(std::memory_order_relaxed)) {
        size_t seen = largestAllocation.load();
        // Raises the maximum without a lock. When the exchange fails, seen is reloaded with the
        // current value, so the loop ends either once size is stored or once another thread has
        // stored something at least as large.
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, but operator new has to return a real pointer, so a request for 0
    // bytes takes 1.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The replaced new takes its memory from malloc, so free is the matching release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
// The compiler may call this sized form when it knows the type. It has to release through free as
// well, and free does not need the size.
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using tilora::Picture;
using tilora::ReadOutcome;
using namespace tilora::testpics;
using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<uint32_t>;
using Reader = ReadOutcome (*)(const uint8_t*, size_t, Picture*);
const Reader kBmp = tilora::ReadBmp;
const Reader kTga = tilora::ReadTga;
const Reader kDds = tilora::ReadDds;

// The file's bytes end right where an inaccessible page begins, so a read past them faults
// even without a sanitizer.
class GuardedBytes {
   public:
    // Maps the data pages plus one, closes the last page and places the bytes flush against it.
    // With 4096-byte pages, 5000 bytes need 2 data pages and 12288 bytes mapped, and data_ is
    // base_ + 8192 - 5000 = base_ + 3192. An empty file needs no data page, so data_ points at the
    // closed page and reading even one byte faults.
    explicit GuardedBytes(const Bytes& bytes) {
        size_t page = size_t(sysconf(_SC_PAGESIZE));
        size_t dataPages = (bytes.size() + page - 1) / page;
        length_ = (dataPages + 1) * page;
        void* base =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(base);
        mprotect(base_ + dataPages * page, page, PROT_NONE);
        // The slack is in front of the data, so it is reads past the end that fault. The start
        // address follows from the file's size and may be odd, so a reader must not count on
        // alignment.
        data_ = base_ + dataPages * page - bytes.size();
        // An empty vector may have a null data(), and memcpy must not be given null even for 0
        // bytes.
        if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
        size_ = bytes.size();
    }
    ~GuardedBytes() { munmap(base_, length_); }
    // The destructor unmaps base_, so a copy would release the same mapping twice.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

   private:
    uint8_t* base_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t size_ = 0;
};

// One read's outcome in a form that outlives the call: the reason is copied into a string, with
// null turned into an empty one.
struct Result {
    bool accepted = false;
    std::string reason;
    Picture picture;
};

constexpr uint32_t kUntouched = 0xdeadbeef;

// Reads from guarded memory, watching allocations; a refusal must leave the picture alone.
Result Read(Reader reader, const Bytes& bytes, size_t* largest = nullptr) {
    GuardedBytes guarded(bytes);
    Result result;
    // No reader can produce a width of -7, and the single marked pixel shows a resize or an
    // overwrite. Together they prove that a refusing reader has not touched the picture.
    result.picture.width = -7;
    result.picture.argb = {kUntouched};
    // Order matters: the guarded copy and the sentinel pixel are allocated first, then the maximum
    // is cleared, then the watch goes on. It goes off straight after the call, before the reason
    // is copied, so what is measured is the reader's own work.
    largestAllocation = 0;
    watchingAllocations = true;
    ReadOutcome outcome = reader(guarded.data(), guarded.size(), &result.picture);
    watchingAllocations = false;
    if (largest) *largest = largestAllocation;
    result.accepted = outcome.accepted;
    result.reason = outcome.reason ? outcome.reason : "";
    // These checks sit here so that every refusal gets them, including those met in the prefix and
    // corpus tests, which do not look at the reason themselves.
    if (!outcome.accepted) {
        EXPECT_FALSE(result.reason.empty()) << "a refusal names its reason";
        EXPECT_EQ(result.picture.width, -7) << result.reason;
        EXPECT_EQ(result.picture.argb, Pixels{kUntouched}) << result.reason;
    }
    return result;
}

// Shifts first, then masks: shift 24 gives alpha, 16 red, 8 green and 0 blue. Channel(0xff336699,
// 8) is 0x66 = 102. The int result lets the caller subtract two channels without wrapping.
int Channel(uint32_t argb, int shift) {
    return int(argb >> shift & 0xff);
}

// Compares every channel, alpha included, within tolerance; reports the first difference.
void ExpectPixels(const Picture& picture, int width, int height, const Pixels& expected,
                  int tolerance) {
    // Each ASSERT leaves just this function, so the caller carries on with its next variant. They
    // have to come first because the loop below indexes both vectors by one count.
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    ASSERT_EQ(picture.argb.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        for (int shift : {0, 8, 16, 24}) {
            // Channels are compared one by one; on whole pixels, a difference of 1 in red would
            // count as 65536.
            if (std::abs(Channel(picture.argb[i], shift) - Channel(expected[i], shift)) >
                tolerance) {
                ADD_FAILURE() << "pixel (" << i % width << "," << i / width << ") is " << std::hex
                              << picture.argb[i] << ", expected " << expected[i];
                return;
            }
        }
    }
}

// ---- Pictures ----

Pixels Opaque(Pixels pixels) {
    // The expected result for formats that store no alpha, whose pixels must come out with alpha
    // 255. The vector is taken by value, so the caller's pattern stays as it was.
    for (uint32_t& p : pixels) p |= 0xff000000;
    return pixels;
}
Pixels OneBitAlpha(Pixels pixels) {
    // Reduces alpha to its top bit: 0x80 and above become 255, anything lower becomes 0. The
    // colour stays even where alpha is 0, so the 16-bit readers must keep the colour of
    // transparent pixels.
    for (uint32_t& p : pixels) p = (p & 0xffffff) | (p >> 31 ? 0xff000000 : 0);
    return pixels;
}
Pixels Grey(Pixels pixels) {
    // Copies red into green and blue and keeps alpha: 0x80336699 becomes 0x80333333.
    for (uint32_t& p : pixels) p = (p & 0xff000000) | (p >> 16 & 0xff) * 0x010101;
    return pixels;
}
// Cycles through colours in a pattern that differs from row to row.
Pixels Cycle(int width, int height, const Pixels& colours) {
    // Row y starts 3 * y colours further on: with 16 colours row 1 starts at colour 3, with three
    // colours each row starts at colour 0. The list must not be empty, since its size is the
    // divisor.
    Pixels out(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[size_t(y) * width + x] = colours[(x + 3 * y) % colours.size()];
    return out;
}
Pixels Colours(int count) {
    // Colour 0 is 0x102030 and colour 1 is 0x4b3d57. The multiplier is odd, so for these small
    // counts the values differ from one another even after the cut to 24 bits. The hostile tests
    // rely on that when they count three palette entries.
    Pixels out;
    for (int i = 0; i < count; ++i)
        out.push_back(0xff000000 | (uint32_t(i * 0x3b1d27 + 0x102030) & 0xffffff));
    return out;
}

// A colour stored exactly by 565 (channels widened by repeating their top bits).
uint32_t Exact565(uint32_t r5, uint32_t g6, uint32_t b5, uint32_t alpha = 255) {
    // For (16, 32, 8), red is 128 | 4 = 132, green 128 | 2 = 130 and blue 64 | 2 = 66, giving
    // 0xff848242. Repeating the top bits maps the largest stored value to exactly 255, which a
    // plain shift would not.
    return alpha << 24 | (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// Flat 4x4 blocks and two-colour checkered ones, each a block formats stores exactly;
// alphas picks each block's alpha (and its checker partner's).
Pixels Blocks(int width, int height, const std::vector<uint32_t>& alphas) {
    const Pixels colours = {Exact565(31, 0, 0),  Exact565(0, 63, 0),  Exact565(0, 0, 31),
                            Exact565(16, 32, 8), Exact565(3, 60, 27), Exact565(31, 63, 31),
                            Exact565(0, 0, 0),   Exact565(20, 10, 5)};
    Pixels out(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Numbers the blocks with 5 per row of blocks, enough for the narrow pictures used
            // here. At 9 x 6 the numbers are 0, 1, 2 and 5, 6, 7, so the second row does not
            // repeat the first.
            int block = x / 4 + 5 * (y / 4);
            // Odd blocks are checkered and even ones flat. No block holds more than two colours or
            // two alphas, so a block's two endpoints can store them all and the comparison can be
            // exact.
            bool checker = block % 2 && (x + y) % 2;
            int pick = (block + (checker ? 3 : 0)) % int(colours.size());
            // With alphas {255, 0, 255}, block 1 mixes alphas[1] = 0 with alphas[2] = 255, so
            // transparent and opaque texels share one block.
            uint32_t alpha = alphas[(block + (checker ? 1 : 0)) % alphas.size()];
            out[size_t(y) * width + x] = (colours[size_t(pick)] & 0xffffff) | alpha << 24;
        }
    }
    return out;
}
// DXT1's transparent texels decode as transparent black.
Pixels ClearToBlack(Pixels pixels) {
    for (uint32_t& p : pixels)
        if (p >> 24 == 0) p = 0;
    return pixels;
}

// ---- Decoded variants ----

struct Variant {
    std::string name;
    Reader reader;
    // An empty file means that the writer could not make this variant, and ExpectDecodes fails on
    // it.
    Bytes file;
    int width, height;
    // What the reader must return, which can differ from what the writer was given: a format
    // without alpha expects opaque pixels, for example.
    Pixels expected;
    // The largest difference allowed per channel. It is 0 wherever the format stores the expected
    // values exactly and above 0 just where channels have 4 or 5 bits.
    int tolerance;
};

std::vector<Variant> BmpVariants() {
    const int w = 13, h = 7;  // odd width: every depth needs row padding
    // The picture has 13 * 7 = 91 pixels, so the pattern cannot need more than the 256 colours of
    // an 8-bit palette. Rows are padded to 4 bytes: 13 become 16 at 8 bits, 26 become 28 at 16
    // bits and 39 become 40 at 24 bits.
    Pixels pattern = RawTestPattern(w, h), two = Cycle(w, h, Colours(2)),
           sixteen = Cycle(w, h, Colours(16));
    BmpOptions v4Alpha{.bitsPerPixel = 32, .headerSize = 108, .bitfields = true};
    // Puts alpha in the lowest byte and red in the highest, so a reader that assumed a fixed byte
    // order in place of the masks would fail.
    BmpOptions v5Rgba{.bitsPerPixel = 32,
                      .headerSize = 124,
                      .bitfields = true,
                      .masks = {0xff000000, 0xff0000, 0xff00, 0xff}};
    // Four-bit channels widen in steps of 17, so a rounded value is at most 8 away from its
    // source; the tolerance of 9 for this variant covers that.
    BmpOptions v4Argb4444{.bitsPerPixel = 16,
                          .headerSize = 108,
                          .bitfields = true,
                          .masks = {0x0f00, 0x00f0, 0x000f, 0xf000}};
    // Ten bits hold any 8-bit value without loss, hence tolerance 0 despite the unusual width. The
    // alpha mask is 0, so the pixels must come out opaque.
    BmpOptions tenBit{
        .bitsPerPixel = 32, .bitfields = true, .masks = {0x3ff00000, 0x000ffc00, 0x000003ff, 0}};
    return {
        {"1-bit palette", kBmp, WriteBmp(w, h, two, {.bitsPerPixel = 1}), w, h, two, 0},
        {"4-bit palette", kBmp, WriteBmp(w, h, sixteen, {.bitsPerPixel = 4}), w, h, sixteen, 0},
        {"8-bit palette", kBmp, WriteBmp(w, h, pattern, {.bitsPerPixel = 8}), w, h, Opaque(pattern),
         0},
        {"8-bit palette, top-down", kBmp,
         WriteBmp(w, h, pattern, {.bitsPerPixel = 8, .topDown = true}), w, h, Opaque(pattern), 0},
        {"OS/2 core header, 8-bit", kBmp,
         WriteBmp(w, h, pattern, {.bitsPerPixel = 8, .headerSize = 12}), w, h, Opaque(pattern), 0},
        {"OS/2 core header, 24-bit", kBmp,
         WriteBmp(w, h, pattern, {.bitsPerPixel = 24, .headerSize = 12}), w, h, Opaque(pattern), 0},
        {"16-bit 555", kBmp, WriteBmp(w, h, pattern, {.bitsPerPixel = 16}), w, h, Opaque(pattern),
         5},
        {"16-bit 565 bit fields", kBmp,
         WriteBmp(w, h, pattern, {.bitsPerPixel = 16, .bitfields = true}), w, h, Opaque(pattern),
         5},
        {"16-bit 4444 with alpha, V4", kBmp, WriteBmp(w, h, pattern, v4Argb4444), w, h, pattern, 9},
        {"24-bit", kBmp, WriteBmp(w, h, pattern), w, h, Opaque(pattern), 0},
        {"24-bit top-down", kBmp, WriteBmp(w, h, pattern, {.topDown = true}), w, h, Opaque(pattern),
         0},
        {"24-bit V5 header", kBmp, WriteBmp(w, h, pattern, {.headerSize = 124}), w, h,
         Opaque(pattern), 0},
        {"32-bit plain ignores the spare byte", kBmp, WriteBmp(w, h, pattern, {.bitsPerPixel = 32}),
         w, h, Opaque(pattern), 0},
        {"32-bit bit fields without an alpha mask", kBmp,
         WriteBmp(w, h, pattern, {.bitsPerPixel = 32, .bitfields = true}), w, h, Opaque(pattern),
         0},
        {"32-bit 10-bit channels", kBmp, WriteBmp(w, h, pattern, tenBit), w, h, Opaque(pattern), 0},
        {"32-bit V4 with alpha mask", kBmp, WriteBmp(w, h, pattern, v4Alpha), w, h, pattern, 0},
        {"32-bit V5 RGBA masks", kBmp, WriteBmp(w, h, pattern, v5Rgba), w, h, pattern, 0},
        {"1 x 1", kBmp, WriteBmp(1, 1, {0xff123456}), 1, 1, {0xff123456}, 0},
    };
}

std::vector<Variant> TgaVariants() {
    const int w = 11, h = 6;
    Pixels pattern = RawTestPattern(w, h), grey = Grey(pattern), few = Cycle(w, h, Colours(9));
    Pixels fewWithAlpha = few;
    // The colour index is (x + 3 * y) % 9 and the alpha index (x + 2 * y) % 9, so they drift apart
    // by one with each row. Six rows give 54 different pixel values, and a colour map must tell
    // entries apart by alpha as well as by colour. The alphas run from 0 to 8 * 28 = 224.
    for (size_t i = 0; i < few.size(); ++i)
        fewWithAlpha[i] = (few[i] & 0xffffff) | uint32_t(i % 9 * 28) << 24;
    // A TGA packet covers at most 128 pixels, so a run that starts at pixel 128 passes the end of
    // the first row at pixel 200.
    Pixels flat(size_t(200) * 3, 0xff336699);  // runs reach across rows
    // Builds the options for colour-mapped files. The first index moves the whole map: nine
    // colours from 200 still fit 8-bit indexes, but from 300 they need 16 bits, since 8 bits stop
    // at 255.
    auto mapped = [](int entryBits, bool rle = false, int first = 0, int bits = 8) {
        return TgaOptions{.kind = TgaKind::ColourMapped,
                          .bitsPerPixel = bits,
                          .rle = rle,
                          .mapEntryBits = entryBits,
                          .mapFirstIndex = first};
    };
    // The four pixel orders expect one and the same picture, so the reader has to bring each to
    // top-down, left to right. An ID field of 255 bytes is the longest its one-byte length allows,
    // and the reader has to skip it to find the pixels.
    return {
        {"24-bit bottom-up", kTga, WriteTga(w, h, pattern), w, h, Opaque(pattern), 0},
        {"24-bit top-down", kTga, WriteTga(w, h, pattern, {.topLeft = true}), w, h, Opaque(pattern),
         0},
        {"24-bit right to left", kTga, WriteTga(w, h, pattern, {.rightToLeft = true}), w, h,
         Opaque(pattern), 0},
        {"24-bit top-down right to left, ID field", kTga,
         WriteTga(w, h, pattern, {.topLeft = true, .rightToLeft = true, .idLength = 255}), w, h,
         Opaque(pattern), 0},
        {"32-bit with alpha", kTga, WriteTga(w, h, pattern, {.bitsPerPixel = 32}), w, h, pattern,
         0},
        {"16-bit with alpha bit", kTga, WriteTga(w, h, OneBitAlpha(pattern), {.bitsPerPixel = 16}),
         w, h, OneBitAlpha(pattern), 5},
        {"15-bit", kTga, WriteTga(w, h, pattern, {.bitsPerPixel = 15}), w, h, Opaque(pattern), 5},
        {"grey", kTga, WriteTga(w, h, grey, {.kind = TgaKind::Grey, .bitsPerPixel = 8}), w, h,
         Opaque(grey), 0},
        {"grey with alpha", kTga, WriteTga(w, h, grey, {.kind = TgaKind::Grey, .bitsPerPixel = 16}),
         w, h, grey, 0},
        {"colour map of 24-bit entries", kTga, WriteTga(w, h, few, mapped(24)), w, h, few, 0},
        {"colour map of 32-bit entries", kTga, WriteTga(w, h, fewWithAlpha, mapped(32)), w, h,
         fewWithAlpha, 0},
        {"colour map of 16-bit entries", kTga,
         WriteTga(w, h, OneBitAlpha(fewWithAlpha), mapped(16)), w, h, OneBitAlpha(fewWithAlpha), 5},
        {"colour map of 15-bit entries", kTga, WriteTga(w, h, few, mapped(15)), w, h, few, 5},
        {"colour map from index 200", kTga, WriteTga(w, h, few, mapped(24, false, 200)), w, h, few,
         0},
        {"colour map with 16-bit indexes", kTga, WriteTga(w, h, few, mapped(24, false, 300, 16)), w,
         h, few, 0},
        {"run-length 24-bit", kTga, WriteTga(w, h, pattern, {.rle = true}), w, h, Opaque(pattern),
         0},
        {"run-length 32-bit top-down", kTga,
         WriteTga(w, h, pattern, {.bitsPerPixel = 32, .rle = true, .topLeft = true}), w, h, pattern,
         0},
        {"run-length grey", kTga,
         WriteTga(w, h, grey, {.kind = TgaKind::Grey, .bitsPerPixel = 8, .rle = true}), w, h,
         Opaque(grey), 0},
        {"run-length colour map", kTga, WriteTga(w, h, few, mapped(24, true, 7)), w, h, few, 0},
        {"run-length runs across rows", kTga, WriteTga(200, 3, flat, {.rle = true}), 200, 3, flat,
         0},
    };
}

std::vector<Variant> DdsVariants() {
    // Nine by six needs 3 x 2 blocks. The last column of blocks gives one pixel a row and the
    // bottom blocks give two rows, so 54 of the 96 decoded texels are kept.
    const int w = 9, h = 6;  // block formats: partial blocks on the right and bottom
    Pixels pattern = RawTestPattern(w, h);
    Pixels opaqueBlocks = Blocks(w, h, {255});
    // Alpha is 0 or 255 because DXT1 can do no more than switch a texel off, and doing so loses
    // its colour; ClearToBlack makes the expected pixels match.
    Pixels clearBlocks = ClearToBlack(Blocks(w, h, {255, 0, 255}));
    // DXT3 stores 4 bits of alpha per texel, so these are all multiples of 17: 0, 1, 8, 15 and 4
    // times.
    Pixels sharpBlocks = Blocks(w, h, {0, 17, 136, 255, 68});
    // DXT5 stores two 8-bit alpha endpoints per block, so arbitrary values survive exactly as long
    // as a block has no more than two.
    Pixels softBlocks = Blocks(w, h, {3, 250, 128, 77, 200});
    // With mip levels, the smaller pictures follow the full-size one and the expected result stays
    // the full-size one. The block formats have tolerance 0 because Blocks uses just colours that
    // 565 holds. The 1 x 1 DXT1 file still carries a whole 4 x 4 block for its single pixel.
    return {
        {"BGRA 8888", kDds, WriteDds(w, h, pattern), w, h, pattern, 0},
        {"RGBA 8888", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Rgba8888}), w, h, pattern,
         0},
        {"BGRX 8888", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Bgrx8888}), w, h,
         Opaque(pattern), 0},
        {"BGR 888", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Bgr888}), w, h,
         Opaque(pattern), 0},
        {"RGB 565", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Rgb565}), w, h,
         Opaque(pattern), 5},
        {"ARGB 1555", kDds, WriteDds(w, h, OneBitAlpha(pattern), {.format = DdsFormat::Argb1555}),
         w, h, OneBitAlpha(pattern), 5},
        {"ARGB 4444", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Argb4444}), w, h, pattern,
         9},
        {"with mip levels", kDds, WriteDds(w, h, pattern, {.mipLevels = 4}), w, h, pattern, 0},
        {"DX10 BGRA", kDds, WriteDds(w, h, pattern, {.dx10 = true}), w, h, pattern, 0},
        {"DX10 RGBA", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Rgba8888, .dx10 = true}),
         w, h, pattern, 0},
        {"DX10 BGRX", kDds, WriteDds(w, h, pattern, {.format = DdsFormat::Bgrx8888, .dx10 = true}),
         w, h, Opaque(pattern), 0},
        {"DXT1", kDds, WriteDds(w, h, opaqueBlocks, {.format = DdsFormat::Dxt1}), w, h,
         opaqueBlocks, 0},
        {"DXT1 with transparent texels", kDds,
         WriteDds(w, h, clearBlocks, {.format = DdsFormat::Dxt1}), w, h, clearBlocks, 0},
        {"DXT3", kDds, WriteDds(w, h, sharpBlocks, {.format = DdsFormat::Dxt3}), w, h, sharpBlocks,
         0},
        {"DXT5", kDds, WriteDds(w, h, softBlocks, {.format = DdsFormat::Dxt5}), w, h, softBlocks,
         0},
        {"DXT5 with mip levels", kDds,
         WriteDds(w, h, softBlocks, {.format = DdsFormat::Dxt5, .mipLevels = 3}), w, h, softBlocks,
         0},
        {"DX10 BC1", kDds, WriteDds(w, h, opaqueBlocks, {.format = DdsFormat::Dxt1, .dx10 = true}),
         w, h, opaqueBlocks, 0},
        {"DX10 BC2", kDds, WriteDds(w, h, sharpBlocks, {.format = DdsFormat::Dxt3, .dx10 = true}),
         w, h, sharpBlocks, 0},
        {"DX10 BC3", kDds, WriteDds(w, h, softBlocks, {.format = DdsFormat::Dxt5, .dx10 = true}), w,
         h, softBlocks, 0},
        {"DXT1 1 x 1",
         kDds,
         WriteDds(1, 1, {0xffff0000}, {.format = DdsFormat::Dxt1}),
         1,
         1,
         {0xffff0000},
         0},
    };
}

}  // namespace

namespace {

// Decodes each variant through Read, so from guarded memory. An empty file or a refusal ends the
// loop, because there are no pixels to compare; a wrong pixel is reported and the next variant
// still runs.
void ExpectDecodes(const std::vector<Variant>& variants) {
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        ASSERT_FALSE(v.file.empty()) << "the writer could not make this variant";
        Result result = Read(v.reader, v.file);
        ASSERT_TRUE(result.accepted) << result.reason;
        ExpectPixels(result.picture, v.width, v.height, v.expected, v.tolerance);
    }
}

TEST(BmpReader, DecodesEachVariant) {
    ExpectDecodes(BmpVariants());
}
TEST(TgaReader, DecodesEachVariant) {
    ExpectDecodes(TgaVariants());
}
TEST(DdsReader, DecodesEachVariant) {
    ExpectDecodes(DdsVariants());
}

// Any prefix of a sound file is refused, or (a BMP without its last row's padding, a DDS
// without its smaller levels) gives exactly the whole file's picture.
TEST(RawReaders, EveryPrefixIsRefusedOrWhole) {
    // Takes the table functions themselves, not their results, so each table is built when its
    // turn comes.
    for (auto* variants : {BmpVariants, TgaVariants, DdsVariants}) {
        for (const Variant& v : variants()) {
            SCOPED_TRACE(v.name);
            Result whole = Read(v.reader, v.file);
            ASSERT_TRUE(whole.accepted);
            // Once one length has been accepted, every longer one must be too. A refusal after
            // that would mean that adding sound bytes spoiled the file.
            bool acceptedShorter = false;
            for (size_t length = 0; length < v.file.size(); ++length) {
                // Each prefix is mapped anew with its end against the closed page, so a reader
                // that trusts the header's sizes over the real length faults at once. For the
                // 24-bit BMP, 13 pixels take 39 bytes and one of padding, so the prefix one byte
                // short still has all its pixels.
                Result cut = Read(v.reader, Bytes(v.file.begin(), v.file.begin() + length));
                if (cut.accepted) {
                    ASSERT_EQ(cut.picture.argb, whole.picture.argb) << "accepted " << length;
                } else {
                    ASSERT_FALSE(acceptedShorter) << "refused " << length << " after a shorter one";
                }
                // Updated after the check, so a prefix is judged against the shorter ones and not
                // against itself.
                acceptedShorter |= cut.accepted;
            }
        }
    }
}

// ---- Hostile files ----

Bytes Set8(Bytes bytes, size_t at, uint32_t value) {
    // Patches a copy and returns it, so one sound file can serve many cases. Only the low 8 bits
    // of value are stored, which Set16 relies on. at() throws on an offset outside the file, so a
    // wrong field constant cannot go unnoticed.
    bytes.at(at) = uint8_t(value);
    return bytes;
}
Bytes Set16(Bytes bytes, size_t at, uint32_t value) {
    // Low byte first, the order in which BMP, TGA and DDS store numbers: 16385 is 0x4001 and is
    // written as 0x01, 0x40.
    return Set8(Set8(std::move(bytes), at, value), at + 1, value >> 8);
}
Bytes Set32(Bytes bytes, size_t at, uint32_t value) {
    // Writes the low half and then the high half. Negative sizes are passed as uint32_t, so -4 is
    // stored as 0xfffffffc, its two's complement form.
    return Set16(Set16(std::move(bytes), at, value), at + 2, value >> 16);
}
Bytes Cut(Bytes bytes, size_t length) {
    // Shortens the copy. A length above the file's size would make it longer with zero bytes
    // instead, so callers pass a smaller one.
    bytes.resize(length);
    return bytes;
}
Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

struct Hostile {
    std::string name;
    Reader reader;
    Bytes file;
    // A fragment that the refusal must contain. Without it, a case could pass because some earlier
    // check refused the file for another reason.
    const char* reasonPart;
};

// Every hostile file is refused for the named reason, without a large allocation.
void ExpectRefused(const std::vector<Hostile>& cases) {
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        size_t largest = 0;
        Result result = Read(c.reader, c.file, &largest);
        EXPECT_FALSE(result.accepted);
        EXPECT_NE(result.reason.find(c.reasonPart), std::string::npos) << result.reason;
        // The limit is 65,536 bytes. The largest allowed picture would take 67,108,864 * 4 bytes,
        // 256 MiB, so a reader that allocated by the header before checking the file's length
        // would go far past it.
        EXPECT_LT(largest, size_t{64} << 10) << "allocated before refusing";
    }
}

// BMP fields: file header 14 bytes, then the info header.
constexpr size_t kBmpOffBits = 10, kBmpWidth = 18, kBmpHeight = 22, kBmpPlanes = 26, kBmpBits = 28,
                 kBmpCompression = 30, kBmpColoursUsed = 46, kBmpMasks = 54;

TEST(BmpReader, RefusesHostileFiles) {
    Pixels three = Cycle(4, 2, Colours(3));
    Bytes indexed = WriteBmp(4, 2, three, {.bitsPerPixel = 8});  // pixels at 14 + 40 + 3 * 4
    // That sum, 14 + 40 + 12. A row of four 8-bit pixels needs no padding, so the eight indexes
    // end the file. The palette has entries 0 to 2, and 3 is the smallest index outside it.
    const size_t indexedPixels = 66;
    Bytes plain = WriteBmp(4, 2, RawTestPattern(4, 2));
    // The short info header puts the three colour masks right behind it, at offset 54. The cases
    // overwrite the first mask or all of them, and one cuts the file at 60 so that just 6 of their
    // 12 bytes remain.
    Bytes fields = WriteBmp(4, 2, RawTestPattern(4, 2), {.bitsPerPixel = 16, .bitfields = true});
    // The palette has one colour, so index 1 is already out of range. The row is one byte padded
    // to four, which puts the pixels at size - 4, and 0x01 sets the last of the eight.
    Bytes mono = WriteBmp(8, 1, Cycle(8, 1, Colours(1)), {.bitsPerPixel = 1});
    // The 12-byte header has 16-bit sizes, so its bit count is at 14 + 10 = 24 and not at
    // kBmpBits.
    Bytes core = WriteBmp(4, 2, RawTestPattern(4, 2), {.headerSize = 12});
    // The sizes sit at the limits: 16384 x 4096 is allowed and has to fail on the missing pixels,
    // while 10000 x 10000 has allowed sides but too many pixels. A negative height means top-down,
    // and its magnitude must meet the same limit; that of 0x80000000 does not fit a signed 32-bit
    // number, so negating it in that type would overflow. The 124-byte header is a known kind but
    // would end at 138 in a file of 78 bytes.
    ExpectRefused({
        {"no magic", kBmp, Set8(plain, 1, 'X'), "not a BMP"},
        {"empty", kBmp, {}, "not a BMP"},
        {"file header only", kBmp, Cut(plain, 16), "cut short"},
        {"info header cut", kBmp, Cut(plain, 30), "cut short"},
        {"header of 41 bytes", kBmp, Set32(plain, 14, 41), "unknown kind"},
        {"OS/2 2.x header", kBmp, Set32(plain, 14, 64), "unknown kind"},
        {"header larger than the file", kBmp, Set32(plain, 14, 124), "cut short"},
        {"two planes", kBmp, Set16(plain, kBmpPlanes, 2), "plane"},
        {"2 bits a pixel", kBmp, Set16(plain, kBmpBits, 2), "bit depth"},
        {"64 bits a pixel", kBmp, Set16(plain, kBmpBits, 64), "bit depth"},
        {"OS/2 core with 32 bits", kBmp, Set16(core, 24, 32), "bit depth"},
        {"RLE8", kBmp, Set32(indexed, kBmpCompression, 1), "run-length"},
        {"RLE4", kBmp, Set32(indexed, kBmpCompression, 2), "run-length"},
        {"JPEG inside", kBmp, Set32(plain, kBmpCompression, 4), "JPEG or PNG"},
        {"PNG inside", kBmp, Set32(plain, kBmpCompression, 5), "JPEG or PNG"},
        {"unknown compression", kBmp, Set32(plain, kBmpCompression, 11), "unknown"},
        {"bit fields on 24 bits", kBmp, Set32(plain, kBmpCompression, 3), "bit fields need"},
        {"mask in two runs", kBmp, Set32(fields, kBmpMasks, 0xf0f0), "masks are not usable"},
        {"mask past the pixel", kBmp, Set32(fields, kBmpMasks, 0x1f0000), "masks are not usable"},
        {"no colour masks", kBmp,
         Set32(Set32(Set32(fields, kBmpMasks, 0), kBmpMasks + 4, 0), kBmpMasks + 8, 0),
         "masks are not usable"},
        {"masks cut short", kBmp, Cut(Set32(fields, kBmpOffBits, 54), 60), "masks are cut short"},
        {"width 0", kBmp, Set32(plain, kBmpWidth, 0), "no pixels"},
        {"height 0", kBmp, Set32(plain, kBmpHeight, 0), "no pixels"},
        {"negative width", kBmp, Set32(plain, kBmpWidth, uint32_t(-4)), "no pixels"},
        {"width past the limit", kBmp, Set32(plain, kBmpWidth, 16385), "larger"},
        {"top-down height past the limit", kBmp, Set32(plain, kBmpHeight, uint32_t(-16385)),
         "larger"},
        {"too many pixels", kBmp, Set32(Set32(plain, kBmpWidth, 10000), kBmpHeight, 10000),
         "larger"},
        {"most negative height", kBmp, Set32(plain, kBmpHeight, 0x80000000), "larger"},
        {"largest allowed size, no pixels", kBmp,
         Set32(Set32(plain, kBmpWidth, 16384), kBmpHeight, 4096), "runs past"},
        {"largest width, 32 bits, no pixels", kBmp,
         Set16(Set32(Set32(plain, kBmpWidth, 16384), kBmpHeight, uint32_t(-4096)), kBmpBits, 32),
         "runs past"},
        {"pixel offset past the file", kBmp, Set32(plain, kBmpOffBits, 5000), "runs past"},
        {"pixel offset at 4 GiB", kBmp, Set32(plain, kBmpOffBits, 0xffffffff), "runs past"},
        {"pixel offset inside the header", kBmp, Set32(plain, kBmpOffBits, 20),
         "inside its header"},
        {"last row one byte short", kBmp, Cut(indexed, indexed.size() - 1), "runs past"},
        {"palette past the file", kBmp, Set32(indexed, kBmpColoursUsed, 200), "palette runs past"},
        {"index past the palette", kBmp, Set8(indexed, indexedPixels + 2, 3), "past its palette"},
        {"last index past the palette", kBmp, Set8(indexed, indexed.size() - 1, 255),
         "past its palette"},
        {"1-bit index past a one-colour palette", kBmp, Set8(mono, mono.size() - 4, 0x01),
         "past its palette"},
    });
}

// TGA fields of the 18-byte header.
constexpr size_t kTgaIdLength = 0, kTgaMapType = 1, kTgaType = 2, kTgaMapFirst = 3,
                 kTgaMapLength = 5, kTgaMapBits = 7, kTgaWidth = 12, kTgaHeight = 14, kTgaBits = 16,
                 kTgaDescriptor = 17, kTgaHeaderSize = 18;

TEST(TgaReader, RefusesHostileFiles) {
    Pixels three = Cycle(4, 2, Colours(3));
    Bytes plain = WriteTga(4, 2, RawTestPattern(4, 2));
    Bytes mapped = WriteTga(4, 2, three, {.kind = TgaKind::ColourMapped, .bitsPerPixel = 8});
    // The header, then three map entries of 3 bytes each, so the indexes start at 27.
    const size_t mappedPixels = kTgaHeaderSize + 3 * 3;
    Bytes flat = WriteTga(4, 2, Pixels(8, 0xff102030), {.rle = true});  // one run of 8
    // In a packet's first byte the top bit means a run and the low seven bits hold the count less
    // one, so 0x83 repeats the next pixel 3 + 1 = 4 times.
    Bytes run = {0x83, 0x30, 0x20, 0x10};                               // four pixels
    // Keeps the header of flat, which has no ID field or colour map, and puts another packet
    // stream behind it. The header still asks for 4 x 2 = 8 pixels, and the packet cases are
    // counted against that.
    auto withStream = [&](Bytes stream) {
        Bytes file = Cut(flat, kTgaHeaderSize);
        file.insert(file.end(), stream.begin(), stream.end());
        return file;
    };
    // Packets must fill the 8 pixels exactly. 0x88 is a run of 9, and 0x83 followed by 0x84 makes
    // 4 + 5 = 9. The raw packet 0x08 brings all 27 bytes of its 9 pixels, so it can be refused for
    // its count alone. The packet 0x07 fits the picture but has 6 of its 24 bytes. Raising the
    // map's first index to 1 leaves index 0 below the map, an error on the other side from an
    // index of 3.
    ExpectRefused({
        {"empty", kTga, {}, "not a TGA"},
        {"shorter than its header", kTga, Cut(plain, 17), "not a TGA"},
        {"colour map type 2", kTga, Set8(plain, kTgaMapType, 2), "not a TGA"},
        {"no image data (type 0)", kTga, Set8(plain, kTgaType, 0), "not a TGA"},
        {"type 4", kTga, Set8(plain, kTgaType, 4), "not a TGA"},
        {"Huffman type 32", kTga, Set8(plain, kTgaType, 32), "not a TGA"},
        {"map fields without a map", kTga, Set16(plain, kTgaMapLength, 3), "not a TGA"},
        {"colour-mapped without a map", kTga, Set8(mapped, kTgaMapType, 0), "without a colour map"},
        {"empty colour map", kTga, Set16(mapped, kTgaMapLength, 0), "colour map is empty"},
        {"12-bit map entries", kTga, Set8(mapped, kTgaMapBits, 12), "entry size"},
        {"24-bit indexes", kTga, Set8(mapped, kTgaBits, 24), "colour index size"},
        {"20-bit true colour", kTga, Set8(plain, kTgaBits, 20), "true-colour depth"},
        {"24-bit grey", kTga, Set8(plain, kTgaType, 3), "grey depth"},
        {"interleaved rows", kTga, Set8(plain, kTgaDescriptor, 0x40), "interleaved"},
        {"width 0", kTga, Set16(plain, kTgaWidth, 0), "no pixels"},
        {"height 0", kTga, Set16(plain, kTgaHeight, 0), "no pixels"},
        {"width past the limit", kTga, Set16(plain, kTgaWidth, 16385), "larger"},
        {"65535 x 65535", kTga, Set16(Set16(plain, kTgaWidth, 65535), kTgaHeight, 65535), "larger"},
        {"largest allowed size, plain, no pixels", kTga,
         Set16(Set16(plain, kTgaWidth, 16384), kTgaHeight, 4096), "runs past"},
        {"largest allowed size, run-length, no pixels", kTga,
         Set16(Set16(flat, kTgaWidth, 16384), kTgaHeight, 4096), "ends early"},
        {"ID field past the file", kTga, Set8(plain, kTgaIdLength, 255), "runs past"},
        {"colour map past the file", kTga, Set16(mapped, kTgaMapLength, 60000),
         "colour map runs past"},
        {"pixels one byte short", kTga, Cut(plain, plain.size() - 1), "runs past"},
        {"index past the map", kTga, Set8(mapped, mappedPixels + 1, 3), "outside its colour map"},
        {"index below the map's first", kTga, Set16(mapped, kTgaMapFirst, 1),
         "outside its colour map"},
        {"run past the picture", kTga, withStream({0x88, 0x30, 0x20, 0x10}),
         "past the end of the picture"},
        {"raw packet past the picture", kTga,
         withStream({0x08, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                     14,   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}),
         "past the end of the picture"},
        {"second run past the picture", kTga, withStream({0x83, 0x30, 0x20, 0x10, 0x84, 1, 2, 3}),
         "past the end of the picture"},
        {"stream stops after a run", kTga, withStream(run), "ends early"},
        {"run value cut", kTga, withStream({0x83, 0x30, 0x20, 0x10, 0x83, 0x30}), "ends early"},
        {"raw packet cut", kTga, withStream({0x07, 1, 2, 3, 4, 5, 6}), "ends early"},
        {"run-length index past the map", kTga,
         Set8(Set8(Set8(mapped, kTgaType, 9), mappedPixels, 0x87), mappedPixels + 1, 3),
         "outside its colour map"},
    });
}

// DDS fields, counted from the start of the file (the header follows the 4-byte magic).
constexpr size_t kDdsHeaderSize = 4, kDdsFlags = 8, kDdsHeight = 12, kDdsWidth = 16, kDdsDepth = 24,
                 kDdsFormatSize = 76, kDdsFormatFlags = 80, kDdsFourCc = 84, kDdsBits = 88,
                 kDdsMasks = 92, kDdsCaps2 = 112, kDdsDx10 = 128;

Bytes SetFourCc(Bytes bytes, const char* code) {
    // Copies exactly four characters and no terminator, so the code needs at least four and the
    // file must reach byte 88.
    std::memcpy(bytes.data() + kDdsFourCc, code, 4);
    return bytes;
}

TEST(DdsReader, RefusesHostileFiles) {
    Pixels pattern = RawTestPattern(4, 4);
    Bytes packed = WriteDds(4, 4, pattern);
    Bytes packed16 = WriteDds(4, 4, pattern, {.format = DdsFormat::Rgb565});
    // One 4 x 4 block of 8 bytes behind 128 bytes of magic and header, so dropping a single byte
    // leaves the only block incomplete.
    Bytes dxt1 = WriteDds(4, 4, pattern, {.format = DdsFormat::Dxt1});
    // This form has a second header of 20 bytes at offset 128, before the pixels. Cutting at
    // kDdsDx10 + 10 stops halfway through it.
    Bytes dx10 = WriteDds(4, 4, pattern, {.dx10 = true});
    // The widths at 2 and 4 GiB catch arithmetic done before the limit is checked: 0x80000000 is
    // negative as a signed int, and 0xffffffff + 3, the usual rounding up to blocks, wraps to 2 in
    // 32 bits. The largest DXT1 size is within the limits but needs 4096 * 1024 blocks of 8 bytes,
    // 33,554,432 in all, and so fails on the file's length.
    ExpectRefused({
        {"empty", kDds, {}, "not a DDS"},
        {"wrong magic", kDds, Set8(packed, 3, 'X'), "not a DDS"},
        {"header cut", kDds, Cut(packed, 100), "cut short"},
        {"header size 100", kDds, Set32(packed, kDdsHeaderSize, 100), "wrong size"},
        {"pixel format size 0", kDds, Set32(packed, kDdsFormatSize, 0), "wrong size"},
        {"cube map", kDds, Set32(packed, kDdsCaps2, 0x200 | 0xfc00), "cube maps"},
        {"volume by caps", kDds, Set32(packed, kDdsCaps2, 0x200000), "volume"},
        {"volume by depth", kDds, Set32(Set32(packed, kDdsFlags, 0x80100f), kDdsDepth, 4),
         "volume"},
        {"width 0", kDds, Set32(packed, kDdsWidth, 0), "no pixels"},
        {"height 0", kDds, Set32(packed, kDdsHeight, 0), "no pixels"},
        {"width past the limit", kDds, Set32(packed, kDdsWidth, 16385), "larger"},
        {"width at 2 GiB", kDds, Set32(packed, kDdsWidth, 0x80000000), "larger"},
        {"width at 4 GiB", kDds, Set32(dxt1, kDdsWidth, 0xffffffff), "larger"},
        {"largest allowed size, packed, no pixels", kDds,
         Set32(Set32(packed, kDdsWidth, 4096), kDdsHeight, 16384), "runs past"},
        {"largest allowed size, DXT1, no pixels", kDds,
         Set32(Set32(dxt1, kDdsWidth, 16384), kDdsHeight, 4096), "runs past"},
        {"top level one byte short", kDds, Cut(dxt1, dxt1.size() - 1), "runs past"},
        {"packed one byte short", kDds, Cut(packed16, packed16.size() - 1), "runs past"},
        {"ATI2 blocks", kDds, SetFourCc(dxt1, "ATI2"), "compression is not supported"},
        {"numbered format code", kDds, Set32(dxt1, kDdsFourCc, 36), "compression is not supported"},
        {"DXT2", kDds, SetFourCc(dxt1, "DXT2"), "premultiplied"},
        {"DXT4", kDds, SetFourCc(dxt1, "DXT4"), "premultiplied"},
        {"8 bits a pixel", kDds, Set32(packed, kDdsBits, 8), "pixel depth"},
        {"mask past a 16-bit pixel", kDds, Set32(packed16, kDdsMasks, 0xf0000), "not usable"},
        {"mask in two runs", kDds, Set32(packed16, kDdsMasks, 0xf00f), "not usable"},
        {"luminance", kDds, Set32(packed, kDdsFormatFlags, 0x20000),
         "pixel format is not supported"},
        {"DX10 header cut", kDds, Cut(dx10, kDdsDx10 + 10), "DX10 header is cut short"},
        {"DX10 volume", kDds, Set32(dx10, kDdsDx10 + 4, 4), "not two-dimensional"},
        {"DX10 cube", kDds, Set32(dx10, kDdsDx10 + 8, 4), "cube maps"},
        {"DX10 array", kDds, Set32(dx10, kDdsDx10 + 12, 6), "arrays"},
        {"DX10 float pixels", kDds, Set32(dx10, kDdsDx10, 2), "DX10 format is not supported"},
        {"DX10 pixels one byte short", kDds, Cut(dx10, dx10.size() - 1), "runs past"},
    });
}

// TGA has no magic, so what passes for a header must be refused; none takes another's file.
TEST(RawReaders, RefuseOneAnothersFilesAndOtherContent) {
    Pixels pattern = RawTestPattern(8, 8);
    Bytes bmp = WriteBmp(8, 8, pattern), tga = WriteTga(8, 8, pattern),
          dds = WriteDds(8, 8, pattern);
    // The signature and the header chunk up to its CRC. At 29 bytes it is longer than a TGA
    // header, so it has to be refused for what it says and not for being short; the 20 bytes of
    // JPEG below are too.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D',
                 'R',  0,   0,   0,   8,    0,    0,    0,    8, 8, 6, 0,  0,   0};
    Bytes jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    Bytes text =
        Text("Grap01.jpg is a picture; this file is only words, long enough for a header.\n");
    // Byte 1 of a TGA is the colour map type, 0 or 1. The BMP has 'M' there, the DDS 'D', the PNG
    // 'P', the JPEG 0xd8 and the text 'r'. The zeros pass that test and need the image type in
    // byte 2 checked, where 0 means no image.
    ExpectRefused({
        {"DDS given to BMP", kBmp, dds, "not a BMP"},
        {"TGA given to BMP", kBmp, tga, "not a BMP"},
        {"BMP given to TGA", kTga, bmp, "not a TGA"},
        {"DDS given to TGA", kTga, dds, "not a TGA"},
        {"PNG given to TGA", kTga, png, "not a TGA"},
        {"JPEG given to TGA", kTga, jpeg, "not a TGA"},
        {"text given to TGA", kTga, text, "not a TGA"},
        {"zeros given to TGA", kTga, Bytes(64, 0), "not a TGA"},
        {"BMP given to DDS", kDds, bmp, "not a DDS"},
        {"TGA given to DDS", kDds, tga, "not a DDS"},
    });
}

// The fuzzers' kept inputs, replayed: each is refused or keeps to the limits, and none makes
// a reader ask for more than a run-length TGA can honestly expand to (64 pixels a byte).
TEST(RawReaders, FuzzCorpusKeepsToTheLimits) {
    const std::pair<const char*, Reader> targets[] = {
        {"fuzz_bmp", kBmp}, {"fuzz_tga", kTga}, {"fuzz_dds", kDds}};
    int replayed = 0;
    for (const auto& [folder, reader] : targets) {
        for (const auto& [name, bytes] : tilora::testpics::FuzzCorpus(folder)) {
            SCOPED_TRACE(std::string(folder) + "/" + name);
            size_t largest = 0;
            Result result = Read(reader, bytes, &largest);
            // A grey run of 2 bytes gives 128 pixels, so 64 pixels a byte and 4 bytes a pixel make
            // 256. The 64 KiB on top leaves room for small fixed allocations. A file of 100 bytes
            // may thus cause a request of up to 91,136 bytes.
            EXPECT_LE(largest, 256 * bytes.size() + (size_t{64} << 10));
            if (result.accepted) {
                const Picture& p = result.picture;
                EXPECT_GT(p.width, 0);
                EXPECT_GT(p.height, 0);
                EXPECT_EQ(p.argb.size(), size_t(p.width) * size_t(p.height));
            }
            ++replayed;
        }
    }
    // Fails when no corpus files were found, since the loops would then have checked nothing.
    EXPECT_GT(replayed, 0);
}

// ---- Block details the writers never produce ----

// A 4x4 DDS of one block whose bytes are given.
Bytes OneBlock(DdsFormat format, const Bytes& block) {
    // Lets the writer make a valid header for the format and then overwrites the block behind its
    // 128 bytes. The given block must have the format's own size, 8 bytes for DXT1 and 16 for
    // DXT5; a longer one would be copied past the end of the file.
    Bytes file = WriteDds(4, 4, Pixels(16, 0xff000000), {.format = format});
    std::copy(block.begin(), block.end(), file.begin() + 128);
    return file;
}

// Goes through Read, so these blocks are also decoded from guarded memory. After a refusal it
// returns the one sentinel pixel that Read put into the picture.
Pixels DecodeOne(const Bytes& file) {
    Result result = Read(kDds, file);
    EXPECT_TRUE(result.accepted) << result.reason;
    return result.picture.argb;
}

TEST(DdsReader, DxtOneColourModes) {
    // c0 = white > c1 = black: four colours, thirds between them.
    Pixels four = DecodeOne(OneBlock(DdsFormat::Dxt1, {0xff, 0xff, 0, 0, 0xe4, 0xe4, 0xe4, 0xe4}));
    // Indexes are two bits each with the lowest bits first: 0xe4 is 11 10 01 00, so the texels of
    // a row take indexes 0, 1, 2 and 3. Index 2 is two thirds of white, 170 = 0xaa, and index 3
    // one third, 85 = 0x55.
    EXPECT_EQ(four[0], 0xffffffffu);
    EXPECT_EQ(four[1], 0xff000000u);
    EXPECT_EQ(four[2], 0xffaaaaaau);
    EXPECT_EQ(four[3], 0xff555555u);
    // c0 = black <= c1 = white: three colours and transparent black.
    Pixels three = DecodeOne(OneBlock(DdsFormat::Dxt1, {0, 0, 0xff, 0xff, 0xe4, 0xe4, 0xe4, 0xe4}));
    // The same indexes with the endpoints swapped. Index 2 is now the midpoint, 255 / 2 = 127 =
    // 0x7f rounded down, and index 3 clears colour and alpha together.
    EXPECT_EQ(three[0], 0xff000000u);
    EXPECT_EQ(three[1], 0xffffffffu);
    EXPECT_EQ(three[2], 0xff7f7f7fu);
    EXPECT_EQ(three[3], 0x00000000u);
}

TEST(DdsReader, DxtFiveColourHalfAlwaysHasFourColours) {
    // Alpha 255 throughout; colours c0 = black <= c1 = white, indexes 2 and 3.
    Bytes block = {255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xfa, 0xfa, 0xfa, 0xfa};
    Pixels pixels = DecodeOne(OneBlock(DdsFormat::Dxt5, block));
    // 0xfa is 11 11 10 10, so texels 0 and 1 take index 2 and texels 2 and 3 take index 3. Index 2
    // is (2 * 0 + 255) / 3 = 85 and index 3 is 170. In DXT1 this order of endpoints would give a
    // midpoint and transparent black, so a decoder that shared that rule with DXT5 would fail
    // here.
    EXPECT_EQ(pixels[0], 0xff555555u);
    EXPECT_EQ(pixels[1], 0xff555555u);
    EXPECT_EQ(pixels[2], 0xffaaaaaau);
    EXPECT_EQ(pixels[3], 0xffaaaaaau);
}

TEST(DdsReader, DxtFiveAlphaLevels) {
    // Texel i takes alpha index i % 8, for a0 > a1 (eight levels) and a0 <= a1 (six, 0, 255).
    uint64_t indexes = 0;
    // Sixteen indexes of 3 bits fill 48 bits, 6 bytes. The last is shifted by 45, so it has to be
    // widened to 64 bits before the shift.
    for (int i = 0; i < 16; ++i) indexes |= uint64_t(i % 8) << (3 * i);
    // Builds a DXT5 block from two alpha endpoints, the six index bytes with the lowest first, and
    // a white colour half whose indexes are all 0. It returns the alphas of the first eight
    // texels, which cover each index once; the other eight repeat them.
    auto alphas = [&](uint8_t a0, uint8_t a1) {
        Bytes block = {a0, a1};
        for (int i = 0; i < 6; ++i) block.push_back(uint8_t(indexes >> (8 * i)));
        block.insert(block.end(), {0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0});
        std::vector<int> out;
        for (uint32_t p : DecodeOne(OneBlock(DdsFormat::Dxt5, block))) out.push_back(int(p >> 24));
        return std::vector<int>(out.begin(), out.begin() + 8);
    };
    // With a0 above a1, the six levels between them go in sevenths, rounded down: (6 * 255 + 0) /
    // 7 = 218, then 5 * 255 / 7 = 182, down to 36.
    EXPECT_EQ(alphas(255, 0), (std::vector<int>{255, 0, 218, 182, 145, 109, 72, 36}));
    // With a0 not above a1, four levels go in fifths: (4 * 100 + 200) / 5 = 120, then 140, 160 and
    // 180. Indexes 6 and 7 are fixed at 0 and 255.
    EXPECT_EQ(alphas(100, 200), (std::vector<int>{100, 200, 120, 140, 160, 180, 0, 255}));
}

}  // namespace
