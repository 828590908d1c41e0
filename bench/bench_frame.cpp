// Frame cost (clear + PlayFrame, headless, pacing off) beside a memory floor in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "allocation_counter.h"  // every operator new in the process, so a frame that allocates shows
#include "platform_session.h"
#include "tilora.h"

namespace {

using namespace tilora::testsession;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPanels = 15;
constexpr int kBatch = 32;

// The least a frame can cost: the screen cleared and fifteen panels copied row by row.
class MemoryFloor {
   public:
    explicit MemoryFloor(size_t bytesPerPixel)
        : bytesPerPixel_(bytesPerPixel), screen_(kWidth * kHeight * bytesPerPixel) {
        for (int p = 0; p < kPanels; ++p) {
            panels_.emplace_back(PanelSize * PanelSize * bytesPerPixel,
                                 static_cast<uint8_t>(p + 1));
        }
    }

    void Pass() {
        const size_t rowBytes = PanelSize * bytesPerPixel_;
        std::memset(screen_.data(), 0, screen_.size());
        for (int p = 0; p < kPanels; ++p) {
            uint8_t* left = screen_.data() + static_cast<size_t>(CellScreenX(p)) * bytesPerPixel_;
            for (int row = 0; row < PanelSize; ++row) {
                std::memcpy(left + (CellScreenY(p) + row) * kWidth * bytesPerPixel_,
                            panels_[p].data() + row * rowBytes, rowBytes);
            }
        }
        benchmark::DoNotOptimize(screen_.data());
        benchmark::ClobberMemory();
    }

   private:
    size_t bytesPerPixel_;
    std::vector<uint8_t> screen_;
    std::vector<std::vector<uint8_t>> panels_;
};

// Busy, photo-like panels with no pure black, as a real picture's panels are.
void FillBoard() {
    std::vector<uint32_t> pixels(PanelSize * PanelSize);
    for (int n = 0; n < CellCount; ++n) {
        for (int y = 0; y < PanelSize; ++y) {
            for (int x = 0; x < PanelSize; ++x) {
                const uint32_t r = (x * 2 + n * 7) & 0xff, g = (y * 2 + n * 13) & 0xff;
                pixels[y * PanelSize + x] = 0xff000000u | (r << 16) | (g << 8) | 0x40;
            }
        }
        PanelBoard[n] = {n, n, tilora::testing::MakeGraph(PanelSize, PanelSize, pixels.data())};
    }
    // One slide from solved, as in play.
    SwapPanels(14, 15);
}

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The back buffer's calls are drawn only where a frame differs from the one before, so a
// frame like the last costs little more than its recording. Each benchmark below is one kind
// of frame; "drawn in full" is the drawing work itself, the one to hold against the floor.
//
// range(0): 1 window (32-bit pixels), 0 full screen (RGB565); range(1): present each frame too.
// The floor and the frame take turns in batches, warm within a batch, so that whatever else the
// machine does falls on both alike. One iteration is one batch of each.
void FrameBesideFloor(benchmark::State& state, const std::function<void(int frame)>& playFrame) {
    const bool windowed = state.range(0) != 0;
    if (!StartPlatform(windowed)) {
        state.SkipWithError("the platform did not start");
        return;
    }
    FillBoard();
    tilora::testing::PushPointerMotion(200, 200);  // an outline in every frame
    ProcessMessage();
    const bool present = state.range(1) != 0;
    MemoryFloor floor(windowed ? 4 : 2);
    // The first frames find the font and fill the glyph cache; frames after them are the ones
    // that must not allocate.
    for (int frame = 0; frame < 2; ++frame) {
        playFrame(frame);
        PresentScreen();
    }
    double floorUs = 0, frameUs = 0;
    int frame = 0;
    const long before = allocations.load();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) floor.Pass();
        floorUs += MicrosecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
            playFrame(frame++);
            if (present) PresentScreen();
        }
        frameUs += MicrosecondsSince(start);
    }
    const long allocated = allocations.load() - before;  // before the counters below allocate
    const auto frames = static_cast<double>(state.iterations()) * kBatch;
    state.counters["floor_us"] = floorUs / frames;
    state.counters["frame_us"] = frameUs / frames;
    state.counters["ratio"] = frameUs / floorUs;
    state.counters["allocs_per_frame"] = static_cast<double>(allocated) / frames;
    ShutdownLibrary();
}

// Every frame drawn from black, as if nothing of the last could be kept.
void FrameDrawnInFull(benchmark::State& state) {
    FrameBesideFloor(state, [](int) {
        ClearDrawTarget();
        PlayFrame();
        tilora::testing::DrawBackBufferInFull();
    });
}

// What the game pays while nothing changes: without a present nothing is drawn at all.
void FrameUnchanged(benchmark::State& state) {
    FrameBesideFloor(state, [](int) {
        ClearDrawTarget();
        PlayFrame();
    });
}

// The outline between two cells in turn: the pointer read and the redraw of two cells.
void FrameOutlineMoving(benchmark::State& state) {
    FrameBesideFloor(state, [](int frame) {
        tilora::testing::PushPointerMotion(frame % 2 ? 200 : 320, 200);
        ProcessMessage();
        ClearDrawTarget();
        PlayFrame();
        tilora::testing::ReadBackBufferPixel(0, 0);  // draws what the frame changed
    });
}

void Formats(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"window", "present"})
        ->Args({1, 0})
        ->Args({0, 0})
        ->Args({1, 1})
        ->Args({0, 1})
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(FrameDrawnInFull)->Apply(Formats);
BENCHMARK(FrameUnchanged)->Apply(Formats);
BENCHMARK(FrameOutlineMoving)->Apply(Formats);

// Prints the figures again as one table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.counters.count("ratio") == 0) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            rows_.push_back({run.benchmark_name(), run.counters.at("frame_us").value,
                             run.counters.at("floor_us").value, run.counters.at("ratio").value,
                             run.counters.at("allocs_per_frame").value});
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        std::printf("\n%-46s %9s %9s %7s %7s\n", "", "frame us", "floor us", "ratio", "allocs");
        for (const Row& row : rows_) {
            std::printf("%-46s %9.1f %9.1f %6.2fx %7.2f\n", row.name.c_str(), row.frame, row.floor,
                        row.ratio, row.allocs);
        }
    }

   private:
    struct Row {
        std::string name;
        double frame, floor, ratio, allocs;
    };
    std::vector<Row> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
