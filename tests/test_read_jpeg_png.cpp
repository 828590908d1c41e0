// The JPEG and PNG readers: the forms they decode, and the broken and hostile files they refuse.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>

#include "internal.h"
#include "pictures.h"
#include "pictures_raw.h"

namespace {

using tilora::Picture;
using tilora::ReadOutcome;
using tilora::testpics::Bytes;
using tilora::testpics::EncodeJpeg;
using tilora::testpics::EncodePng;
using tilora::testpics::Image;
using tilora::testpics::JpegForm;
using tilora::testpics::PngForm;

// The largest channel difference handed to Near when a decoded JPEG is compared with its source.
// JPEG is lossy, so an exact comparison would fail on sound files; the PNG tests below compare for
// equality instead.
constexpr int kJpegTolerance = 10;

// Copies the first size bytes, so size may be anything from 0 to bytes.size(). A larger value
// would form an iterator past the end, which is undefined; callers subtract from the file's own
// size or use offsets known to lie inside it.
Bytes Cut(const Bytes& bytes, size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + size);
}
// Takes the characters up to the first zero byte and leaves the terminator out, so the result is
// exactly strlen(text) bytes.
Bytes Text(const char* text) {
    return Bytes(text, text + std::strlen(text));
}

// Repeats the red channel in all three places and drops alpha: 0xFF3366CC becomes 0x333333. The
// grey JPEG is therefore compared with the source's red, not with a weighted brightness.
uint32_t Grey(uint32_t argb) {
    const uint32_t red = (argb >> 16) & 0xff;
    return (red << 16) | (red << 8) | red;
}

// A refusing reader leaves the picture it was given as it was.
void ExpectRefused(ReadOutcome (*reader)(const uint8_t*, size_t, Picture*), const Bytes& bytes,
                   const std::string& reasonPart, const std::string& label) {
    // A consistent 3 x 1 picture serves as the sentinel. A reader that set the width or resized
    // the pixels before deciding to refuse would show up in the two checks at the end.
    Picture picture{3, 1, {1, 2, 3}};
    const ReadOutcome outcome = reader(bytes.data(), bytes.size(), &picture);
    EXPECT_FALSE(outcome.accepted) << label;
    // Looks for a fragment, not the whole sentence, so a message can be reworded around it. The
    // fragment still proves that the refusal came from the intended check and not from some other
    // one.
    EXPECT_NE(std::string(outcome.reason).find(reasonPart), std::string::npos)
        << label << ": " << outcome.reason;
    EXPECT_EQ(picture.width, 3) << label;
    EXPECT_EQ(picture.argb.size(), 3u) << label;
}

// Uses EXPECT because an ASSERT macro returns without a value and so cannot stand in a function
// that returns a Picture. After a refusal the caller still gets a picture back, and the test goes
// on.
Picture ReadAccepted(ReadOutcome (*reader)(const uint8_t*, size_t, Picture*), const Bytes& bytes,
                     const std::string& label) {
    Picture picture;
    const ReadOutcome outcome = reader(bytes.data(), bytes.size(), &picture);
    EXPECT_TRUE(outcome.accepted) << label << ": " << outcome.reason;
    return picture;
}

// Pixels lie row after row from the top left, with no padding: in a picture 600 wide, (60, 60) is
// element 60 * 600 + 60 = 36060. The cast makes the product size_t. Nothing checks x and y, so
// they must lie inside the picture.
uint32_t At(const Picture& picture, int x, int y) {
    return picture.argb[static_cast<size_t>(y) * picture.width + x];
}

// ---- JPEG ------------------------------------------------------------------------------

