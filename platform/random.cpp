// Random numbers and clock: MT19937 with the platform's own seeding, and the boot-time clock.
#include <time.h>

#include <cstdint>

#include "platform_api.h"

namespace {

constexpr int kStateWords = 624;
constexpr int kShift = 397;
constexpr uint32_t kMatrix = 0x9908b0dfu;

struct Twister {
    uint32_t state[kStateWords];
    int next = kStateWords;
};

Twister twister;
bool seeded = false;

uint32_t NextLcg(uint32_t x) {
    return 69069u * x + 1u;
}

// Each state word joins the high halves of two successive generator steps, since the low bits of
// such a generator repeat quickly. Setting next to the end makes the following Draw regenerate
// before it hands out a word.
void Seed(uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t& word : twister.state) {
        uint32_t following = NextLcg(x);
        word = (x & 0xffff0000u) | (following >> 16);
        x = NextLcg(following);
    }
    twister.next = kStateWords;
    seeded = true;
}

uint32_t Mix(uint32_t upper, uint32_t lower, uint32_t far) {
    uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
}

void Regenerate() {
    uint32_t* s = twister.state;
    for (int i = 0; i < kStateWords; ++i) {
        // Works in place, so the ascending order matters: from i = 227 on, the third word is one
        // already renewed in this pass (227 + 397 wraps to 0).
        s[i] = Mix(s[i], s[(i + 1) % kStateWords], s[(i + kShift) % kStateWords]);
    }
    twister.next = 0;
}

uint32_t Draw() {
    if (!seeded) Seed(4357u);  // an unseeded generator still gives a fixed sequence
    if (twister.next >= kStateWords) Regenerate();
    uint32_t y = twister.state[twister.next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

}  // namespace

int GetMillisecondCount(int /*unused*/) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // Keeps the low 32 bits, so the result turns negative after about 24.8 days of uptime.
    return static_cast<int>(static_cast<uint32_t>(ms));
}

int SeedRandomNumber(int seed) {
    Seed(static_cast<uint32_t>(seed));
    return 0;
}

int GetRandomNumber(int largest) {
    // Scales the draw by its high bits instead of a remainder: for largest 5, a draw of 0x80000000
    // times 6, shifted down 32, gives 3. With largest -1 the range is 2^32, which still fits 64
    // bits, and the raw draw comes back.
    uint64_t range = static_cast<uint64_t>(static_cast<uint32_t>(largest)) + 1u;
    return static_cast<int>((static_cast<uint64_t>(Draw()) * range) >> 32);
}
