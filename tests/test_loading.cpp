// Loading the picture: the grid cut of every picture size and format, the alpha picture, and
// the game's LoadPanels with its read-error box.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "internal.h"
#include "pictures.h"
#include "pictures_raw.h"
#include "platform_testing.h"
#include "tilora.h"

namespace {

namespace pics = tilora::testpics;
using pics::Bytes;
using pics::JpegForm;
using pics::PngForm;

// The name stays Grap01.jpg whatever the bytes are: tests write PNG, BMP, TGA and DDS data under
// it too, so a loader that trusted the extension would fail them.
constexpr char kPicture[] = "Grap01.jpg";
constexpr char kAlpha[] = "Grap01_a.jpg";
// Handed to pics::Near as the tolerance wherever the picture was a JPEG; lossless pictures are
// compared with 0.
constexpr int kJpegTolerance = 12;

// The read-error text in code page 932, as iconv gives it.
const uint8_t kReadErrorBytes[] = {
    0x47, 0x72, 0x61, 0x70, 0x30, 0x31, 0x2e, 0x6a, 0x70, 0x67, 0x82, 0xaa, 0x8c, 0xa9, 0x82,
    0xc2, 0x82, 0xa9, 0x82, 0xe8, 0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1, 0x81, 0x49, 0x0a, 0x93,
    0xaf, 0x82, 0xb6, 0x83, 0x74, 0x83, 0x48, 0x83, 0x8b, 0x83, 0x5f, 0x82, 0xc9, 0x81, 0x41,
    0x34, 0x38, 0x30, 0x81, 0x7e, 0x34, 0x38, 0x30, 0x82, 0xcc, 0x6a, 0x70, 0x67, 0x83, 0x74,
    0x83, 0x40, 0x83, 0x43, 0x83, 0x8b, 0x82, 0xf0, 0x97, 0x70, 0x88, 0xd3, 0x82, 0xb5, 0x82,
    0xc4, 0x82, 0xad, 0x82, 0xbe, 0x82, 0xb3, 0x82, 0xa2, 0x81, 0x42};

// Sixteen slots, 4 across and 4 down, 120 x 120 each, so the last corner lies at (360, 360) and a
// full cut needs 480 x 480. The caller's array must have room for 16 handles, as the failure
// checks read them all.
int LoadGameGrid(GraphHandle* handles, const char* file = kPicture) {
    return LoadGraphGrid(file, 16, 4, 4, 120, 120, handles, 0);
}

// Every test works in a scratch folder of its own with no images alive.
class Loading : public ::testing::Test {
   protected:
    // Images, shown boxes and the board live outside the fixture and outlast a test, so each is
    // reset here; tests count live images from zero.
    void SetUp() override {
        tilora::DeleteAllGraphs();
        tilora::testing::ClearShownMessageBoxes();
        // The failed-load test compares each cell with 0 to show the board was left alone, which
        // holds only if it starts out zeroed.
        std::memset(PanelBoard, 0, sizeof PanelBoard);
    }
    void TearDown() override { tilora::DeleteAllGraphs(); }