TEST(ReadJpeg, ColourGreyAndProgressiveDecodeToOpaquePixels) {
    const Image pattern = tilora::testpics::PanelPattern(600, 480);
    struct Case {
        JpegForm form;
        bool grey;
        const char* label;
    };
    for (const Case& c :
         {Case{JpegForm::Colour, false, "baseline"},
          Case{JpegForm::Progressive, false, "progressive"}, Case{JpegForm::Grey, true, "grey"}}) {
        const Picture picture =
            ReadAccepted(tilora::ReadJpeg, EncodeJpeg(pattern, c.form), c.label);
        // The size checks are ASSERTs because the sampling loops below index the pixels by these
        // fixed dimensions.
        ASSERT_EQ(picture.width, 600) << c.label;
        ASSERT_EQ(picture.height, 480) << c.label;
        for (uint32_t argb : picture.argb) ASSERT_EQ(argb >> 24, 0xFFu) << c.label;
        // Samples 20 points: rows 60, 180, 300 and 420 by columns 60 to 540 in steps of 120.
        for (int y = 60; y < 480; y += 120) {
            for (int x = 60; x < 600; x += 120) {
                const uint32_t source = pattern.At(x, y);
                // Neither branch leaves an alpha in the expected value; opacity has already been
                // checked on all pixels above.
                const uint32_t expected = c.grey ? Grey(source) : source & 0xFFFFFF;
                EXPECT_TRUE(tilora::testpics::Near(At(picture, x, y), expected, kJpegTolerance))
                    << c.label << " at " << x << "," << y << ": " << std::hex << At(picture, x, y);
            }
        }
    }
}

TEST(ReadJpeg, OddSizesKeepEveryRowAndColumn) {
    // JPEG codes whole blocks of 8 x 8, so these sizes force the file to hold padding that the
    // reader must cut away. A picture 17 x 33 needs 3 x 5 blocks, that is 24 x 40 samples, of
    // which 7 columns and 7 rows must go.
    for (const auto& [width, height] : {std::pair{1, 1}, {7, 5}, {17, 33}, {121, 1}}) {
        const Image solid = tilora::testpics::Solid(width, height, 0xFF3366CC);
        const Picture picture = ReadAccepted(tilora::ReadJpeg, EncodeJpeg(solid), "odd size");
        ASSERT_EQ(picture.width, width);
        ASSERT_EQ(picture.height, height);
        // One flat colour has no edges to blur, so every pixel can be held to the tolerance, those
        // from the partly used blocks included.
        for (uint32_t argb : picture.argb) {
            ASSERT_TRUE(tilora::testpics::Near(argb, 0x3366CC, kJpegTolerance)) << std::hex << argb;
        }
    }
}

// The decoder gets an end marker where the data stops and makes what it can of the rest.
TEST(ReadJpeg, CutOffInsideItsDataStillDecodes) {
    const Image pattern = tilora::testpics::PanelPattern(480, 480);
    const Bytes baseline = EncodeJpeg(pattern);
    const Bytes progressive = EncodeJpeg(pattern, JpegForm::Progressive);
    struct Case {
        // Points at one of the two encoded files above, so the table copies neither; both must
        // outlive the loop.
        const Bytes* file;
        size_t size;
        // True where the cut leaves enough data for the first panel's colour to be checked. A
        // baseline file stores its blocks from the top down, so half of it still covers the top. A
        // progressive file spreads each block over several scans, so half of it may give coarse
        // colours everywhere, and then the test checks the size alone.
        bool topRowIntact;
        const char* label;
    };
    // Offset where the compressed data begins. Cutting at scan + 1 keeps all the headers and a
    // single byte of data, while cutting the last two bytes of the file removes just the
    // end-of-image marker.
    const size_t scan = tilora::testpics::JpegScanDataStart(baseline);
    for (const Case& c :
         {Case{&baseline, baseline.size() - 2, true, "no end marker"},
          Case{&baseline, baseline.size() / 2, true, "half the data"},
          Case{&baseline, scan + 1, false, "one byte of data"},
          Case{&progressive, progressive.size() / 2, false, "half a progressive"}}) {
        const Picture picture = ReadAccepted(tilora::ReadJpeg, Cut(*c.file, c.size), c.label);
        EXPECT_EQ(picture.width, 480) << c.label;
        EXPECT_EQ(picture.height, 480) << c.label;
        if (c.topRowIntact) {
            EXPECT_TRUE(tilora::testpics::Near(At(picture, 60, 60),
                                               tilora::testpics::PanelColour(0), kJpegTolerance))
                << c.label;
        }
    }
}

