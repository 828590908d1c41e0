// Drawing images and rectangles on the back buffer: clipping, the transparent colour, opacity.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform_session.h"

namespace {

using namespace tilora::testsession;
namespace t = tilora::testing;

// Large enough that a place of -119 leaves one row or column on screen while -120 leaves none.
// PatternAt needs it to stay at 128 or less.
constexpr int kSide = 120;
// Same colour as PackColor(0x20, 0x40, 0xa0) in the keyed tests, written as 0xRRGGBB for comparing
// with pixels read back; change them together.
constexpr uint32_t kBackground = 0x2040a0;

// Every pixel of the pattern differs, and none is black.
uint32_t PatternAt(int x, int y) {
    // 2 * x + 1 is odd and reaches 239 at x = 119, so each coordinate fits its own byte without
    // spilling into the next. Pixel (3, 5) gives red 7, green 11, blue 77, or 0x070b4d.
    return (static_cast<uint32_t>(2 * x + 1) << 16) | (static_cast<uint32_t>(2 * y + 1) << 8) | 77;
}

GraphHandle PatternGraph() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kSide; ++y) {
        // Alpha 0xff makes each pixel opaque, so a draw should give back the exact pattern colour.
        for (int x = 0; x < kSide; ++x) pixels.push_back(0xff000000u | PatternAt(x, y));
    }
    return t::MakeGraph(kSide, kSide, pixels.data());
}

// Black columns every third pixel and a black square, so runs start and end everywhere.
bool HoleAt(int x, int y) {
    // Columns 1, 4, 7 and so on are black, leaving visible runs of two pixels, except column 0 and
    // column 119, which stand alone.
    return x % 3 == 1 || (x >= 40 && x < 60 && y >= 40 && y < 60);
}

GraphHandle GraphWithHoles() {
    std::vector<uint32_t> pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            pixels.push_back(0xff000000u | (HoleAt(x, y) ? 0 : PatternAt(x, y)));
        }
    }
    return t::MakeGraph(kSide, kSide, pixels.data());
}

bool Inside(int x, int y, int left, int top, int width, int height) {
    // The order of the tests matters: for a left of INT_MAX, x >= left fails first, so left +
    // width is not evaluated and cannot overflow. INT_MIN + 120 is harmless.
    return x >= left && x < left + width && y >= top && y < top + height;
}

struct Place {
    int x, y;
};

// Partly off each edge and corner, wholly off, and far away.
const Place kPlaces[] = {{0, 0},     {-10, -20}, {600, 400},   {-119, -119}, {639, 479},
                         {520, 360}, {-120, 0},  {640, 0},     {0, 480},     {0, -120},
                         {-3, 200},  {637, 5},   {INT_MIN, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}};

TEST_F(WindowSession, ImageIsDrawnOneToOneAndClippedAtEveryEdge) {
    const GraphHandle graph = PatternGraph();
    for (const Place& place : kPlaces) {
        // Without this, pixels from the previous place would remain and fail the comparison.
        ClearDrawTarget();
        EXPECT_EQ(DrawGraphAt(place.x, place.y, graph, 0), 0);
        EXPECT_TRUE(BackBufferIs([&](int x, int y) {
            // Written 0u because both returns of the lambda must deduce the same unsigned type.
            if (!Inside(x, y, place.x, place.y, kSide, kSide)) return 0u;
            return PatternAt(x - place.x, y - place.y);
        })) << "at "
            << place.x << "," << place.y;
    }
}

TEST_F(WindowSession, KeyedDrawLeavesBlackOutAndClipsItsRuns) {
    const GraphHandle graph = GraphWithHoles();
    for (const Place& place : kPlaces) {
        // A coloured background tells a skipped black pixel from a copied one; on a cleared screen
        // both would read 0.
        DrawRectangle(0, 0, 640, 480, PackColor(0x20, 0x40, 0xa0), 1);
        EXPECT_EQ(DrawGraphAt(place.x, place.y, graph, 1), 0);
        EXPECT_TRUE(BackBufferIs([&](int x, int y) {
            if (!Inside(x, y, place.x, place.y, kSide, kSide)) return kBackground;
            const int ix = x - place.x, iy = y - place.y;
            return HoleAt(ix, iy) ? kBackground : PatternAt(ix, iy);
        })) << "at "
            << place.x << "," << place.y;
    }
}

TEST_F(WindowSession, UnkeyedDrawCopiesBlackToo) {
    const GraphHandle graph = GraphWithHoles();
    DrawRectangle(0, 0, 640, 480, PackColor(0x20, 0x40, 0xa0), 1);
    DrawGraphAt(10, 10, graph, 0);
    EXPECT_EQ(t::ReadBackBufferPixel(10 + 1, 10), 0u);
    // Image column 50 is not a stripe (50 % 3 is 2), so only the square can make this pixel black.
    EXPECT_EQ(t::ReadBackBufferPixel(10 + 50, 10 + 50), 0u);
    EXPECT_EQ(t::ReadBackBufferPixel(10, 10), PatternAt(0, 0));
}

