// Tests of the text engine: Shift-JIS decoding, monochrome glyphs in their cell, and drawing.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "allocation_counter.h"
#include "game_texts.h"
#include "internal.h"
#include "platform_session.h"

namespace {

using tilora::PixelBuffer;
using tilora::PixelFormat;

using tilora::texts::kQuestion;
using tilora::texts::kQuestionCaption;
using tilora::texts::kReadError;

// ---- Decoding ------------------------------------------------------------------------------

struct DecodeCase {
    const char* name;
    // The bytes end at the first zero, so a case cannot carry a zero byte inside its text.
    const char* bytes;
    std::u32string expected;
};

class DecodeShiftJis : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeShiftJis, GivesTheCodePoints) {
    // The fixture class has the same name as the function under test, so inside the test body only
    // the tilora:: qualifier reaches the function.
    EXPECT_EQ(tilora::DecodeShiftJis(GetParam().bytes), GetParam().expected);
}

// Some literals are split in two because a hex escape takes in every hex digit after it: \x7e
// followed directly by 480 would read as one escape. The malformed cases fix how decoding resumes:
// a lead byte without a valid trail becomes one U+FFFD and the byte after it is decoded afresh, so
// 81 20 5A gives U+FFFD, a space and Z. A lead byte at the end of the text also gives one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeShiftJis,
    ::testing::Values(
        DecodeCase{"Ascii", "CheckPanel:16", U"CheckPanel:16"},
        DecodeCase{"Solved", "Congratulation!", U"Congratulation!"},
        DecodeCase{"Question", kQuestion, U"全画面で作動しますか？\n（全画面推奨）"},
        DecodeCase{"QuestionCaption", kQuestionCaption, U"起動モード選択"},
        DecodeCase{"ReadError", kReadError,
                   U"Grap01.jpgが見つかりません！\n同じフォルダに、480×480のjpgファイルを用意してく"
                   U"ださい。"},
        DecodeCase{"FullWidthTimes",
                   "480\x81\x7e"
                   "480",
                   U"480\u00d7"
                   "480"},
        DecodeCase{"HalfWidthKatakana", "\xb1\xb2\xdf", U"\uff71\uff72\uff9f"},
        DecodeCase{"TrailingLeadByte", "A\x82", U"A\ufffd"},
        DecodeCase{"LeadByteWithoutTrail", "\x81\x20Z", U"\ufffd Z"},
        DecodeCase{"ByteThatStartsNothing", "\x80Q\xa0", U"\ufffdQ\ufffd"},
        DecodeCase{"Empty", "", U""}),
    [](const auto& info) { return std::string(info.param.name); });

// Null decodes to the same empty result as "", whereas DrawTextAt below tells the two apart and
// answers null with -1.
TEST(DecodeShiftJisNull, GivesNothing) {
    EXPECT_EQ(tilora::DecodeShiftJis(nullptr), U"");
}

// 3,000 two-byte characters make 6,000 bytes of input and 12,000 bytes of UTF-32, so a conversion
// done in chunks has to carry on across a boundary without dropping or splitting a pair.
TEST(DecodeShiftJisLong, KeepsEveryCharacterPastTheConvertersChunk) {
    std::string bytes;
    std::u32string expected;
    for (int i = 0; i < 3000; ++i) {
        bytes += "\x82\xa0";  // あ
        expected += U'\u3042';
    }
    EXPECT_EQ(tilora::DecodeShiftJis(bytes.c_str()), expected);
}

// ---- Rendering into a buffer -----------------------------------------------------------------

constexpr int kCell = 16;

// The colour is packed in the buffer's own format, so it can be compared with raw pixels, and it
// differs from White in both formats. Ink depends on that difference.
uint32_t Background(PixelFormat format) {
    return tilora::PackFor(format, 0x20, 0x40, 0x60);
}

uint32_t White(PixelFormat format) {
    return tilora::PackFor(format, 255, 255, 255);
}