TEST(ReadJpeg, RefusesWhatIsNotASoundJpeg) {
    const Image pattern = tilora::testpics::PanelPattern(240, 240);
    const Bytes good = EncodeJpeg(pattern);
    const size_t scan = tilora::testpics::JpegScanDataStart(good);
    Bytes zeroHeight = good;
    tilora::testpics::PatchJpegSize(&zeroHeight, 240, 0);
    Bytes badLength = good;
    // A marker segment starts with two marker bytes and a big-endian length, so offset 3 is the
    // length's low byte. A frame header with three components has length 8 + 3 * 3 = 17, which
    // becomes 18 here and no longer agrees with its component count.
    badLength[tilora::testpics::JpegFrameStart(good) + 3] += 1;  // one more byte than it holds
    struct Case {
        Bytes bytes;
        const char* reasonPart;
        const char* label;
    };
    // The reasons fall into three groups. Input without a usable start gives "start-of-image", and
    // that includes a file of nothing but the two marker bytes. Damage behind a good start gives
    // "corrupt". The four-component forms are sound files of a kind the reader does not take, so
    // both name CMYK.
    const Case cases[] = {
        {{}, "start-of-image", "empty"},
        {{0xFF, 0xD8}, "start-of-image", "marker only"},
        {Text("Grap01.jpg is a picture, honest"), "start-of-image", "text"},
        {EncodePng(pattern, PngForm::Rgb8), "start-of-image", "a PNG"},
        {Cut(good, 30), "corrupt", "header cut off"},
        {Cut(good, scan - 20), "corrupt", "cut off before its scan"},
        {zeroHeight, "corrupt", "zero height"},
        {badLength, "corrupt", "frame header's length wrong"},
        {EncodeJpeg(pattern, JpegForm::Cmyk), "CMYK", "CMYK"},
        {EncodeJpeg(pattern, JpegForm::Ycck), "CMYK", "YCCK"},
    };
    for (const Case& c : cases) ExpectRefused(tilora::ReadJpeg, c.bytes, c.reasonPart, c.label);
}