TEST_F(FullScreenSession, KeyedDrawInRgb565LeavesBlackOut) {
    const GraphHandle graph = GraphWithHoles();
    DrawRectangle(0, 0, 640, 480, PackColor(255, 255, 255), 1);
    DrawGraphAt(-5, 0, graph, 1);
    // Screen x is image x - 5.
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), t::ReadGraphPixel(graph, 5, 0));
    // RGB565 drops low colour bits, so the expected value is read from the graph instead of taken
    // from PatternAt.
    EXPECT_EQ(t::ReadBackBufferPixel(1, 0), t::ReadGraphPixel(graph, 6, 0));
    EXPECT_EQ(t::ReadBackBufferPixel(2, 0), 0xffffffu);    // image column 7, black
    EXPECT_EQ(t::ReadBackBufferPixel(45, 45), 0xffffffu);  // the black square
}

TEST_F(WindowSession, DeadHandlesReturnMinusOneAndDrawNothing) {
    const GraphHandle live = PatternGraph();
    for (GraphHandle dead : {-1, live + 1, live + 1000, INT_MAX, INT_MIN}) {
        EXPECT_EQ(DrawGraphAt(0, 0, dead, 1), -1) << dead;
    }
    // Nothing is cleared beforehand, so this relies on the session starting with a black back
    // buffer.
    EXPECT_TRUE(BackBufferIs([](int, int) { return 0u; }));
    EXPECT_EQ(DrawGraphAt(700, 0, live, 1), 0) << "off screen but live";
}

TEST_F(WindowSession, OpacityBlendsOverWhatIsThere) {
    // Three pixels: opaque red, half red, invisible red.
    const uint32_t pixels[] = {0xffff0000u, 0x80ff0000u, 0x00ff0000u};
    const GraphHandle graph = t::MakeGraph(3, 1, pixels);
    DrawRectangle(0, 0, 3, 1, PackColor(0, 0, 255), 1);
    DrawGraphAt(0, 0, graph, 1);
    EXPECT_EQ(t::ReadBackBufferPixel(0, 0), 0xff0000u);
    // Alpha 0x80 is 128 of 255: red becomes 255 * 128 / 255 = 128 (0x80), and blue keeps 255 * 127
    // / 255 = 127 (0x7f).
    EXPECT_EQ(t::ReadBackBufferPixel(1, 0), 0x80007fu);
    EXPECT_EQ(t::ReadBackBufferPixel(2, 0), 0x0000ffu);
}

// ---- Rectangles ----------------------------------------------------------------------------

struct RectangleCase {
    int x1, y1, x2, y2;
    bool fill;
    // Which pixels end up white, right and bottom exclusive, before clipping.
    bool (*expected)(int x, int y);
};

bool RingOf10x20To15x24(int x, int y) {
    const bool inside = x >= 10 && x < 15 && y >= 20 && y < 24;
    // The exclusive corner (15, 24) puts the last column at 14 and the last row at 23.
    return inside && (x == 10 || x == 14 || y == 20 || y == 23);
}
bool AreaOf10x20To15x24(int x, int y) {
    return x >= 10 && x < 15 && y >= 20 && y < 24;
}
// One pixel wide, so the outline's left and right sides fall on the same column.
bool ColumnAt10(int x, int y) {
    return x == 10 && y >= 10 && y < 20;
}
bool Nothing(int, int) {
    return false;
}
bool RingCutOnTheLeft(int x, int y) {
    const bool inside = x >= 0 && x < 20 && y >= 10 && y < 30;
    // The left side lies at x = -5 and is clipped away, not moved to x = 0, so column 0 is white
    // only in rows 10 and 29.
    return inside && (x == 19 || y == 10 || y == 29);
}
bool Everything(int, int) {
    return true;
}
bool CellOutlineAt479(int x, int y) {
    const bool inside = x >= 360 && x < 480 && y >= 360 && y < 480;
    return inside && (x == 360 || x == 479 || y == 360 || y == 479);
}

TEST_F(WindowSession, RectanglesLeaveOutTheRightAndBottomEdges) {
    // The INT_MIN to INT_MAX row spans more than an int can hold, so it catches a width computed
    // as x2 - x1 before clipping.
    const RectangleCase cases[] = {
        {10, 20, 15, 24, false, RingOf10x20To15x24},
        {10, 20, 15, 24, true, AreaOf10x20To15x24},
        {10, 10, 11, 20, false, ColumnAt10},
        {10, 10, 10, 20, false, Nothing},
        {10, 10, 10, 20, true, Nothing},
        {15, 24, 10, 20, true, Nothing},  // corners the wrong way round
        {-5, 10, 20, 30, false, RingCutOnTheLeft},
        {-5, -5, 700, 500, false, Nothing},  // every edge off screen
        {-5, -5, 700, 500, true, Everything},
        {INT_MIN, INT_MIN, INT_MAX, INT_MAX, true, Everything},
        {360, 360, 480, 480, false, CellOutlineAt479},
    };
    for (const RectangleCase& c : cases) {
        ClearDrawTarget();
        // Empty, reversed and fully clipped rectangles must also return 0; drawing nothing is not
        // an error.
        EXPECT_EQ(DrawRectangle(c.x1, c.y1, c.x2, c.y2, PackColor(255, 255, 255), c.fill ? 1 : 0),
                  0);
        EXPECT_TRUE(BackBufferIs([&](int x, int y) { return c.expected(x, y) ? 0xffffffu : 0u; }))
            << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2 << (c.fill ? " filled" : "");
    }
}

TEST_F(FullScreenSession, RectangleInRgb565IsPureWhite) {
    DrawRectangle(10, 20, 15, 24, PackColor(255, 255, 255), 0);
    EXPECT_TRUE(
        BackBufferIs([](int x, int y) { return RingOf10x20To15x24(x, y) ? 0xffffffu : 0u; }));
}

}  // namespace