// The whole buffer must hold Background before text is drawn, because Ink counts any other value
// as a glyph pixel.
PixelBuffer FilledBuffer(int width, int height, PixelFormat format) {
    PixelBuffer buffer;
    buffer.Allocate(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) buffer.SetPixel(x, y, Background(format));
    }
    return buffer;
}

// Where the glyphs put their pixels.
std::set<std::pair<int, int>> Ink(const PixelBuffer& buffer) {
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            // The test is for a changed pixel, not for the text colour, so a smoothed or stray
            // pixel counts as ink too.
            if (buffer.Pixel(x, y) != Background(buffer.format)) ink.insert({x, y});
        }
    }
    return ink;
}

// Draws white text on a fresh background and returns the pixels it changed. The check is an EXPECT
// because an ASSERT returns without a value, which a function with a result does not allow.
// Rendering must report success even where nothing is visible, as with empty or wholly clipped
// text.
std::set<std::pair<int, int>> InkOf(const std::u32string& text, int x, int y, PixelFormat format,
                                    int width = 400, int height = 64) {
    PixelBuffer buffer = FilledBuffer(width, height, format);
    EXPECT_TRUE(tilora::RenderText(buffer, x, y, text, White(format)));
    return Ink(buffer);
}

class RenderText : public ::testing::TestWithParam<PixelFormat> {
   protected:
    PixelFormat Format() const { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Formats, RenderText,
                         ::testing::Values(PixelFormat::Xrgb8888, PixelFormat::Rgb565),
                         [](const auto& info) {
                             return info.param == PixelFormat::Rgb565 ? "Rgb565" : "Xrgb8888";
                         });

TEST_P(RenderText, DrawsOnlyPureColourPixels) {
    PixelBuffer buffer = FilledBuffer(400, 40, Format());
    ASSERT_TRUE(tilora::RenderText(buffer, 3, 5, U"CheckPanel:16 全画面で作動", White(Format())));
    int inked = 0;
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            const uint32_t rgb = tilora::UnpackToRgb(Format(), buffer.Pixel(x, y));
            if (rgb == 0xffffff) {
                ++inked;
            } else {
                // The background goes through the same pack and unpack as the pixel. In Rgb565 the
                // low bits of 0x20, 0x40 and 0x60 are not stored, so comparing with the literal
                // colour could fail on an untouched pixel.
                ASSERT_EQ(rgb, tilora::UnpackToRgb(Format(), Background(Format())))
                    << "smoothed pixel at " << x << "," << y;
            }
        }
    }
    // Without a lower bound the test would also pass if nothing were drawn at all.
    EXPECT_GT(inked, 100);
}

TEST_P(RenderText, KeepsEveryGlyphInsideItsSixteenPixelCell) {
    // Accents, descenders, brackets and full-width forms reach furthest up and down.
    const std::u32string tallest = U"ÀÉÇgjpqy_|[]()（）｜全画面推奨ｱﾟ";
    // Starting at row 20 of 64 leaves 20 free rows above the cell and 28 below it, so a glyph that
    // leaves its cell is recorded there instead of being clipped away unseen.
    const int cellTop = 20;
    const auto ink = InkOf(tallest, 2, cellTop, Format());
    // With no ink, top and bottom would keep their starting extremes and the subtraction at the
    // end would overflow.
    ASSERT_FALSE(ink.empty());
    int top = INT_MAX;
    int bottom = INT_MIN;
    for (const auto& [x, y] : ink) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    EXPECT_GE(top, cellTop);
    EXPECT_LT(bottom, cellTop + kCell);
    // The glyphs fill the cell rather than a corner of it.
    EXPECT_GE(bottom - top, 11);
}

