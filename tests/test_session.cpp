// Whole game sessions headless: WinMain's loop under random pointer, button and focus input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "internal.h"
#include "platform_testing.h"
#include "tilora.h"

// The layer's own functions, reached past the wraps below (-Wl,--wrap).
extern "C" int __real__Z13PresentScreenv();
extern "C" int __real__Z13LoadGraphGridPKciiiiiPii(const char* file, int count, int across,
                                                   int down, int width, int height,
                                                   GraphHandle* handles, int transparent);

namespace {

namespace fs = std::filesystem;

constexpr int kEscape = 1;
constexpr int kButtons = 8;  // every button the layer reads: left, middle, right, 4-8
constexpr int kWarmUpFrames = 1000;
constexpr int64_t kMiB = 1024 * 1024;
// Frames of the soak; the long run in CTest sets more.
constexpr int kDefaultSoakFrames = 10000;

int64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

int SoakFrames() {
    const char* frames = std::getenv("TILORA_SOAK_FRAMES");
    return frames ? std::atoi(frames) : kDefaultSoakFrames;
}

// What one session saw, frame by frame.
struct Played {
    int frames = 0;  // Esc is pushed after the last one
    std::mt19937 random{20240601u};

    std::array<GraphHandle, CellCount> panelHandles{};  // as the grid loader gave them
    bool panelsLoaded = false;

    // What was pushed last, to be read back by the next frame.
    int pointerX = 0, pointerY = 0, buttonMask = 0;
    bool pushedInput = false;

    int presented = 0;
    int slides = 0;
    int focusFlaps = 0;
    PanelCell previous[CellCount]{};
    std::string fault;  // the first broken rule, which also ends the session
    int64_t residentAfterWarmUp = 0;
    int64_t residentAtEnd = 0;
};
Played* session = nullptr;

std::string BoardFault(const Played& s) {
    std::array<int, CellCount> holders{};
    int inPlace = 0;
    for (int i = 0; i < CellCount; ++i) {
        const PanelCell& cell = PanelBoard[i];
        if (cell.Position != i) return "cell " + std::to_string(i) + " has another Position";
        if (cell.PanelNumber < 0 || cell.PanelNumber >= CellCount) {
            return "cell " + std::to_string(i) + " holds no panel number";
        }
        ++holders[cell.PanelNumber];
        if (cell.Graph != s.panelHandles[cell.PanelNumber]) {
            return "cell " + std::to_string(i) + " has another panel's image";
        }
        inPlace += cell.PanelNumber == cell.Position;
    }
    for (int n = 0; n < CellCount; ++n) {
        if (holders[n] != 1) return "panel " + std::to_string(n) + " is not held exactly once";
    }
    if (inPlace == CellCount - 1) return "the count is 15";
    return {};
}

// The layer hands the game back exactly what was pushed since the last frame.
std::string InputFault(const Played& s) {
    if (!s.pushedInput) return {};
    int x = 0, y = 0;
    GetPointerPosition(&x, &y);
    if (x != s.pointerX || y != s.pointerY) {
        return "pointer read (" + std::to_string(x) + "," + std::to_string(y) + "), pushed (" +
               std::to_string(s.pointerX) + "," + std::to_string(s.pointerY) + ")";
    }
    if (GetPointerButtons() != s.buttonMask) {
        return "buttons read " + std::to_string(GetPointerButtons()) + ", pushed " +
               std::to_string(s.buttonMask);
    }
    return {};
}

// The game's button mask for SDL's button n (1 left, 2 middle, 3 right, 4-8 further).
int MaskBit(int sdlButton) {
    if (sdlButton == 2) return 4;
    if (sdlButton == 3) return 2;
    return 1 << (sdlButton - 1);
}

void PushRandomInput(Played& s) {
    // Now and then the window loses the focus and gets it back before the next pass; both
    // go in together, else the layer would wait for the second.
    const bool flap = std::uniform_int_distribution<>(0, 199)(s.random) == 0;
    if (flap) {
        tilora::testing::PushFocus(false);
        tilora::testing::PushFocus(true);
        ++s.focusFlaps;
    }
    // Over the board, the side area and a little past the screen's edges.
    s.pointerX = std::uniform_int_distribution<>(-40, 679)(s.random);
    s.pointerY = std::uniform_int_distribution<>(-40, 519)(s.random);
    tilora::testing::PushPointerMotion(s.pointerX, s.pointerY);
    // Buttons stay as they are for a few frames at a time; half the masks hold nothing.
    if (std::uniform_int_distribution<>(0, 3)(s.random) == 0) {
        const bool any = std::uniform_int_distribution<>(0, 1)(s.random) == 1;
        const int wanted = any ? std::uniform_int_distribution<>(1, 255)(s.random) : 0;
        s.buttonMask = 0;
        for (int button = 1; button <= kButtons; ++button) {
            const bool down = (wanted >> (button - 1)) & 1;
            tilora::testing::PushButton(button, down);
            if (down) s.buttonMask |= MaskBit(button);
        }
    } else if (flap) {
        // A lost focus let go of every button; press the same ones again.
        for (int button = 1; button <= kButtons; ++button) {
            if (s.buttonMask & MaskBit(button)) tilora::testing::PushButton(button, true);
        }
    }
    s.pushedInput = true;
}

void EndSession() {
    tilora::testing::PushKey(kEscape, true);
}

// After every presented frame of the game.
void OnPresented(Played& s) {
    ++s.presented;
    std::string fault = BoardFault(s);
    if (fault.empty()) fault = InputFault(s);
    if (!fault.empty()) {
        s.fault = "frame " + std::to_string(s.presented) + ": " + fault;
        EndSession();
        return;
    }
    if (s.presented > 1 && std::memcmp(s.previous, PanelBoard, sizeof PanelBoard) != 0) {
        ++s.slides;
    }
    std::memcpy(s.previous, PanelBoard, sizeof PanelBoard);
    if (s.presented == kWarmUpFrames) s.residentAfterWarmUp = ResidentBytes();
    if (s.presented >= s.frames) {
        s.residentAtEnd = ResidentBytes();
        EndSession();
        return;
    }
    PushRandomInput(s);
}

// Each session in a fresh folder holding the picture, with its own lock folder, pacing off.
class GameSession : public ::testing::Test {
   protected:
    fs::path folder, previous;
    Played state;

