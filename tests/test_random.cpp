// The generator against an independent twister, and the clock's shape.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "platform_api.h"

namespace {

// The state our seeding should make, written out independently of the platform's code.
std::mt19937 ReferenceTwister(uint32_t seed) {
    std::ostringstream words;
    uint32_t x = seed;
    // Each state word takes two steps of x = 69069x + 1 and joins the top halves of two successive
    // values. Seed 1 gives upper 0, then x = 69070, whose top half is 1, so the first word is 1.
    for (int i = 0; i < 624; ++i) {
        const uint32_t upper = x & 0xffff0000u;
        x = 69069u * x + 1u;
        const uint32_t lower = x >> 16;
        x = 69069u * x + 1u;
        words << (upper | lower) << ' ';
    }
    words << 624;  // next draw regenerates the state
    std::mt19937 reference;
    std::istringstream in(words.str());
    in >> reference;
    return reference;
}

TEST(Random, MatchesStandardTwisterAcrossRegenerations) {
    for (uint32_t seed : {0u, 1u, 4357u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        std::mt19937 reference = ReferenceTwister(seed);
        SeedRandomNumber(static_cast<int>(seed));
        // 2000 draws use up the 624 words three times, so regeneration is covered as well as
        // seeding.
        for (int draw = 0; draw < 2000; ++draw) {
            const uint64_t expected = (uint64_t{reference()} * 5u) >> 32;
            ASSERT_EQ(GetRandomNumber(4), static_cast<int>(expected))
                << "seed " << seed << " draw " << draw;
        }
    }
}

TEST(Random, DrawUsesTheUpperBitsOfTheProduct) {
    std::mt19937 reference = ReferenceTwister(99);
    SeedRandomNumber(99);
    // Each call must use exactly one draw, even for 0, or the reference falls out of step.
    // 0xfffffffe goes in as the int -2 and needs the 64-bit sum.
    for (uint32_t largest : {0u, 1u, 6u, 0x7ffffffeu, 0xfffffffeu}) {
        const uint64_t expected = (uint64_t{reference()} * (uint64_t{largest} + 1)) >> 32;
        EXPECT_EQ(static_cast<uint32_t>(GetRandomNumber(static_cast<int>(largest))), expected);
    }
}

TEST(Random, ReseedingForgetsEarlierDraws) {
    SeedRandomNumber(12345);
    int first[50];
    for (int& value : first) value = GetRandomNumber(4);
    SeedRandomNumber(777);
    // A thousand draws go past a regeneration, so the whole state has changed before reseeding.
    for (int i = 0; i < 1000; ++i) GetRandomNumber(4);
    SeedRandomNumber(12345);
    for (int value : first) EXPECT_EQ(GetRandomNumber(4), value);
}

TEST(Random, FiveValuesComeUpEvenly) {
    SeedRandomNumber(2024);
    int counts[5] = {};
    for (int i = 0; i < 50000; ++i) {
        const int value = GetRandomNumber(4);
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 4);
        ++counts[value];
    }
    // 50000 draws over five values average 10000 each; the fixed seed makes the counts repeat on
    // every run.
    for (int count : counts) EXPECT_NEAR(count, 10000, 500);
}

TEST(Clock, AdvancesInMilliseconds) {
    const uint32_t before = static_cast<uint32_t>(GetMillisecondCount(0));
    struct timespec pause = {0, 30 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    // Unsigned subtraction keeps the difference right even if the int count wraps between the
    // readings.
    const uint32_t elapsed = static_cast<uint32_t>(GetMillisecondCount(123)) - before;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