TEST_P(RenderText, AdvancesEachCharacterByItsOwnWidth) {
    const int x = 7;
    const int y = 9;
    // The width is measured rather than written down, since it depends on the font that the system
    // supplies.
    const int widthA = tilora::MeasureText(U"A");
    ASSERT_GT(widthA, 0);
    // Widths must simply add up: no spacing or kerning may come in between neighbouring
    // characters.
    EXPECT_EQ(tilora::MeasureText(U"A全"), widthA + tilora::MeasureText(U"全"));

    auto apart = InkOf(U"A", x, y, Format());
    const auto second = InkOf(U"全", x + widthA, y, Format());
    apart.insert(second.begin(), second.end());
    // Drawing both characters at once must ink exactly the union of drawing each alone, with the
    // second moved right by the width of the first. This ties the advance used for drawing to the
    // one MeasureText reports.
    EXPECT_EQ(InkOf(U"A全", x, y, Format()), apart);

    int rightOfA = INT_MIN;
    for (const auto& point : InkOf(U"A", x, y, Format()))
        rightOfA = std::max(rightOfA, point.first);
    int leftOfSecond = INT_MAX;
    for (const auto& point : second) leftOfSecond = std::min(leftOfSecond, point.first);
    EXPECT_GT(leftOfSecond, rightOfA);
}

TEST_P(RenderText, LeavesThePixelsBetweenStrokesAlone) {
    PixelBuffer buffer = FilledBuffer(100, 20, Format());
    // A pattern under the text: whatever is not ink must still show it afterwards.
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            // Across 100 by 20 pixels, x * 2 reaches 198 and y * 8 reaches 152, so the channels
            // never exceed 255 and neighbouring pixels mostly differ.
            buffer.SetPixel(x, y, tilora::PackFor(Format(), x * 2, y * 8, 0x40));
        }
    }
    const PixelBuffer before = buffer;
    ASSERT_TRUE(tilora::RenderText(buffer, 0, 2, U"O口", White(Format())));
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            const uint32_t now = buffer.Pixel(x, y);
            // The pattern's blue is 0x40 everywhere, so it contains no white and a white pixel can
            // only be ink.
            if (now == White(Format())) continue;
            ASSERT_EQ(now, before.Pixel(x, y)) << x << "," << y;
        }
    }
}

// Empty text is a success, not an error: InkOf itself expects RenderText to return true here.
TEST_P(RenderText, EmptyTextTouchesNothing) {
    EXPECT_TRUE(InkOf(U"", 0, 0, Format()).empty());
    EXPECT_EQ(tilora::MeasureText(U""), 0);
}

// Drawn into a small buffer, the text must look exactly like the same window of an unclipped
// drawing; a write past an edge would wrap into another row or land behind the buffer.
struct ClipCase {
    const char* name;
    int x;
    int y;
};

// GoogleTest finds this overload by argument-dependent lookup. Without it a failure message would
// show the struct as raw bytes, pointer included.
void PrintTo(const ClipCase& clip, std::ostream* out) {
    *out << clip.name << " (" << clip.x << ", " << clip.y << ")";
}

class RenderTextClipped : public ::testing::TestWithParam<std::tuple<ClipCase, PixelFormat>> {};

TEST_P(RenderTextClipped, ShowsTheUnclippedPixelsInsideAndWritesNothingOutside) {
    const auto& [clip, format] = GetParam();
    const std::u32string text = U"全画面Wgj_ABCDEFGH全画面推奨";
    constexpr int kWidth = 37;
    constexpr int kHeight = 11;
    constexpr int kMargin = 600;  // room for the whole text around the small window

    PixelBuffer small = FilledBuffer(kWidth, kHeight, format);
    const size_t usedBytes = small.bytes.size();
    // Ink looks no further than width and height, so the guard bytes do not disturb the pixel
    // comparison; they are checked on their own below.
    small.bytes.resize(usedBytes + 4096, 0xa5);  // guard behind the last row
    ASSERT_TRUE(tilora::RenderText(small, clip.x, clip.y, text, White(format)));
    for (size_t i = usedBytes; i < small.bytes.size(); ++i) ASSERT_EQ(small.bytes[i], 0xa5) << i;

    std::set<std::pair<int, int>> expected;
    // Decides whether the position fits the large reference buffer before any margin is added,
    // since INT_MAX + 600 would overflow. For positions out of that range the expected set stays
    // empty, so the small buffer must show no ink.
    const bool onBigBuffer =
        clip.x > -kMargin + 1 && clip.x < kMargin && clip.y > -kMargin && clip.y < kMargin;
    if (onBigBuffer) {
        for (const auto& [x, y] : InkOf(text, clip.x + kMargin, clip.y + kMargin, format,
                                        2 * kMargin + kWidth, 2 * kMargin + kHeight)) {
            // Moves a reference pixel back into window coordinates. With clip.x at -70 the
            // reference text starts at column 530, and its ink in column 605 belongs in column 5
            // of the small buffer.
            const int sx = x - kMargin;
            const int sy = y - kMargin;
            if (sx >= 0 && sx < kWidth && sy >= 0 && sy < kHeight) expected.insert({sx, sy});
        }
    }
    EXPECT_EQ(Ink(small), expected);
}