    // The tests name their files by relative paths and reuse the same names, so they depend on
    // this folder being the current one. As a member it exists before SetUp runs and goes only
    // after TearDown.
    pics::ScratchFolder folder_;
};

struct PanelSize {
    int width;
    int height;
};

// Panel k's size in a picture of W x H: 120, or what is left at the right and bottom.
PanelSize ExpectedSize(int k, int pictureWidth, int pictureHeight) {
    // Column is k % 4 and row is k / 4. In a 400 x 480 picture, panel 7 starts at (360, 120) and
    // so measures 40 x 120. The result is a real size only when both picture sides are over 360;
    // below that the remainder drops to zero or less.
    const int x = 120 * (k % 4);
    const int y = 120 * (k / 4);
    return {std::min(120, pictureWidth - x), std::min(120, pictureHeight - y)};
}

// Slot k holds a live panel of the right size, cut at panel k's place: its middle and, when
// the file is lossless, its last pixel show panel k's colour (JPEG blurs the borders).
void ExpectPanelsCut(const GraphHandle* handles, int pictureWidth, int pictureHeight, int tolerance,
                     const std::string& label) {
    for (int k = 0; k < 16; ++k) {
        const PanelSize expected = ExpectedSize(k, pictureWidth, pictureHeight);
        int width = 0;
        int height = 0;
        // An ASSERT in a helper leaves only the helper, not the calling test, so the caller still
        // runs on after a dead handle is found here.
        ASSERT_TRUE(tilora::testing::GraphSize(handles[k], &width, &height)) << label << " " << k;
        EXPECT_EQ(width, expected.width) << label << " slot " << k;
        EXPECT_EQ(height, expected.height) << label << " slot " << k;
        // The top byte is masked off because only the colour is compared; opacity is checked
        // separately, in ExpectOpacityFromAlpha.
        const uint32_t colour = pics::PanelColour(k) & 0xFFFFFF;
        // With tolerance 0 the far point is the last pixel, (119, 119) in a full panel, which
        // catches a cut that is off by one. Otherwise it is three quarters of the way, (90, 90),
        // clear of the border. In a 1 x 1 panel both points fall on (0, 0).
        const std::pair<int, int> far = tolerance == 0 ? std::pair{width - 1, height - 1}
                                                       : std::pair{width * 3 / 4, height * 3 / 4};
        for (const auto& [x, y] : {std::pair{width / 2, height / 2}, far}) {
            const uint32_t pixel = tilora::testing::ReadGraphPixel(handles[k], x, y);
            EXPECT_TRUE(pics::Near(pixel, colour, tolerance))
                << label << " slot " << k << " at " << x << "," << y << ": " << std::hex << pixel
                << " not " << colour;
        }
    }
}

// Callers pass the load itself as the first argument; it has finished by the time the body runs,
// so the handles are read after the call. Their arrays start uninitialised, so the -1 in each slot
// must have been written by the loader, including slots whose panels had been cut before the
// failure.
void ExpectFailedCleanly(int result, const GraphHandle* handles, const std::string& label) {
    EXPECT_EQ(result, -1) << label;
    EXPECT_EQ(tilora::testing::LiveGraphs(), 0) << label;
    for (int k = 0; k < 16; ++k) EXPECT_EQ(handles[k], -1) << label << " slot " << k;
}

// ---- The cut -----------------------------------------------------------------------------

TEST_F(Loading, EverySizeThatReachesEachCornerGivesSixteenPanels) {
    struct Case {
        int width, height;
    };
    // 480 and more: full panels from the top-left square; 361-479: a short column or row.
    for (const Case& c : {Case{480, 480}, Case{640, 480}, Case{480, 640}, Case{700, 500},
                          Case{400, 480}, Case{480, 400}, Case{361, 361}, Case{479, 362}}) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        pics::WriteFile(kPicture,
                        pics::EncodePng(pics::PanelPattern(c.width, c.height), PngForm::Rgb8));
        GraphHandle handles[16];
        ASSERT_EQ(LoadGameGrid(handles), 0) << label;
        EXPECT_EQ(tilora::testing::LiveGraphs(), 16) << label;
        ExpectPanelsCut(handles, c.width, c.height, 0, label);
        // Without this the next case would count 32 live images instead of 16.
        tilora::DeleteAllGraphs();
    }
}

TEST_F(Loading, A400WidePictureGivesAFortyPixelRightColumnWithTheGap) {
    pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(400, 480)));
    GraphHandle handles[16];
    ASSERT_EQ(LoadGameGrid(handles), 0);
    // These are the slots of the last column, where k % 4 is 3: it starts at x = 360, and 400 -
    // 360 leaves 40.
    for (int slot : {3, 7, 11, 15}) {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(tilora::testing::GraphSize(handles[slot], &width, &height));
        EXPECT_EQ(width, 40) << slot;
        EXPECT_EQ(height, 120) << slot;
    }
    ExpectPanelsCut(handles, 400, 480, kJpegTolerance, "400x480");
}