    void SetUp() override {
        char pattern[] = "/tmp/tilora-session-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        const fs::path runtime = folder / "runtime";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        fs::copy_file(TILORA_SAMPLE_PICTURE, folder / "Grap01.jpg");
        previous = fs::current_path();
        fs::current_path(folder);
        tilora::testing::SetPacing(false);
        tilora::testing::ClearShownMessageBoxes();
    }
    void TearDown() override {
        session = nullptr;
        tilora::ReleaseInstanceLock();
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // WinMain with the question answered; returns its result.
    int Play(int answer, int frames) {
        state.frames = frames;
        session = &state;
        tilora::testing::ScriptMessageBoxAnswer(answer);
        char commandLine[] = "";
        const int result = WinMain(nullptr, nullptr, commandLine, 1);
        session = nullptr;
        return result;
    }

    void ExpectPlayedToTheEnd(int result) {
        EXPECT_EQ(state.fault, "");
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(state.panelsLoaded);
        EXPECT_EQ(state.presented, state.frames) << "Esc ends the loop before another frame";
        EXPECT_EQ(tilora::testing::ShownMessageBoxes().size(), 1u) << "the question alone";
        EXPECT_EQ(tilora::testing::LiveGraphs(), 0);
        EXPECT_FALSE(tilora::IsLibraryStarted());
        // A session where nothing slid would prove little.
        EXPECT_GT(state.slides, state.frames / 100);
    }
};

// Run in each mode: the question's answer.
class Session : public GameSession, public ::testing::WithParamInterface<int> {};
class Soak : public Session {};

// Short enough for valgrind.
TEST_P(Session, ShortGameUnderRandomInputEndsWithEsc) {
    ExpectPlayedToTheEnd(Play(GetParam(), 300));
}

TEST_P(Soak, BoardKeepsItsRulesAndMemoryStaysFlat) {
    const int frames = SoakFrames();
    ASSERT_GT(frames, kWarmUpFrames);
    ExpectPlayedToTheEnd(Play(GetParam(), frames));
    EXPECT_GT(state.focusFlaps, 0);
    const int64_t growth = state.residentAtEnd - state.residentAfterWarmUp;
    std::printf(
        "%d frames, %d slides, %d focus flaps; resident %.2f MiB after %d frames, "
        "%.2f MiB at the end (%+.0f KiB)\n",
        frames, state.slides, state.focusFlaps,
        static_cast<double>(state.residentAfterWarmUp) / kMiB, kWarmUpFrames,
        static_cast<double>(state.residentAtEnd) / kMiB, static_cast<double>(growth) / 1024);
    EXPECT_LE(growth, kMiB);
}

std::string ModeName(const ::testing::TestParamInfo<int>& info) {
    return info.param == IDYES ? "FullScreen" : "Window";
}
INSTANTIATE_TEST_SUITE_P(Modes, Session, ::testing::Values(IDNO, IDYES), ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, Soak, ::testing::Values(IDNO, IDYES), ModeName);

}  // namespace

// Every frame WinMain presents.
extern "C" int __wrap__Z13PresentScreenv() {
    const int result = __real__Z13PresentScreenv();
    if (session) OnPresented(*session);
    return result;
}

// The panels' handles as the loader hands them to the game.
extern "C" int __wrap__Z13LoadGraphGridPKciiiiiPii(const char* file, int count, int across,
                                                   int down, int width, int height,
                                                   GraphHandle* handles, int transparent) {
    const int result = __real__Z13LoadGraphGridPKciiiiiPii(file, count, across, down, width, height,
                                                           handles, transparent);
    if (session && result != -1 && count == CellCount) {
        for (int k = 0; k < CellCount; ++k) session->panelHandles[k] = handles[k];
        session->panelsLoaded = true;
    }
    return result;
}