// The header's size is checked before the decoder starts or any pixel is allocated.
TEST(ReadJpeg, RefusesSizesAboveTheLimitFromTheHeaderAlone) {
    // A small sound file whose size fields are then patched. The rest stays valid, so the declared
    // size is the one thing left to refuse.
    const Bytes small = EncodeJpeg(tilora::testpics::Solid(16, 16, 0xFF000000));
    struct Case {
        uint16_t width, height;
        const char* reasonPart;
    };
    // The side limit is 16384, so 16385 is the first value refused on either axis. 16384 x 4097
    // has allowed sides but 67,125,248 pixels, one row more than the 67,108,864 of 16384 x 4096.
    // 65000 x 65000 breaks both limits and must be reported for its sides, which fixes the order
    // of the two checks.
    for (const Case& c : {Case{65000, 65000, "wider or taller"}, Case{16385, 1, "wider or taller"},
                          Case{1, 16385, "wider or taller"}, Case{16384, 16384, "more pixels"},
                          Case{16384, 4097, "more pixels"}}) {
        Bytes huge = small;
        tilora::testpics::PatchJpegSize(&huge, c.width, c.height);
        ExpectRefused(tilora::ReadJpeg, huge, c.reasonPart,
                      std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

TEST(ReadJpeg, RefusesAProgressiveJpegWithHundredsOfScans) {
    // Each progressive scan makes the decoder go over coefficients again, so a tiny file with many
    // scans can cost time out of proportion to its size. The picture is only 64 x 64, which shows
    // that the scan count and not the dimensions causes the refusal.
    const Bytes many =
        EncodeJpeg(tilora::testpics::Solid(64, 64, 0xFF205080), JpegForm::ScanPerCoefficient);
    ExpectRefused(tilora::ReadJpeg, many, "too many scans", "190 scans");
}

// ---- PNG -------------------------------------------------------------------------------

// Pictures whose every pixel the form holds exactly, odd-sized so that rows end inside a
// byte and the interlace passes are partly empty.
Image PngSample(PngForm form) {
    // Thirteen pixels take 13 bits at depth 1, 26 at depth 2 and 52 at depth 4, so the last byte
    // of a row has 3, 6 or 4 unused bits.
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    Image image{kWidth, kHeight, std::vector<uint32_t>(kWidth * kHeight)};
    const int levels = form == PngForm::Grey1   ? 2
                       : form == PngForm::Grey2 ? 4
                       : form == PngForm::Grey4 ? 16
                                                : 256;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Spreads the levels evenly from 0 to 255 with steps of 255, 85, 17 or 1. Each
            // division is exact, so widening a stored sample gives this very value. For Grey2 at x
            // = 2, y = 1: (2 + 3) % 4 = 1, and 1 * 85 = 85.
            const uint32_t grey =
                static_cast<uint32_t>((x + 3 * y) % levels * (255 / (levels - 1)));
            uint32_t alpha = 0xFF;
            // The largest channel values are 12 * 19 = 228, 6 * 37 = 222 and 12 * 6 = 72, so none
            // spills into its neighbour. A larger sample size would need smaller factors.
            uint32_t rgb = (uint32_t(x * 19) << 16) | (uint32_t(y * 37) << 8) | uint32_t(x * y);
            switch (form) {
                case PngForm::Grey1:
                case PngForm::Grey2:
                case PngForm::Grey4:
                case PngForm::Grey8:
                case PngForm::Grey16:
                    rgb = grey * 0x010101;
                    break;
                case PngForm::GreyAlpha8:
                    rgb = grey * 0x010101;
                    alpha = (x * 20 + y) & 0xff;
                    break;
                case PngForm::Palette4:
                case PngForm::Palette8:
                    // PNG keeps transparency per palette entry, so alpha must depend on the same
                    // index as the colour. Eight entries fit a 4-bit index, and entry 3 is the
                    // half-transparent one.
                    rgb = tilora::testpics::PanelColour((x + y) % 8) & 0xFFFFFF;
                    alpha = (x + y) % 8 == 3 ? 0x40 : 0xFF;
                    break;
                case PngForm::RgbKey:
                    // A colour key turns one exact colour transparent, so no opaque pixel may have
                    // it; green elsewhere stops at 222, below 255. The expected pixel is
                    // 0x0000FF00: the reader must clear alpha but keep the colour.
                    if (x == y) rgb = 0x00FF00, alpha = 0;
                    break;
                case PngForm::Rgba8:
                case PngForm::Rgba16:
                case PngForm::Rgba8Interlaced:
                    alpha = (x * 17 + y * 3) & 0xff;
                    break;
                default:
                    break;
            }
            image.argb[y * kWidth + x] = (alpha << 24) | rgb;
        }
    }
    return image;
}

TEST(ReadPng, EveryFormWidensToTheSameArgb) {
    const std::pair<PngForm, const char*> forms[] = {
        {PngForm::Rgb8, "RGB 8"},
        {PngForm::Rgba8, "RGBA 8"},
        {PngForm::Rgb16, "RGB 16"},
        {PngForm::Rgba16, "RGBA 16"},
        {PngForm::Grey1, "grey 1"},
        {PngForm::Grey2, "grey 2"},
        {PngForm::Grey4, "grey 4"},
        {PngForm::Grey8, "grey 8"},
        {PngForm::Grey16, "grey 16"},
        {PngForm::GreyAlpha8, "grey+alpha 8"},
        {PngForm::Palette4, "palette 4"},
        {PngForm::Palette8, "palette 8"},
        {PngForm::RgbKey, "RGB with colour key"},
        {PngForm::Rgba8Interlaced, "interlaced"},
    };
    for (const auto& [form, label] : forms) {
        const Image sample = PngSample(form);
        const Picture picture = ReadAccepted(tilora::ReadPng, EncodePng(sample, form), label);
        ASSERT_EQ(picture.width, sample.width) << label;
        ASSERT_EQ(picture.height, sample.height) << label;
        // Exact equality, even for 16-bit samples and greys below 8 bits: PngSample holds just
        // values that each form stores without loss. The ASSERT stops at the first wrong pixel,
        // since one mistake in widening tends to spoil them all.
        for (size_t i = 0; i < sample.argb.size(); ++i) {
            ASSERT_EQ(picture.argb[i], sample.argb[i]) << label << " pixel " << i;
        }
    }
}

// Whatever follows the last row (here nothing, not even the end chunk) cannot spoil it.
TEST(ReadPng, NeedsNothingAfterTheImageData) {
    const Image sample = PngSample(PngForm::Rgb8);
    const Bytes good = EncodePng(sample, PngForm::Rgb8);
    // The end chunk is 12 bytes: length, type and CRC of 4 bytes each, with no data.
    const Picture picture = ReadAccepted(tilora::ReadPng, Cut(good, good.size() - 12), "no IEND");
    EXPECT_EQ(picture.argb, sample.argb);
}

// The shortness check must leave room for deflate at its very best.
TEST(ReadPng, OneColourPackedAsTightlyAsDeflateCanStillLoads) {
    // Deflate reaches about 1032 to 1 at best. The RGBA picture is 4,195,328 bytes with its filter
    // bytes and may shrink to some 4 KB; the 1-bit one is 263,168 bytes and may shrink to about
    // 255. A stricter shortness check would refuse these honest files.
    for (const auto& [form, width, height] :
         {std::tuple{PngForm::Rgba8, 1024, 1024}, {PngForm::Grey1, 2048, 1024}}) {
        const Image solid = tilora::testpics::Solid(width, height, 0xFFFFFFFF);
        const Bytes bytes = EncodePng(solid, form);
        const Picture picture = ReadAccepted(tilora::ReadPng, bytes, std::to_string(bytes.size()));
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.argb, solid.argb);
    }
}