// A corner exactly on the right or bottom edge, or beyond it before any lands on it, leaves
// a slot with no panel: the whole load fails and the panels cut before it are gone.
TEST_F(Loading, EverySizeThatMissesACornerFailsWithNoPanelLeft) {
    struct Case {
        int width, height;
    };
    // With 360 x 480 the fourth corner sits at x = 360, one past the last pixel column, 359. In
    // 240 x 240 slots 0 and 1 can be cut before slot 2 misses, so this also covers the release of
    // panels already made. In 1 x 1 only slot 0's corner is inside.
    for (const Case& c : {Case{360, 480}, Case{480, 360}, Case{300, 480}, Case{480, 300},
                          Case{120, 480}, Case{240, 240}, Case{360, 360}, Case{359, 700},
                          Case{700, 121}, Case{1, 1}, Case{100, 100}}) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height);
        pics::WriteFile(kPicture,
                        pics::EncodePng(pics::PanelPattern(c.width, c.height), PngForm::Rgb8));
        GraphHandle handles[16];
        ExpectFailedCleanly(LoadGameGrid(handles), handles, label);
    }
}

TEST_F(Loading, OtherGridsAreCutInRowOrderToo) {
    // 3 across, 2 down, 50 x 40 from a 130 x 75 picture: short right column and bottom row.
    pics::Image picture = pics::Solid(130, 75, 0);
    for (int y = 0; y < 75; ++y) {
        for (int x = 0; x < 130; ++x) {
            // Each pixel holds its own place, x in the green byte and y in the blue. Both stay
            // below 256 (at most 129 and 74), so neither spills into the other and a panel's first
            // pixel tells exactly where it was cut.
            picture.argb[static_cast<size_t>(y) * 130 + x] =
                0xFF000000u | static_cast<uint32_t>(x << 8 | y);
        }
    }
    pics::WriteFile("grid.png", pics::EncodePng(picture, PngForm::Rgb8));
    GraphHandle handles[6];
    ASSERT_EQ(LoadGraphGrid("grid.png", 6, 3, 2, 50, 40, handles, 0), 0);
    // The last column starts at 100 and has 130 - 100 = 30 pixels left; the second row starts at
    // 40 and has 75 - 40 = 35.
    const PanelSize sizes[] = {{50, 40}, {50, 40}, {30, 40}, {50, 35}, {50, 35}, {30, 35}};
    for (int slot = 0; slot < 6; ++slot) {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(tilora::testing::GraphSize(handles[slot], &width, &height));
        EXPECT_EQ(width, sizes[slot].width) << slot;
        EXPECT_EQ(height, sizes[slot].height) << slot;
        // Slot 5 is column 2, row 1, so its first pixel comes from (100, 40) and reads 0x6428.
        // Cutting down the columns first would put another place in slot 1.
        const uint32_t topLeft = static_cast<uint32_t>((50 * (slot % 3)) << 8 | 40 * (slot / 3));
        EXPECT_EQ(tilora::testing::ReadGraphPixel(handles[slot], 0, 0), topLeft) << slot;
    }
}

TEST_F(Loading, UnsoundArgumentsFailWithoutTouchingAnything) {
    // The picture is a good one, so a failure below can come only from the arguments.
    pics::WriteFile(kPicture, pics::EncodePng(pics::PanelPattern(480, 480), PngForm::Rgb8));
    GraphHandle handles[16];
    struct Case {
        const char* file;
        int count, across, down, width, height;
        bool withHandles;
        const char* label;
    };
    // Some cases are built to slip past a bare check that count equals across times down: -4 x -4
    // is 16, 0 x 0 is 0, and 65536 x 65536 is 2^32, which wraps to 0 in 32 bits and would match
    // the count of 0. The sides and the product therefore need checks of their own.
    for (const Case& c : {Case{kPicture, 15, 4, 4, 120, 120, true, "count not across x down"},
                          Case{kPicture, 0, 0, 0, 120, 120, true, "empty grid"},
                          Case{kPicture, 16, 4, 4, 0, 120, true, "zero width"},
                          Case{kPicture, 16, 4, 4, 120, -120, true, "negative height"},
                          Case{kPicture, 16, -4, -4, 120, 120, true, "negative grid"},
                          Case{kPicture, 16, 4, 4, 120, 120, false, "no slots"},
                          Case{nullptr, 16, 4, 4, 120, 120, true, "no file name"},
                          Case{kPicture, 0, 65536, 65536, 1, 1, true, "grid overflows"}}) {
        EXPECT_EQ(LoadGraphGrid(c.file, c.count, c.across, c.down, c.width, c.height,
                                c.withHandles ? handles : nullptr, 0),
                  -1)
            << c.label;
        EXPECT_EQ(tilora::testing::LiveGraphs(), 0) << c.label;
    }
}

