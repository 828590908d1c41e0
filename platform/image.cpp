// Images: the table of live images behind graph handles, each kept in the screen's format.
#include <memory>

#include "internal.h"

namespace tilora {

namespace {

// Handle = firstHandle + index; null slots are deleted images. Handles are never reused, not
// even after DeleteAllGraphs, so a stale one stays dead.
std::vector<std::unique_ptr<Graph>> graphs;
GraphHandle firstHandle = 0;

// Converts one row straight into the buffer's own pixel type; this runs for every pixel a
// load makes, so it avoids the per-pixel format checks of PackFor and SetPixel.
void ConvertRow(const uint32_t* argb, int width, PixelFormat format, uint8_t* row) {
    if (format == PixelFormat::Rgb565) {
        auto* out = reinterpret_cast<uint16_t*>(row);
        for (int x = 0; x < width; ++x) {
            const uint32_t p = argb[x];
            out[x] = static_cast<uint16_t>(((p >> 8) & 0xf800u) | ((p >> 5) & 0x07e0u) |
                                           ((p >> 3) & 0x001fu));
        }
    } else {
        auto* out = reinterpret_cast<uint32_t*>(row);
        for (int x = 0; x < width; ++x) out[x] = argb[x] & 0xffffffu;
    }
}

// Appends the runs of pixels that are not the transparent colour (0, black) in one row.
template <typename Pixel>
void AppendRowRuns(const Pixel* row, int width, std::vector<Graph::Run>* runs) {
    int x = 0;
    while (x < width) {
        while (x < width && row[x] == 0) ++x;
        const int start = x;
        while (x < width && row[x] != 0) ++x;
        if (x > start) runs->push_back({start, x - start});
    }
}

// Done once here so that every keyed draw of the image is a few row copies.
void FindOpaqueRuns(Graph& graph) {
    const PixelBuffer& pixels = graph.pixels;
    graph.rowRuns.assign(static_cast<size_t>(pixels.height) + 1, 0);
    for (int y = 0; y < pixels.height; ++y) {
        graph.rowRuns[static_cast<size_t>(y)] = static_cast<uint32_t>(graph.runs.size());
        if (pixels.format == PixelFormat::Rgb565) {
            AppendRowRuns(reinterpret_cast<const uint16_t*>(pixels.Row(y)), pixels.width,
                          &graph.runs);
        } else {
            AppendRowRuns(reinterpret_cast<const uint32_t*>(pixels.Row(y)), pixels.width,
                          &graph.runs);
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
        ConvertRow(source, w, format, graph->pixels.Row(row));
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