// Puts the chunks, in the order given, straight behind the header. The split at 33 is 8 signature
// bytes plus 25 for IHDR (length 4, type 4, data 13, CRC 4). The chunk bytes go in untouched, so
// they may be malformed. The file needs at least 33 bytes; with exactly 33, nothing follows the
// chunks.
Bytes WithChunksAfterHeader(const Bytes& png, const std::vector<Bytes>& chunks) {
    Bytes out = Cut(png, 33);  // signature and header
    for (const Bytes& chunk : chunks) out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// Only the chunks that make the pixels are read; text, profiles and unknown ones are skipped.
TEST(ReadPng, SkipsSideChunksUnread) {
    const Image sample = PngSample(PngForm::Rgba8);
    const Bytes png = EncodePng(sample, PngForm::Rgba8);
    const Bytes text = tilora::testpics::PngChunk("tEXt", Text("Title\0Grap01"));
    const Bytes brokenProfile = tilora::testpics::PngChunk("iCCP", Text("junk"));
    // A lower-case first letter marks a chunk as ancillary, so a reader that does not know it may
    // skip it. The refusal test below uses "JUNK", whose capital first letter makes it critical.
    const Bytes privateChunk = tilora::testpics::PngChunk("prVt", Bytes(100, 7));
    const Picture picture = ReadAccepted(
        tilora::ReadPng, WithChunksAfterHeader(png, {text, brokenProfile, privateChunk}),
        "side chunks");
    EXPECT_EQ(picture.argb, sample.argb);
}

TEST(ReadPng, RefusesWhatIsNotASoundPng) {
    const Image sample = PngSample(PngForm::Rgb8);
    const Bytes good = EncodePng(sample, PngForm::Rgb8);
    Bytes badCrc = good;
    // Signature 8, length 4, type 4 and data 13 put the header's CRC at bytes 29 to 32.
    badCrc[29] ^= 0x01;  // the header's CRC
    Bytes badDepth = good;
    // Width and height fill bytes 16 to 23, so the bit depth is byte 24. The CRC has to be
    // recomputed afterwards, or the file would be refused for its checksum and the depth check
    // would go untested.
    badDepth[24] = 3;  // RGB at 3 bits a sample does not exist
    tilora::testpics::PatchPngSize(&badDepth, sample.width, sample.height);  // CRC made good
    Bytes zeroWidth = good;
    tilora::testpics::PatchPngSize(&zeroWidth, 0, sample.height);
    Bytes headerAndEnd = Cut(good, 33);
    const uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    headerAndEnd.insert(headerAndEnd.end(), std::begin(end), std::end(end));
    struct Case {
        Bytes bytes;
        const char* reasonPart;
        const char* label;
    };
    // The eight signature bytes divide the reasons: a cut at 7 fails on the signature, a cut at 8
    // passes it and fails as corrupt. The claimed text length 0x2B000000 is 721,420,288 bytes,
    // with two bytes of text behind it.
    const Case cases[] = {
        {{}, "signature", "empty"},
        {Cut(good, 7), "signature", "part of the signature"},
        {Text("\x89PNG but then just words"), "signature", "text after a PNG-ish start"},
        {EncodeJpeg(tilora::testpics::Solid(8, 8, 0xFF000000)), "signature", "a JPEG"},
        {Cut(good, 8), "corrupt", "signature only"},
        {Cut(good, 20), "corrupt", "header cut off"},
        {Cut(good, good.size() - 20), "corrupt", "image data cut off"},
        {badCrc, "corrupt", "header CRC wrong"},
        {badDepth, "corrupt", "impossible bit depth"},
        {zeroWidth, "corrupt", "zero width"},
        {headerAndEnd, "corrupt", "no image data"},
        // Found by fuzzing: libpng took the memory a text chunk claimed (721 MB) before reading.
        {WithChunksAfterHeader(Cut(good, 33), {{0x2B, 0, 0, 0, 'i', 'T', 'X', 't', 0xA4, 0x44}}),
         "corrupt", "text chunk claiming 721 MB"},
        {WithChunksAfterHeader(good, {tilora::testpics::PngChunk("JUNK", Bytes(4, 0))}), "corrupt",
         "unknown critical chunk"},
    };
    for (const Case& c : cases) ExpectRefused(tilora::ReadPng, c.bytes, c.reasonPart, c.label);
}

TEST(ReadPng, RefusesSizesAboveTheLimitFromTheHeaderAlone) {
    const Bytes small = EncodePng(tilora::testpics::Solid(4, 4, 0xFF000000), PngForm::Rgb8);
    struct Case {
        uint32_t width, height;
        const char* reasonPart;
    };
    // The last two sizes are within the limits and must fail on the shortness check. An RGB
    // picture of 4096 x 4096 unpacks to 4096 * (4096 * 3 + 1) = 50,335,744 bytes, which needs
    // nearly 49 KB even at deflate's best, far more than a 4 x 4 file has. 4097 x 16384 is one
    // column over the pixel limit.
    for (const Case& c : {Case{16385, 1, "wider or taller"}, Case{1, 100000, "wider or taller"},
                          Case{0x7FFFFFFF, 0x7FFFFFFF, "wider or taller"},
                          Case{16384, 16384, "more pixels"}, Case{4097, 16384, "more pixels"},
                          Case{4096, 4096, "too short"}, Case{16384, 4096, "too short"}}) {
        Bytes huge = small;
        tilora::testpics::PatchPngSize(&huge, c.width, c.height);
        ExpectRefused(tilora::ReadPng, huge, c.reasonPart,
                      std::to_string(c.width) + "x" + std::to_string(c.height));
    }
}

// The fuzzers' kept inputs, replayed: each is refused by name or gives a picture inside the
// limits with every pixel there.
TEST(ReadJpegPng, FuzzCorpusIsRefusedByNameOrKeepsToTheLimits) {
    const std::pair<const char*, ReadOutcome (*)(const uint8_t*, size_t, Picture*)> targets[] = {
        {"fuzz_jpeg", tilora::ReadJpeg}, {"fuzz_png", tilora::ReadPng}};
    int replayed = 0;
    for (const auto& [folder, reader] : targets) {
        for (const auto& [name, bytes] : tilora::testpics::FuzzCorpus(folder)) {
            SCOPED_TRACE(std::string(folder) + "/" + name);
            Picture picture;
            const ReadOutcome outcome = reader(bytes.data(), bytes.size(), &picture);
            if (outcome.accepted) {
                EXPECT_GT(picture.width, 0);
                EXPECT_GT(picture.height, 0);
                // Widened before multiplying, so that a wrongly accepted huge size shows as a
                // large product and not as an overflowed int.
                EXPECT_LE(int64_t{picture.width} * picture.height, tilora::kMaxPicturePixels);
                EXPECT_EQ(picture.argb.size(), size_t(picture.width) * size_t(picture.height));
            } else {
                // Checked apart from the empty string because EXPECT_STRNE treats a null pointer
                // as different from "" and would let it pass.
                ASSERT_NE(outcome.reason, nullptr);
                EXPECT_STRNE(outcome.reason, "");
            }
            ++replayed;
        }
    }
    // With no corpus files found, both loops would do nothing and the test would pass without
    // having tested a reader.
    EXPECT_GT(replayed, 0);
}

}  // namespace