// ---- Formats and broken files ----------------------------------------------------------

TEST_F(Loading, EveryReaderLoadsItsFormatUnderTheJpegName) {
    const pics::Image pattern = pics::PanelPattern(480, 480);
    // The variants cover storage choices within one format: run-length packing for TGA, and for
    // BMP rows stored from the top with four bytes a pixel. Reading those rows in the usual
    // bottom-up order would swap panel 0 with panel 12.
    pics::TgaOptions rleTga;
    rleTga.rle = true;
    pics::BmpOptions topDownBmp;
    topDownBmp.topDown = true;
    topDownBmp.bitsPerPixel = 32;
    struct Case {
        Bytes bytes;
        int tolerance;
        const char* label;
    };
    const Case cases[] = {
        {pics::EncodeJpeg(pattern), kJpegTolerance, "JPEG"},
        {pics::EncodeJpeg(pattern, JpegForm::Progressive), kJpegTolerance, "progressive JPEG"},
        {pics::EncodePng(pattern, PngForm::Rgb8), 0, "PNG"},
        {pics::EncodePng(pattern, PngForm::Palette8), 0, "palette PNG"},
        {pics::WriteBmp(480, 480, pattern.argb), 0, "BMP"},
        {pics::WriteBmp(480, 480, pattern.argb, topDownBmp), 0, "top-down 32-bit BMP"},
        {pics::WriteTga(480, 480, pattern.argb), 0, "TGA"},
        {pics::WriteTga(480, 480, pattern.argb, rleTga), 0, "RLE TGA"},
        {pics::WriteDds(480, 480, pattern.argb), 0, "DDS"},
    };
    for (const Case& c : cases) {
        // An encoder that produced nothing would otherwise show up below as a loader failure.
        ASSERT_FALSE(c.bytes.empty()) << c.label;
        pics::WriteFile(kPicture, c.bytes);
        GraphHandle handles[16];
        ASSERT_EQ(LoadGameGrid(handles), 0) << c.label;
        ExpectPanelsCut(handles, 480, 480, c.tolerance, c.label);
        tilora::DeleteAllGraphs();
    }
}

TEST_F(Loading, AJpegCutOffInsideItsDataStillLoads) {
    const Bytes whole = pics::EncodeJpeg(pics::PanelPattern(480, 480));
    // Only the first three quarters of the bytes are written. A short JPEG is still expected to
    // give sixteen panels, while the PNG cut in half in the next test must fail: the two formats
    // follow different rules here.
    pics::WriteFile(kPicture, Bytes(whole.begin(), whole.begin() + whole.size() * 3 / 4));
    GraphHandle handles[16];
    ASSERT_EQ(LoadGameGrid(handles), 0);
    EXPECT_EQ(tilora::testing::LiveGraphs(), 16);
    // The rows that were there come out as they were.
    EXPECT_TRUE(pics::Near(tilora::testing::ReadGraphPixel(handles[0], 60, 60),
                           pics::PanelColour(0) & 0xFFFFFF, kJpegTolerance));
}

