// A started platform for tests: window or full screen on the headless driver, pacing off.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform_api.h"
#include "platform_testing.h"

namespace tilora::testsession {

// Test programs run side by side; each needs its own instance lock.
inline const std::string& Caption() {
    static const std::string caption = "tilora-test-" + std::to_string(getpid());
    return caption;
}

inline bool StartPlatform(bool windowed) {
    SetWindowCaption(Caption().c_str());
    SetLogFileOutput(0);
    ChangeWindowMode(windowed ? 1 : 0);
    testing::SetPacing(false);
    if (InitializeLibrary() != 0) return false;
    return SelectDrawTarget(BackBufferTarget) == 0;
}

// The back buffer is drawn on; the platform stops after each test.
class WindowSession : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(StartPlatform(true)); }
    void TearDown() override { ShutdownLibrary(); }
};

class FullScreenSession : public ::testing::Test {
   protected:
    void SetUp() override { ASSERT_TRUE(StartPlatform(false)); }
    void TearDown() override { ShutdownLibrary(); }
};

// An image of one colour (0xRRGGBB), opaque.
inline GraphHandle SolidGraph(int width, int height, uint32_t rgb) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xff000000u | rgb);
    return testing::MakeGraph(width, height, pixels.data());
}

// Every back-buffer pixel against what the test expects there; reports the first few misses.
inline ::testing::AssertionResult BackBufferIs(const std::function<uint32_t(int, int)>& expected) {
    int misses = 0;
    std::string report;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const uint32_t want = expected(x, y);
            const uint32_t got = testing::ReadBackBufferPixel(x, y);
            if (want == got) continue;
            if (++misses <= 5) {
                char line[96];
                std::snprintf(line, sizeof line, " (%d,%d) %06x, want %06x;", x, y, got, want);
                report += line;
            }
        }
    }
    if (misses == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << misses << " pixels differ:" << report;
}

// Pixels of a colour inside a rectangle of the back buffer (right and bottom exclusive).
inline int CountBackPixels(int x1, int y1, int x2, int y2, uint32_t rgb) {
    int count = 0;
    for (int y = y1; y < y2; ++y) {
        for (int x = x1; x < x2; ++x) count += testing::ReadBackBufferPixel(x, y) == rgb ? 1 : 0;
    }
    return count;
}

}  // namespace tilora::testsession
