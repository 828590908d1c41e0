// Processor time of the running game at 60 Hz on an Xvfb desktop: idle, pointer moving, paused;
// then the session's peak resident memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>

#include "e2e/session.h"

namespace {

constexpr int kSeconds = 10;

// User plus system time of the whole process, all its threads, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    const std::string stat = e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {  // field 3 is the state
        if (index == 14) utime = std::stoull(field);
        if (index == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

// The most the process has had resident, from its start, in KiB; -1 when unknown.
long PeakResidentKib(pid_t pid) {
    std::istringstream status(e2e::ReadWholeFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

struct Session {
    e2e::Desktop desktop{1024, 768};
    e2e::TempDir folder{"benchgame"};
    e2e::TempDir runtime{"benchrun"};
    e2e::Process game;
    std::string gameWindow, otherWindow;
    e2e::Process other;

    std::string FirstWindow(const std::vector<std::string>& search, int timeoutMs = 10000) {
        std::string id;
        e2e::WaitFor(
            [&] {
                std::string out;
                desktop.Xdo(search, &out);
                id = out.substr(0, out.find('\n'));
                return !id.empty();
            },
            timeoutMs, 50);
        return id;
    }

    bool Start() {
        const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::filesystem::copy_file(
            std::filesystem::path(__FILE__).parent_path().parent_path() / "assets" / "Grap01.jpg",
            folder / "Grap01.jpg");
        e2e::Process::Options options;
        options.env = desktop.Env();
        options.env["SDL_VIDEODRIVER"] = std::nullopt;
        options.env["XDG_RUNTIME_DIR"] = runtime.path.string();
        options.cwd = folder.path.string();
        game.Start({(exe / "tilora").string()}, options);
        // The question comes first: answer No for a window.
        const std::string box =
            FirstWindow({"search", "--onlyvisible", "--pid", std::to_string(game.pid())});
        if (box.empty()) return false;
        // A key typed while the box is still taking the focus can be lost: type it again.
        for (int attempt = 0; attempt < 5 && gameWindow.empty(); ++attempt) {
            desktop.Xdo({"windowactivate", "--sync", box});
            e2e::Sleep(200);
            desktop.Xdo({"key", "n"});
            gameWindow = FirstWindow({"search", "--onlyvisible", "--name", "^Tilora$"}, 3000);
        }
        if (gameWindow.empty()) return false;
        e2e::Process::Options plain;
        plain.env = desktop.Env();
        other.Start({"xlogo", "-geometry", "100x80+0+0"}, plain);
        otherWindow = FirstWindow({"search", "--onlyvisible", "--class", "xlogo"});
        desktop.Xdo({"windowactivate", "--sync", gameWindow});
        desktop.MoveTo(900, 700);  // off the game's window
        e2e::Sleep(1000);          // past start-up
        return !otherWindow.empty() && game.Running();
    }

    // Percent of one core over the next kSeconds, while during() runs alongside.
    double CpuPercent(const std::function<void()>& during) {
        const double before = ProcessCpuSeconds(game.pid());
        const auto start = e2e::Clock::now();
        during();
        const double elapsed = std::chrono::duration<double>(e2e::Clock::now() - start).count();
        return 100.0 * (ProcessCpuSeconds(game.pid()) - before) / elapsed;
    }
};

Session* session = nullptr;

void Report(benchmark::State& state, const char* what, double percent, double target) {
    state.counters["cpu_percent_of_core"] = percent;
    std::printf("%s: %.2f %% of one core (target < %.1f %%)\n", what, percent, target);
}

void PlayingIdle(benchmark::State& state) {
    for (auto _ : state) {
        const double percent = session->CpuPercent([] { e2e::Sleep(kSeconds * 1000); });
        Report(state, "playing, nothing moving", percent, 1.0);
    }
}

// The pointer sweeps over the board, so the outline moves and frames differ.
void PlayingPointerMoving(benchmark::State& state) {
    for (auto _ : state) {
        const double percent = session->CpuPercent([] {
            std::vector<std::string> moves;
            for (int step = 0; step < kSeconds * 50; ++step) {
                const int x = 200 + (step * 7) % 480, y = 150 + (step * 13) % 480;
                moves.insert(moves.end(),
                             {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.02"});
            }
            session->desktop.Xdo(moves, nullptr, (kSeconds + 20) * 1000);
        });
        Report(state, "playing, pointer moving", percent, 2.0);
        session->desktop.MoveTo(900, 700);
    }
}

void Paused(benchmark::State& state) {
    session->desktop.Xdo({"windowactivate", "--sync", session->otherWindow});
    e2e::Sleep(300);
    for (auto _ : state) {
        const double percent = session->CpuPercent([] { e2e::Sleep(kSeconds * 1000); });
        Report(state, "paused, another window active", percent, 0.5);
    }
    session->desktop.Xdo({"windowactivate", "--sync", session->gameWindow});
}

// Last, over the whole session so far plus panels slid: the button held while the pointer
// sweeps the board slides every neighbour of the gap it passes.
void SessionPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> moves{"mousedown", "1"};
        for (int step = 0; step < 200; ++step) {
            const int x = 200 + (step * 37) % 480, y = 150 + (step * 53) % 480;
            moves.insert(moves.end(),
                         {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.02"});
        }
        moves.insert(moves.end(), {"mouseup", "1"});
        session->desktop.Xdo(moves, nullptr, 30000);
        e2e::Sleep(300);
        const long kib = PeakResidentKib(session->game.pid());
        state.counters["peak_rss_mib"] = kib / 1024.0;
        std::printf("peak resident memory of the session (VmHWM): %.1f MiB (target <= 16 MiB)\n",
                    kib / 1024.0);
    }
}

BENCHMARK(PlayingIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PlayingPointerMoving)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(Paused)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(SessionPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Session running;
    if (!running.Start()) {
        std::fprintf(stderr, "the game did not start on the benchmark's desktop\n");
        return 1;
    }
    session = &running;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