// Combine runs the 15 positions in both formats. Several sit exactly on a limit: at y = -16 the
// last row of the cell is row -1, and y = 11 and x = 37 are the first row and column past the
// buffer. At y = -12 the cell covers rows -12 to 3, so four rows remain visible.
INSTANTIATE_TEST_SUITE_P(
    Edges, RenderTextClipped,
    ::testing::Combine(
        ::testing::Values(ClipCase{"Inside", 1, 0}, ClipCase{"PastRight", 20, 0},
                          ClipCase{"PastBottom", 2, 4}, ClipCase{"PastRightAndBottom", 25, 6},
                          ClipCase{"LeftOfTheBuffer", -9, 1}, ClipCase{"FarLeft", -70, -3},
                          ClipCase{"AboveTheBuffer", 3, -7}, ClipCase{"AboveAndLeft", -13, -12},
                          ClipCase{"WhollyAbove", 0, -16}, ClipCase{"WhollyBelow", 0, 11},
                          ClipCase{"WhollyRight", 37, 0}, ClipCase{"LargestX", INT_MAX, 0},
                          ClipCase{"SmallestX", INT_MIN, 0}, ClipCase{"LargestY", 0, INT_MAX},
                          ClipCase{"SmallestY", 0, INT_MIN}),
        ::testing::Values(PixelFormat::Xrgb8888, PixelFormat::Rgb565)),
    [](const auto& info) {
        // Test names must be unique within the suite, so the format is appended to the position,
        // as in FarLeftRgb565.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == PixelFormat::Rgb565 ? "Rgb565" : "Xrgb8888");
    });

// ---- Drawing on the screen ------------------------------------------------------------------

TEST(DrawTextWithoutScreen, ReportsFailure) {
    EXPECT_EQ(DrawTextAt(0, 0, "CheckPanel:0", 0xffffff, 0), -1);
    EXPECT_EQ(DrawTextFormat(0, 0, 0xffffff, "CheckPanel:%d", 0), -1);
}

using tilora::testsession::BackBufferIs;
using tilora::testsession::CountBackPixels;

// The tests count over the full 640 by 480 back buffer, and some do so without clearing first, so
// they rely on the session starting with a black one.
class DrawText : public tilora::testsession::WindowSession {
   protected:
    // The back buffer as 0xRRGGBB after drawing, for comparing two drawings.
    static std::vector<uint32_t> Drawn(const std::function<void()>& draw) {
        // Two drawings are often compared within one EXPECT_EQ, whose arguments are evaluated in
        // no fixed order. Clearing first keeps either from showing through in the other.
        ClearDrawTarget();
        draw();
        std::vector<uint32_t> pixels;
        pixels.reserve(640 * 480);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x)
                pixels.push_back(tilora::testing::ReadBackBufferPixel(x, y));
        }
        return pixels;
    }
};

TEST_F(DrawText, DrawsWhiteGlyphsInTheCellAtThePoint) {
    const PackedColor white = PackColor(255, 255, 255);
    ASSERT_EQ(DrawTextAt(480, 16, "Congratulation!", white, 0), 0);
    EXPECT_GT(CountBackPixels(480, 16, 640, 32, 0xffffff), 50);
    // The callback returns the colour expected at each point. Inside the cell it echoes white
    // where white was found and otherwise asks for black, so any third colour fails, and outside
    // the cell everything must be black.
    EXPECT_TRUE(BackBufferIs([](int x, int y) {
        const uint32_t got = tilora::testing::ReadBackBufferPixel(x, y);
        const bool inCell = x >= 480 && y >= 16 && y < 32;
        return inCell && got == 0xffffff ? 0xffffffu : 0u;
    }));
}