TEST_F(Loading, FilesNoReaderAcceptsFailWithNoPanelLeft) {
    const Bytes jpeg = pics::EncodeJpeg(pics::PanelPattern(480, 480));
    const Bytes png = pics::EncodePng(pics::PanelPattern(480, 480), PngForm::Rgb8);
    Bytes corruptJpeg = jpeg;
    corruptJpeg[pics::JpegFrameStart(jpeg) + 3] += 1;
    Bytes corruptPng = png;
    // In a PNG the signature takes 8 bytes, the header chunk's length and type 8 more and the
    // width 4, so the height's top byte is number 20.
    corruptPng[20] ^= 0xFF;  // the header's height, now at odds with its CRC
    Bytes hugeJpeg = jpeg;
    // 65000 fits the 16-bit size fields of a JPEG, yet the square is 4,225,000,000 pixels, more
    // than a signed 32-bit count holds. The PNG below claims 268,435,456 pixels, or 1 GiB at four
    // bytes each. Both files carry data for only 480 x 480.
    pics::PatchJpegSize(&hugeJpeg, 65000, 65000);
    Bytes hugePng = png;
    pics::PatchPngSize(&hugePng, 16384, 16384);
    struct Case {
        Bytes bytes;
        const char* label;
    };
    // The cuts fall at different depths. A PNG's signature and header chunk take 33 bytes
    // together, so 30 bytes end inside the header's CRC, while half the file ends after a complete
    // header.
    const Case cases[] = {
        {{}, "empty"},
        {Bytes{'N', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', ' ', 'h', 'e', 'r', 'e', '\n'},
         "text"},
        {Bytes(jpeg.begin(), jpeg.begin() + 40), "JPEG header cut off"},
        {corruptJpeg, "JPEG header corrupt"},
        {Bytes(png.begin(), png.begin() + 30), "PNG header cut off"},
        {Bytes(png.begin(), png.begin() + png.size() / 2), "PNG data cut off"},
        {corruptPng, "PNG header corrupt"},
        {pics::EncodeJpeg(pics::PanelPattern(480, 480), JpegForm::Cmyk), "CMYK JPEG"},
        {hugeJpeg, "JPEG of 65000 x 65000"},
        {hugePng, "PNG of 16384 x 16384"},
    };
    for (const Case& c : cases) {
        pics::WriteFile(kPicture, c.bytes);
        GraphHandle handles[16];
        // No cleanup is needed between cases, since this check itself demands that no image is
        // left alive.
        ExpectFailedCleanly(LoadGameGrid(handles), handles, c.label);
    }
}

TEST_F(Loading, NoPlainFileThereFails) {
    GraphHandle handles[16];
    ExpectFailedCleanly(LoadGameGrid(handles), handles, "missing");
    std::filesystem::create_directory(kPicture);
    ExpectFailedCleanly(LoadGameGrid(handles), handles, "a folder");
    // The folder has to go first, because mkfifo fails when the name is already taken.
    std::filesystem::remove(kPicture);
    // Nobody writes to it: opening and reading it as a file would wait for ever.
    ASSERT_EQ(mkfifo(kPicture, 0600), 0);
    ExpectFailedCleanly(LoadGameGrid(handles), handles, "a pipe");
}

// Panels are kept in the screen's format from the load on.
TEST_F(Loading, PanelsAreConvertedToTheScreensFormat) {
    pics::WriteFile(kPicture, pics::EncodePng(pics::PanelPattern(480, 480), PngForm::Rgb8));
    tilora::SetScreenFormat(tilora::PixelFormat::Rgb565);
    GraphHandle handles[16];
    const int result = LoadGameGrid(handles);
    // The format is put back before the ASSERT on the saved result: a failing ASSERT leaves the
    // test at once, and SetUp does not reset the format, so later tests would run in RGB565.
    tilora::SetScreenFormat(tilora::PixelFormat::Xrgb8888);
    ASSERT_EQ(result, 0);
    for (GraphHandle handle : handles) {
        EXPECT_EQ(tilora::FindGraph(handle)->pixels.format, tilora::PixelFormat::Rgb565);
    }
    // Five-bit channels keep steps of 8, so a colour may shift by up to 7 when its low three bits
    // are dropped. A tolerance of 8 covers that.
    ExpectPanelsCut(handles, 480, 480, 8, "RGB565");
}

// ---- The alpha picture -----------------------------------------------------------------

// Grey levels that differ from panel to panel, the opacity's source.
pics::Image AlphaPattern(int width, int height) {
    pics::Image alpha = pics::Solid(width, height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The level is 15 * k + 10 for panel k, from 10 to 235, so it fits a byte and meets
            // neither 0 nor 255. Pixel (250, 130) lies in column 2, row 1, panel 6, and gets 100.
            const uint32_t level = 15u * static_cast<uint32_t>(x / 120 + 4 * (y / 120)) + 10;
            // Multiplying by 0x010101 copies the level into red, green and blue: 100 becomes
            // 0x646464.
            alpha.argb[static_cast<size_t>(y) * width + x] = 0xFF000000u | level * 0x010101u;
        }
    }
    return alpha;
}

