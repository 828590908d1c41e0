// Images: the table of live images behind graph handles, each kept in the screen's format.
#include <memory>

#include "internal.h"

namespace tilora {

namespace {

// Handle = firstHandle + index; null slots are deleted images. Handles are never reused, not
// even after DeleteAllGraphs, so a stale one stays dead.
std::vector<std::unique_ptr<Graph>> graphs;
GraphHandle firstHandle = 0;

uint32_t ArgbToScreen(PixelFormat format, uint32_t argb) {
    return PackFor(format, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
}

bool IsTransparentColour(const PixelBuffer& buffer, int x, int y) {
    return (buffer.Pixel(x, y) & 0xffffffu) == 0;
}

// Done once here so that every keyed draw of the image is a few row copies.
void FindOpaqueRuns(Graph& graph) {
    const PixelBuffer& pixels = graph.pixels;
    graph.rowRuns.assign(static_cast<size_t>(pixels.height) + 1, 0);
    for (int y = 0; y < pixels.height; ++y) {
        graph.rowRuns[static_cast<size_t>(y)] = static_cast<uint32_t>(graph.runs.size());
        int x = 0;
        while (x < pixels.width) {
            while (x < pixels.width && IsTransparentColour(pixels, x, y)) ++x;
            const int start = x;
            while (x < pixels.width && !IsTransparentColour(pixels, x, y)) ++x;
            if (x > start) graph.runs.push_back({start, x - start});
        }
    }
    graph.rowRuns[static_cast<size_t>(pixels.height)] = static_cast<uint32_t>(graph.runs.size());
}

GraphHandle AddGraph(std::unique_ptr<Graph> graph) {
    BeforeGraphsChange();
    graphs.push_back(std::move(graph));
    return firstHandle + static_cast<GraphHandle>(graphs.size() - 1);
}

}  // namespace

GraphHandle CreateGraph(const Picture& picture, int x, int y, int w, int h, const Picture* alpha) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || int64_t{x} + w > picture.width ||
        int64_t{y} + h > picture.height) {
        return -1;
    }
    if (alpha && (alpha->width != picture.width || alpha->height != picture.height)) return -1;
    auto graph = std::make_unique<Graph>();
    const PixelFormat format = ScreenFormat();
    graph->pixels.Allocate(w, h, format);
    for (int row = 0; row < h; ++row) {
        const uint32_t* source =
            picture.argb.data() + static_cast<size_t>(y + row) * picture.width + x;
        for (int column = 0; column < w; ++column) {
            graph->pixels.SetPixel(column, row, ArgbToScreen(format, source[column]));
        }
    }
    if (alpha) {
        graph->opacity.resize(static_cast<size_t>(w) * h);
        for (int row = 0; row < h; ++row) {
            const uint32_t* source =
                alpha->argb.data() + static_cast<size_t>(y + row) * alpha->width + x;
            for (int column = 0; column < w; ++column) {
                graph->opacity[static_cast<size_t>(row) * w + column] =
                    static_cast<uint8_t>((source[column] >> 16) & 0xff);
            }
        }
    }
    FindOpaqueRuns(*graph);
    return AddGraph(std::move(graph));
}

Graph* FindGraph(GraphHandle handle) {
    if (handle < firstHandle) return nullptr;
    const size_t index = static_cast<size_t>(handle - firstHandle);
    return index < graphs.size() ? graphs[index].get() : nullptr;
}

// Drawing calls that name an image are drawn before it goes, as if drawn when made.
void DeleteGraph(GraphHandle handle) {
    if (!FindGraph(handle)) return;
    BeforeGraphsChange();
    graphs[static_cast<size_t>(handle - firstHandle)].reset();
}

void DeleteAllGraphs() {
    BeforeGraphsChange();
    firstHandle += static_cast<GraphHandle>(graphs.size());
    graphs.clear();
}

int LiveGraphCount() {
    int count = 0;
    for (const auto& graph : graphs) count += graph ? 1 : 0;
    return count;
}

}  // namespace tilora
