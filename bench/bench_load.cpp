// Benchmark: the game's load of a 480 x 480 JPEG into sixteen panels, against a plain libjpeg
// decode of the same file in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "internal.h"
#include "pictures.h"

namespace {

constexpr char kPicture[] = "Grap01.jpg";
constexpr double kTargetRatio = 1.15;

// What any program would do: libjpeg's own file source, RGB rows into one buffer.
bool DecodePlainly(const char* path, std::vector<uint8_t>* rgb) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * cinfo.output_components;
    rgb->resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgb->data() + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return true;
}

void PlainLibjpegDecode(benchmark::State& state) {
    std::vector<uint8_t> rgb;
    for (auto _ : state) {
        if (!DecodePlainly(kPicture, &rgb)) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(rgb.data());
    }
}

// The load's first half alone: the file read and decoded into one picture, nothing cut.
void ReadPictureOnly(benchmark::State& state) {
    for (auto _ : state) {
        tilora::Picture picture;
        if (!tilora::ReadPictureFile(kPicture, &picture)) state.SkipWithError("no picture");
        benchmark::DoNotOptimize(picture.argb.data());
    }
}

void LoadIntoPanels(benchmark::State& state, tilora::PixelFormat format) {
    tilora::SetScreenFormat(format);
    for (auto _ : state) {
        GraphHandle handles[16];
        if (LoadGraphGrid(kPicture, 16, 4, 4, 120, 120, handles, 0) != 0) {
            state.SkipWithError("load failed");
        }
        benchmark::DoNotOptimize(handles);
        tilora::DeleteAllGraphs();
    }
    tilora::SetScreenFormat(tilora::PixelFormat::Xrgb8888);
}

void LoadIntoWindowPanels(benchmark::State& state) {
    LoadIntoPanels(state, tilora::PixelFormat::Xrgb8888);
}
void LoadIntoFullScreenPanels(benchmark::State& state) {
    LoadIntoPanels(state, tilora::PixelFormat::Rgb565);
}

BENCHMARK(PlainLibjpegDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadPictureOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadIntoWindowPanels)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadIntoFullScreenPanels)->Unit(benchmark::kMicrosecond);

// Prints each load's time over the plain decode's once every run is in.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void PrintRatios() const {
        const auto plain = times_.find("PlainLibjpegDecode");
        if (plain == times_.end() || plain->second <= 0) return;
        for (const char* name :
             {"ReadPictureOnly", "LoadIntoWindowPanels", "LoadIntoFullScreenPanels"}) {
            const auto load = times_.find(name);
            if (load == times_.end()) continue;
            const double ratio = load->second / plain->second;
            std::printf("%s / PlainLibjpegDecode = %.3f (target %.2f or less: %s)\n", name, ratio,
                        kTargetRatio, ratio <= kTargetRatio ? "met" : "MISSED");
        }
    }

   private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    const tilora::testpics::ScratchFolder folder;
    // Photograph-like content at a usual quality, so the decode costs what a real one does.
    tilora::testpics::WriteFile(
        kPicture, tilora::testpics::EncodeJpeg(tilora::testpics::Photo(480, 480),
                                               tilora::testpics::JpegForm::Colour, 90));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