void ExpectOpacityFromAlpha(const GraphHandle* handles, const std::string& label) {
    for (int k = 0; k < 16; ++k) {
        const tilora::Graph* graph = tilora::FindGraph(handles[k]);
        ASSERT_NE(graph, nullptr) << label << " " << k;
        // One opacity value per pixel, stored row by row, so 60 * 120 + 60 is the middle of a full
        // panel. The size is asserted first because the index below would run past a shorter
        // array.
        ASSERT_EQ(graph->opacity.size(), static_cast<size_t>(120 * 120)) << label << " " << k;
        // The match is exact, so alpha pictures passed through this check must be in a lossless
        // format; the picture itself may be a JPEG.
        EXPECT_EQ(graph->opacity[60 * 120 + 60], 15 * k + 10) << label << " slot " << k;
    }
}

void ExpectOpaque(const GraphHandle* handles, const std::string& label) {
    for (int k = 0; k < 16; ++k) {
        // A panel without an alpha picture holds no opacity values at all, rather than a plane of
        // full ones. The handle is used without a null check, so callers first assert that the
        // load gave 0.
        EXPECT_TRUE(tilora::FindGraph(handles[k])->opacity.empty()) << label << " slot " << k;
    }
}

TEST_F(Loading, AnAlphaPictureOfTheSameSizeGivesTheOpacity) {
    pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
    struct Case {
        Bytes bytes;
        const char* label;
    };
    const Case cases[] = {
        {pics::EncodePng(AlphaPattern(480, 480), PngForm::Grey8), "grey PNG"},
        {pics::WriteBmp(480, 480, AlphaPattern(480, 480).argb), "BMP"},
    };
    for (const Case& c : cases) {
        pics::WriteFile(kAlpha, c.bytes);
        GraphHandle handles[16];
        ASSERT_EQ(LoadGameGrid(handles), 0) << c.label;
        ExpectOpacityFromAlpha(handles, c.label);
        // The colours are checked again to show that applying the alpha picture leaves them as
        // they were.
        ExpectPanelsCut(handles, 480, 480, kJpegTolerance, c.label);
        tilora::DeleteAllGraphs();
    }
}

TEST_F(Loading, AnAlphaPictureOfAnotherSizeFailsTheLoad) {
    pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
    // 640 x 480 would cover the whole picture and 480 x 479 lacks a single row, yet both must
    // fail: the sizes have to be equal. A readable alpha picture of the wrong size fails the load,
    // whereas an unreadable one is ignored, as the next test shows.
    for (const auto& [width, height] : {std::pair{640, 480}, {480, 479}, {1, 1}}) {
        pics::WriteFile(kAlpha, pics::EncodePng(AlphaPattern(width, height), PngForm::Grey8));
        GraphHandle handles[16];
        ExpectFailedCleanly(LoadGameGrid(handles), handles,
                            std::to_string(width) + "x" + std::to_string(height));
    }
}

TEST_F(Loading, AnAlphaPictureNoReaderAcceptsIsIgnored) {
    pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
    GraphHandle handles[16];
    // This load runs before any alpha file is written, so it covers the plain case of a picture on
    // its own.
    ASSERT_EQ(LoadGameGrid(handles), 0) << "no alpha picture";
    ExpectOpaque(handles, "no alpha picture");
    tilora::DeleteAllGraphs();
    // Only the first entry spells out std::pair; the list takes its type from it and the bare
    // braces after it are converted to match.
    for (const auto& [bytes, label] :
         {std::pair{Bytes{}, "empty"},
          {Bytes{'a', 'l', 'p', 'h', 'a', '\n'}, "text"},
          {pics::EncodeJpeg(AlphaPattern(480, 480), JpegForm::Cmyk), "CMYK JPEG"}}) {
        pics::WriteFile(kAlpha, bytes);
        ASSERT_EQ(LoadGameGrid(handles), 0) << label;
        ExpectOpaque(handles, label);
        tilora::DeleteAllGraphs();
    }
}

