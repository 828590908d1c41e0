// Start-up to the first presented frame, against a bare SDL window's start-up, on an Xvfb desktop.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "e2e/session.h"
#include "platform_testing.h"
#include "tilora.h"

extern "C" int __real__Z13PresentScreenv();

namespace {

int firstFramePipe = -1;  // set in a sample's child process

int64_t NowNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

[[noreturn]] void ReportAndLeave() {
    const int64_t at = NowNs();
    if (write(firstFramePipe, &at, sizeof at) != sizeof at) _exit(2);
    _exit(0);
}

void GameUntilFirstFrame(const std::filesystem::path& folder) {
    if (chdir(folder.c_str()) != 0) _exit(3);
    tilora::testing::ScriptMessageBoxAnswer(IDNO);
    char commandLine[] = "";
    WinMain(nullptr, nullptr, commandLine, 1);
    _exit(4);  // it ended without presenting a frame
}

// What the issue measures as the floor: SDL_Init, a window, its first present.
void BareSdlUntilFirstFrame() {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(5);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          640, 480, SDL_WINDOW_SHOWN);
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (surface == nullptr) _exit(6);
    SDL_FillRect(surface, nullptr, 0);
    SDL_UpdateWindowSurface(window);
    ReportAndLeave();
}

// The same, skipping the compose table as the game does (it reads no typed text), so that
// what is left between the two is the game's own work.
void BareSdlWithoutComposeUntilFirstFrame() {
    setenv("XCOMPOSEFILE", "/dev/null", 0);
    BareSdlUntilFirstFrame();
}

// Milliseconds from fork to the child's first presented frame, or -1.
double Sample(void (*run)(const std::filesystem::path&), const std::filesystem::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const int64_t start = NowNs();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        firstFramePipe = fds[1];
        run(folder);
        _exit(7);
    }
    close(fds[1]);
    int64_t at = 0;
    pollfd p{fds[0], POLLIN, 0};
    const bool reported = poll(&p, 1, 10000) > 0 && read(fds[0], &at, sizeof at) == sizeof at;
    close(fds[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return reported ? (at - start) / 1e6 : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void StartupAgainstBareSdl(benchmark::State& state) {
    e2e::TempDir folder("bench");
    std::filesystem::copy_file(
        std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "Grap01.jpg",
        folder / "Grap01.jpg");
    std::vector<double> game, bare, bareLikeGame;
    for (auto _ : state) {
        for (int i = 0; i < 15; ++i) {
            const double g = Sample(GameUntilFirstFrame, folder.path);
            const double b =
                Sample([](const std::filesystem::path&) { BareSdlUntilFirstFrame(); }, folder.path);
            const double c = Sample(
                [](const std::filesystem::path&) { BareSdlWithoutComposeUntilFirstFrame(); },
                folder.path);
            if (g < 0 || b < 0 || c < 0) {
                state.SkipWithError("a sample did not reach its first frame");
                return;
            }
            game.push_back(g);
            bare.push_back(b);
            bareLikeGame.push_back(c);
        }
    }
    const double gameMs = Median(game), bareMs = Median(bare), likeMs = Median(bareLikeGame);
    state.counters["game_ms"] = gameMs;
    state.counters["bare_sdl_ms"] = bareMs;
    state.counters["bare_sdl_no_compose_ms"] = likeMs;
    state.counters["ratio"] = gameMs / bareMs;
    state.counters["ratio_no_compose"] = gameMs / likeMs;
    std::printf(
        "start-up to first frame (median of %zu): game %.1f ms, bare SDL %.1f ms, "
        "ratio %.2f (target <= 1.2); bare SDL without the compose table %.1f ms, ratio %.2f\n",
        game.size(), gameMs, bareMs, gameMs / bareMs, likeMs, gameMs / likeMs);
}
BENCHMARK(StartupAgainstBareSdl)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The game's PresentScreen, seen from the child that runs it.
extern "C" int __wrap__Z13PresentScreenv() {
    const int result = __real__Z13PresentScreenv();
    if (firstFramePipe >= 0) ReportAndLeave();
    return result;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // A real X desktop of its own: the dummy driver would make both sides free.
    e2e::Desktop desktop(1024, 768);
    e2e::TempDir runtime("benchrun");
    setenv("DISPLAY", desktop.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