TEST_F(DrawText, CutsTextThatRunsOffTheScreen) {
    const PackedColor white = PackColor(255, 255, 255);
    // From (600, 470) just 40 columns and 10 rows are left on the screen; from y = -8 the lower 8
    // rows of the 16-row cell remain. Text that is cut still counts as success.
    EXPECT_EQ(DrawTextAt(600, 470, "Congratulation!", white, 0), 0);
    EXPECT_EQ(DrawTextAt(-50, -8, "Congratulation!", white, 0), 0);
    EXPECT_GT(CountBackPixels(600, 470, 640, 480, 0xffffff), 0);
    EXPECT_GT(CountBackPixels(0, 0, 100, 8, 0xffffff), 0);
}

TEST_F(DrawText, EmptyTextDrawsNothing) {
    EXPECT_EQ(DrawTextAt(10, 10, "", PackColor(255, 255, 255), 0), 0);
    EXPECT_EQ(CountBackPixels(0, 0, 640, 480, 0), 640 * 480);
    // Null is refused with -1, while the empty string above succeeds without drawing.
    EXPECT_EQ(DrawTextAt(10, 10, nullptr, PackColor(255, 255, 255), 0), -1);
}

TEST_F(DrawText, FormatDrawsLikeTheFormattedText) {
    const PackedColor white = PackColor(255, 255, 255);
    EXPECT_EQ(Drawn([&] { DrawTextFormat(480, 0, white, "CheckPanel:%d", 16); }),
              Drawn([&] { DrawTextAt(480, 0, "CheckPanel:16", white, 0); }));
}

TEST_F(DrawText, FormatCutsAnOverlongResultAtItsBuffer) {
    const PackedColor white = PackColor(255, 255, 255);
    // 1,015 A and then B: the 1,024-byte buffer keeps 8 B before its terminating zero.
    const std::string text = std::string(1015, 'A') + std::string(4000, 'B');
    // Moving the text left by the width of all the A puts the first B at x = 0 and the A off the
    // screen, so the visible part shows exactly where the buffer cut the text. One B more or fewer
    // would change the picture.
    const int skipped = tilora::MeasureText(std::u32string(1015, U'A'));
    ASSERT_EQ(tilora::MeasureText(U"AAAAAAAA"), tilora::MeasureText(U"BBBBBBBB"));
    const auto cut =
        Drawn([&] { EXPECT_EQ(DrawTextFormat(-skipped, 40, white, "%s", text.c_str()), 0); });
    EXPECT_EQ(cut, Drawn([&] { DrawTextAt(0, 40, "BBBBBBBB", white, 0); }));
}

TEST_F(DrawText, FormatWithAHugeWidthStaysInBounds) {
    const PackedColor white = PackColor(255, 255, 255);
    // The 7 is aligned to the right behind 1,999 spaces, so it falls beyond the part that is kept.
    // With the minus flag below it stands first and must survive the cut.
    EXPECT_EQ(DrawTextFormat(0, 0, white, "%2000d", 7), 0);  // 1,023 spaces survive: no ink
    EXPECT_EQ(CountBackPixels(0, 0, 640, 480, 0), 640 * 480);
    EXPECT_EQ(DrawTextFormat(0, 0, white, "%-2000d", 7), 0);  // the 7 comes first
    EXPECT_GT(CountBackPixels(0, 0, 16, 16, 0xffffff), 0);
}