// "_a" goes before the last dot of the file's own name; without one it goes at the end.
TEST_F(Loading, TheAlphaPictureIsNamedAfterTheFilesOwnName) {
    std::filesystem::create_directory("pics.v2");
    struct Case {
        const char* picture;
        const char* alpha;
    };
    // Two of the names have a dot only in the folder part. Searching the whole path for the last
    // dot would turn "pics.v2/Grap01" into "pics_a.v2/Grap01", and the alpha picture would not be
    // found. "Grap01.old.png" has two dots, and only the last one counts.
    for (const Case& c :
         {Case{"pics.v2/Grap01.jpg", "pics.v2/Grap01_a.jpg"},
          Case{"pics.v2/Grap01", "pics.v2/Grap01_a"}, Case{"Grap01.old.png", "Grap01.old_a.png"},
          Case{"./Grap01", "./Grap01_a"}}) {
        pics::WriteFile(c.picture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
        pics::WriteFile(c.alpha, pics::EncodePng(AlphaPattern(480, 480), PngForm::Grey8));
        GraphHandle handles[16];
        ASSERT_EQ(LoadGameGrid(handles, c.picture), 0) << c.picture;
        // A missed alpha picture would not fail the load, only leave the opacity empty, so this
        // check is what proves the name was right.
        ExpectOpacityFromAlpha(handles, c.picture);
        tilora::DeleteAllGraphs();
        std::filesystem::remove(c.alpha);
    }
}

// ---- LoadPanels ------------------------------------------------------------------------

TEST_F(Loading, FillPutsPanelKAndItsHandleInCellK) {
    GraphHandle handles[16];
    // The handles are made-up numbers, 500 to 545, and name no image; FillBoard is expected only
    // to store them. Steps of 3 keep a handle from being mistaken for an index with an offset.
    for (int k = 0; k < 16; ++k) handles[k] = 500 + 3 * k;
    FillBoard(handles);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(PanelBoard[k].PanelNumber, k);
        EXPECT_EQ(PanelBoard[k].Position, k);
        EXPECT_EQ(PanelBoard[k].Graph, 500 + 3 * k);
    }
}

// Every cell shows the piece of the picture its number names, so the fill matched numbers
// and handles; and the board is the solved one walked by the shuffle from a seed the clock
// gave during the call, so the fill came first.
TEST_F(Loading, LoadPanelsFillsInOrderThenShuffles) {
    pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
    // The shuffle's seed is not reported, so the clock is read on both sides of the call; the seed
    // must lie between the two readings, ends included.
    const int before = GetMillisecondCount(0);
    ASSERT_EQ(LoadPanels(), 0);
    const int after = GetMillisecondCount(0);
    EXPECT_TRUE(tilora::testing::ShownMessageBoxes().empty());
    EXPECT_EQ(tilora::testing::LiveGraphs(), 16);

    PanelCell loaded[16];
    // The replay below writes over PanelBoard, so the loaded board is kept aside first.
    std::copy(std::begin(PanelBoard), std::end(PanelBoard), loaded);
    GraphHandle handleOfPanel[16] = {};
    bool seen[16] = {};
    for (int i = 0; i < 16; ++i) {
        const PanelCell& cell = loaded[i];
        EXPECT_EQ(cell.Position, i);
        ASSERT_GE(cell.PanelNumber, 0);
        ASSERT_LT(cell.PanelNumber, 16);
        EXPECT_FALSE(seen[cell.PanelNumber]);
        // Sixteen numbers, each from 0 to 15 and none seen twice, mean that every panel appears
        // once. That also fills handleOfPanel completely, which the replay needs to rebuild the
        // solved board.
        seen[cell.PanelNumber] = true;
        handleOfPanel[cell.PanelNumber] = cell.Graph;
        EXPECT_TRUE(pics::Near(tilora::testing::ReadGraphPixel(cell.Graph, 30, 30),
                               pics::PanelColour(cell.PanelNumber) & 0xFFFFFF, kJpegTolerance))
            << "cell " << i << " holds panel " << cell.PanelNumber;
    }
    bool replayed = false;
    // Each millisecond in the range is tried as the seed. The board is filled anew every time,
    // because WalkGap moves panels on from whatever state it finds.
    for (int seed = before; seed <= after && !replayed; ++seed) {
        FillBoard(handleOfPanel);
        SeedRandomNumber(seed);
        WalkGap();
        replayed = std::equal(std::begin(PanelBoard), std::end(PanelBoard), loaded,
                              [](const PanelCell& a, const PanelCell& b) {
                                  // Position is left out of the comparison, having been checked
                                  // against the cell's index in the loop above.
                                  return a.PanelNumber == b.PanelNumber && a.Graph == b.Graph;
                              });
    }
    EXPECT_TRUE(replayed) << "not the solved board shuffled from a seed of " << before << "-"
                          << after;
}

