// Images: the table of live images behind graph handles, each kept in the screen's format.
#include <memory>

#include "internal.h"

namespace tilora {

namespace {

std::vector<std::unique_ptr<Graph>> graphs;  // index = handle; null slots are free

uint32_t ArgbToScreen(PixelFormat format, uint32_t argb) {
    return PackFor(format, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff);
}

void StorePixel(PixelBuffer& buffer, int x, int y, uint32_t pixel) {
    uint8_t* row = buffer.Row(y);
    if (buffer.format == PixelFormat::Rgb565) {
        reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(pixel);
    } else {
        reinterpret_cast<uint32_t*>(row)[x] = pixel;
    }
}

// Handles are never reused, so a stale one stays dead.
GraphHandle AddGraph(std::unique_ptr<Graph> graph) {
    graphs.push_back(std::move(graph));
    return static_cast<GraphHandle>(graphs.size() - 1);
}

}  // namespace

GraphHandle CreateGraph(const Picture& picture, int x, int y, int w, int h,
                        const Picture* alpha) {
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > picture.width || y + h > picture.height) {
        return -1;
    }
    auto graph = std::make_unique<Graph>();
    const PixelFormat format = ScreenFormat();
    graph->pixels.Allocate(w, h, format);
    for (int row = 0; row < h; ++row) {
        const uint32_t* source = picture.argb.data() + static_cast<size_t>(y + row) * picture.width + x;
        for (int column = 0; column < w; ++column) {
            StorePixel(graph->pixels, column, row, ArgbToScreen(format, source[column]));
        }
    }
    if (alpha) {
        graph->opacity.resize(static_cast<size_t>(w) * h);
        for (int row = 0; row < h; ++row) {
            const uint32_t* source = alpha->argb.data() + static_cast<size_t>(y + row) * alpha->width + x;
            for (int column = 0; column < w; ++column) {
                graph->opacity[static_cast<size_t>(row) * w + column] =
                    static_cast<uint8_t>((source[column] >> 16) & 0xff);
            }
        }
    }
    return AddGraph(std::move(graph));
}

Graph* FindGraph(GraphHandle handle) {
    if (handle < 0 || static_cast<size_t>(handle) >= graphs.size()) return nullptr;
    return graphs[static_cast<size_t>(handle)].get();
}

void DeleteGraph(GraphHandle handle) {
    if (FindGraph(handle)) graphs[static_cast<size_t>(handle)].reset();
}

void DeleteAllGraphs() { graphs.clear(); }

int LiveGraphCount() {
    int count = 0;
    for (const auto& graph : graphs) count += graph ? 1 : 0;
    return count;
}

}  // namespace tilora