TEST_F(DrawText, DrawingTheFramesTextsAgainAllocatesNothing) {
    const PackedColor white = PackColor(255, 255, 255);
    const auto drawFrameTexts = [&] {
        // The first pass draws each text that the second one repeats, so whatever has to be
        // prepared for these glyphs is ready before the allocations are counted.
        for (int count = 0; count <= 16; ++count) {
            DrawTextFormat(480, 0, white, "CheckPanel:%d", count);
        }
        DrawTextAt(480, 16, "Congratulation!", white, 0);
    };
    drawFrameTexts();
    const long before = allocations;
    drawFrameTexts();
    EXPECT_EQ(allocations - before, 0);
}

class DrawTextFullScreen : public tilora::testsession::FullScreenSession {};

TEST_F(DrawTextFullScreen, DrawsPureWhiteInSixteenBitColour) {
    ASSERT_EQ(DrawTextAt(0, 0, "Congratulation!", PackColor(255, 255, 255), 0), 0);
    const int white = CountBackPixels(0, 0, 640, 16, 0xffffff);
    EXPECT_GT(white, 50);
    // White and black together must account for all 10,240 pixels of the strip, which leaves no
    // room for an intermediate shade.
    EXPECT_EQ(white + CountBackPixels(0, 0, 640, 16, 0), 640 * 16);
}

// ---- No font at all -------------------------------------------------------------------------

// fontconfig reads its configuration once per process, so the font-less run gets a process
// of its own.
TEST(NoFont, DrawsNothingAndReportsFailure) {
    // The threadsafe style starts the test program anew for the child instead of merely forking,
    // so the child does not inherit a fontconfig configuration that earlier tests have already
    // loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // mkstemp writes the final name over the X characters, so the path has to be a writable array.
    char path[] = "/tmp/tilora-no-fonts-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char config[] = "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // The terminating zero is left out of the file, as it is not part of the XML.
    ASSERT_EQ(write(fd, config, sizeof config - 1), static_cast<ssize_t>(sizeof config - 1));
    close(fd);
    // The variable is set before the first text call, since a configuration already read would not
    // change. Assertion failures inside the child would not reach the parent, so results are
    // collected and returned as an exit code: 0 when all hold, 10 when the platform does not
    // start, 1 otherwise. Besides the refused text, messages and presenting must still work.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", path, 1);
            PixelBuffer buffer = FilledBuffer(64, 16, PixelFormat::Xrgb8888);
            const bool rendered = tilora::RenderText(buffer, 0, 0, U"A全", 0xffffff);
            const bool untouched = Ink(buffer).empty();
            const int width = tilora::MeasureText(U"A全");
            if (!tilora::testsession::StartPlatform(true)) std::_Exit(10);
            const int drawn = DrawTextAt(0, 0, "CheckPanel:0", PackColor(255, 255, 255), 0);
            const int formatted = DrawTextFormat(0, 0, PackColor(255, 255, 255), "%d", 1);
            const bool blank = CountBackPixels(0, 0, 640, 480, 0) == 640 * 480;
            const bool playsOn = ProcessMessage() == 0 && PresentScreen() == 0;
            ShutdownLibrary();
            std::_Exit(!rendered && untouched && width == 0 && drawn == -1 && formatted == -1 &&
                               blank && playsOn
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // EXPECT_EXIT has waited for the child by now, so nobody needs the configuration any more.
    unlink(path);
}

// ---- A font file that goes bad ---------------------------------------------------------------

// fontconfig lists a whole copy of a Japanese system font, then the copy is damaged, as a font
// removed or copied over while its listing, or the game, runs would be.
struct DamageCase {
    const char* name;
    bool openedFirst;  // the face is opened before the damage
    long keptBytes;    // what is left of the file; -1 for none at all
};

void PrintTo(const DamageCase& damage, std::ostream* out) {
    *out << damage.name;
}

class DamagedFont : public ::testing::TestWithParam<DamageCase> {};

// Names the failed step on stderr, which GoogleTest includes in its report when the child ends
// badly. Because it returns the condition, calls can be joined with && and the chain stops at the
// first failure.
bool Check(bool condition, const char* what) {
    if (!condition) std::fprintf(stderr, "failed: %s\n", what);
    return condition;
}

// The lowest free descriptor, which a file left open would take.
int FreeDescriptor() {
    // POSIX open returns the lowest unused number, so equal results before and after an operation
    // show that it left no lower descriptor occupied. Closing at once makes the probe neutral.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

// Asks the current fontconfig configuration for a Japanese monospace font and returns its file, or
// an empty string without a match. Both substitution calls have to come before FcFontMatch, which
// expects a completed pattern.
std::string MatchedFile() {
    FcPattern* request = FcNameParse(reinterpret_cast<const FcChar8*>("monospace:lang=ja"));
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, request, &result);
    FcPatternDestroy(request);
    FcChar8* file = nullptr;
    std::string path;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        // The string belongs to the matched pattern, so it is copied before the pattern is
        // destroyed.
        path = reinterpret_cast<const char*>(file);
    }
    if (match) FcPatternDestroy(match);
    return path;
}