TEST_F(Loading, EveryLoadFailureShowsTheReadErrorBoxAndLeavesTheBoard) {
    const std::string readError(std::begin(kReadErrorBytes), std::end(kReadErrorBytes));
    struct Case {
        const char* label;
        // A plain function pointer accepts only lambdas that capture nothing, so the steps may use
        // just the constants and helpers at file level.
        void (*prepare)();
    };
    const Case cases[] = {
        {"missing", [] {}},
        {"empty", [] { pics::WriteFile(kPicture, Bytes{}); }},
        {"text", [] { pics::WriteFile(kPicture, std::string_view("not a picture")); }},
        {"360x480",
         [] { pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(360, 480))); }},
        {"alpha of another size",
         [] {
             pics::WriteFile(kPicture, pics::EncodeJpeg(pics::PanelPattern(480, 480)));
             pics::WriteFile(kAlpha, pics::EncodePng(AlphaPattern(240, 240), PngForm::Grey8));
         }},
    };
    for (const Case& c : cases) {
        // Files from the case before must go, or "missing" would not be missing and an old alpha
        // picture could change the outcome. Removing a name that isn't there is no error.
        std::filesystem::remove(kPicture);
        std::filesystem::remove(kAlpha);
        c.prepare();
        // Boxes pile up over calls, so they are cleared for each case to make the count of one
        // below hold. The answer is set ahead because the box comes up inside LoadPanels.
        tilora::testing::ClearShownMessageBoxes();
        tilora::testing::ScriptMessageBoxAnswer(IDOK);
        // The shuffle would seed the generator from the clock; untouched, it goes on as seeded.
        SeedRandomNumber(2024);
        ASSERT_EQ(LoadPanels(), -1) << c.label;
        // If the load neither seeds nor draws, this is the first number after seed 2024, the same
        // as the one drawn after seeding again. The range of 1048577 values makes a chance match
        // very unlikely.
        const int afterLoad = GetRandomNumber(1 << 20);
        SeedRandomNumber(2024);
        EXPECT_EQ(afterLoad, GetRandomNumber(1 << 20)) << c.label << ": shuffled";

        const auto boxes = tilora::testing::ShownMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.label;
        EXPECT_EQ(boxes[0].text, readError) << c.label;
        EXPECT_EQ(boxes[0].caption, "ReadError") << c.label;
        EXPECT_EQ(boxes[0].type, MB_OK) << c.label;
        // A failed grid load leaves -1 in its slots, so a Graph of 0 also shows that those handles
        // were not copied to the board.
        for (const PanelCell& cell : PanelBoard) {
            EXPECT_EQ(cell.PanelNumber, 0) << c.label;
            EXPECT_EQ(cell.Position, 0) << c.label;
            EXPECT_EQ(cell.Graph, 0) << c.label;
        }
        EXPECT_EQ(tilora::testing::LiveGraphs(), 0) << c.label;
    }
}

// The loader's fuzzer's kept inputs, each the game's picture (and, odd-sized, its alpha
// picture too, as the fuzzer has it): all sixteen panels, or none left behind.
TEST_F(Loading, FuzzCorpusLoadsAllOrNothing) {
    const auto inputs = pics::FuzzCorpus("fuzz_loader");
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        pics::WriteFile(kPicture, bytes);
        // The choice hangs on the input's length, so a given input always runs the same way. An
        // odd-sized one serves as both pictures, and the two then agree in size whenever they can
        // be read.
        if (bytes.size() % 2 == 1) {
            pics::WriteFile(kAlpha, bytes);
        } else {
            // This clears the alpha picture an earlier odd-sized input left; when there is none,
            // the call's error result is simply dropped.
            std::remove(kAlpha);
        }
        GraphHandle handles[16];
        const int result = LoadGameGrid(handles);
        ASSERT_TRUE(result == 0 || result == -1) << result;
        EXPECT_EQ(tilora::testing::LiveGraphs(), result == 0 ? 16 : 0);
        tilora::DeleteAllGraphs();
    }
    // With no inputs the loop would check nothing and the test would pass, so an empty corpus
    // counts as a failure.
    EXPECT_FALSE(inputs.empty());
}

}  // namespace