// False covers both a refused drawing and one that reports success but leaves the buffer
// unchanged.
bool RendersInk(const std::u32string& text) {
    PixelBuffer buffer = FilledBuffer(64, 16, PixelFormat::Xrgb8888);
    return tilora::RenderText(buffer, 0, 0, text, 0xffffff) && !Ink(buffer).empty();
}

// Must run in a process of its own, before any other text is drawn, because it replaces the
// process-wide fontconfig configuration and leaves it replaced.
bool DrawsNoBrokenGlyphs(const DamageCase& damage, const std::string& copy) {
    namespace fs = std::filesystem;
    std::error_code error;
    // MatchedFile still answers from the system configuration here; after the switch below, the
    // same call has to return the copy. Damaging a copy leaves the installed font alone.
    if (!Check(fs::copy_file(MatchedFile(), copy, error), "a copy of a system font")) return false;
    FcConfig* config = FcConfigCreate();  // kept as the current configuration to the end
    if (!Check(FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(copy.c_str())) &&
                   FcConfigSetCurrent(config) && MatchedFile() == copy,
               "fontconfig offers only the copy")) {
        return false;
    }
    const auto spoil = [&] {
        // remove returns false when there was nothing to delete, so a missing copy also counts as
        // a failed step.
        if (damage.keptBytes < 0) return fs::remove(copy, error);
        // The file is shortened in place, so a face that already has it open sees the loss as
        // well.
        fs::resize_file(copy, static_cast<uintmax_t>(damage.keptBytes), error);
        return !error;
    };
    if (!damage.openedFirst) {
        // Taken before the first attempt to load the font, so that a descriptor kept after the
        // failed load shows up as a higher number.
        const int freeBefore = FreeDescriptor();
        return Check(spoil(), "the damage") &&
               Check(!RendersInk(U"A") && tilora::MeasureText(U"A") == 0, "no font") &&
               Check(FreeDescriptor() == freeBefore, "no file left open");
    }
    // The order matters: the first drawing opens the face while the file is whole. Afterwards a
    // character not drawn before is used, because its outline still has to come from the shortened
    // file.
    return Check(RendersInk(U"A全"), "the whole file draws") && Check(spoil(), "the damage") &&
           Check(!RendersInk(U"字"), "a glyph read after the damage draws nothing");
}

TEST_P(DamagedFont, DrawsNoBrokenGlyphsAndLivesOn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child creates and removes its own directory, and does so before _Exit, which runs no
    // destructors. A crash on the damaged font would end the child by a signal and so fail the
    // expected exit code 0.
    EXPECT_EXIT(
        {
            char dir[] = "/tmp/tilora-damaged-font-XXXXXX";
            const bool passed =
                mkdtemp(dir) && DrawsNoBrokenGlyphs(GetParam(), std::string(dir) + "/font");
            std::error_code error;
            std::filesystem::remove_all(dir, error);
            std::_Exit(passed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first two cases damage the file before the font is opened and expect no font at all; the
// last one damages it between two drawings.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedFont,
                         ::testing::Values(DamageCase{"Removed", false, -1},
                                           DamageCase{"CutInItsTableDirectory", false, 40},
                                           DamageCase{"CutWhileOpen", true, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
