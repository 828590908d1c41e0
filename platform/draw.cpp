// Drawing: colours, images and rectangles on the draw target, clipped to it.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace tilora {

namespace {

// The part of a w x h image at (x, y) that falls on the target.
struct Clipped {
    // sourceX and sourceY are the first image pixel to show, x and y the target pixel it lands on;
    // both sides share width and height.
    int sourceX = 0;
    int sourceY = 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Returns false, with out untouched, when nothing is visible. For example, x = -10 and width 32
// against a clip from 0 to 640 gives left 0 and right 22, so sourceX is 10 and width 22.
bool ClipToArea(int x, int y, int width, int height, const PixelRect& clip, Clipped* out) {
    const int64_t left = std::max<int64_t>(x, clip.left);
    const int64_t top = std::max<int64_t>(y, clip.top);
    // The sum is taken in 64 bits because x + width could overflow an int for an image placed near
    // the end of the range.
    const int64_t right = std::min<int64_t>(int64_t{x} + width, clip.right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + height, clip.bottom);
    if (left >= right || top >= bottom) return false;
    out->x = static_cast<int>(left);
    out->y = static_cast<int>(top);
    out->sourceX = static_cast<int>(left - x);
    out->sourceY = static_cast<int>(top - y);
    out->width = static_cast<int>(right - left);
    out->height = static_cast<int>(bottom - top);
    return true;
}

uint32_t Blend(uint32_t over, uint32_t under, uint32_t opacity) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t top = (over >> shift) & 0xffu;
        const uint32_t bottom = (under >> shift) & 0xffu;
        // Adding 127 before dividing rounds to the nearest value: 3 over 0 at opacity 128 gives
        // (384 + 127) / 255 = 2, where plain division would give 1.
        out |= ((top * opacity + bottom * (255u - opacity) + 127u) / 255u) << shift;
    }
    return out;
}

// Bytes are copied unconverted and both sides are measured with the target's pixel size, so the
// image must have the target's format; DrawGraphCall checks that first.
void CopyRows(const Graph& graph, const Clipped& area, PixelBuffer& target) {
    const int bytes = BytesPerPixel(target.format);
    for (int row = 0; row < area.height; ++row) {
        std::memcpy(
            target.Row(area.y + row) + static_cast<size_t>(area.x) * bytes,
            graph.pixels.Row(area.sourceY + row) + static_cast<size_t>(area.sourceX) * bytes,
            static_cast<size_t>(area.width) * bytes);
    }
}

// The runs made at the image's creation leave out its black pixels without looking at them.
void CopyOpaqueRuns(const Graph& graph, const Clipped& area, PixelBuffer& target) {
    const int bytes = BytesPerPixel(target.format);
    const int sourceEnd = area.sourceX + area.width;
    for (int row = 0; row < area.height; ++row) {
        const int sourceRow = area.sourceY + row;
        const uint8_t* source = graph.pixels.Row(sourceRow);
        uint8_t* destination = target.Row(area.y + row);
        // The runs of a row are the half-open range from its own entry to the next row's.
        // FindOpaqueRuns stores one entry more than there are rows, so the last row has an end
        // too.
        const uint32_t first = graph.rowRuns[static_cast<size_t>(sourceRow)];
        const uint32_t last = graph.rowRuns[static_cast<size_t>(sourceRow) + 1];
        for (uint32_t i = first; i < last; ++i) {
            // Runs are in image columns and are cut to the visible ones. With sourceX 6 and width
            // 5, a run at 4 of length 10 becomes columns 6 to 11, end excluded, and lands at
            // area.x.
            const int start = std::max(graph.runs[i].start, area.sourceX);
            const int end = std::min(graph.runs[i].start + graph.runs[i].length, sourceEnd);
            if (start >= end) continue;
            std::memcpy(destination + static_cast<size_t>(area.x + start - area.sourceX) * bytes,
                        source + static_cast<size_t>(start) * bytes,
                        static_cast<size_t>(end - start) * bytes);
        }
    }
}

// Pixel by pixel: images with opacity, or made in another format than the target's.
void DrawEachPixel(const Graph& graph, const Clipped& area, bool keyed, PixelBuffer& target) {
    const PixelBuffer& pixels = graph.pixels;
    const bool sameFormat = pixels.format == target.format;
    for (int row = 0; row < area.height; ++row) {
        for (int column = 0; column < area.width; ++column) {
            const int sx = area.sourceX + column;
            const int sy = area.sourceY + row;
            const uint32_t stored = pixels.Pixel(sx, sy);
            const uint32_t rgb = UnpackToRgb(pixels.format, stored);
            // The key is tested on the stored pixel, as AppendRowRuns does, not on the colour in
            // the picture file. A dark colour such as 0x070307 is stored as 0 in Rgb565 and so is
            // skipped too.
            if (keyed && (stored & 0xffffffu) == 0) continue;
            const uint32_t opacity =
                graph.opacity.empty() ? 255u
                                      : graph.opacity[static_cast<size_t>(sy) * pixels.width + sx];
            if (opacity == 0) continue;
            const int tx = area.x + column;
            const int ty = area.y + row;
            uint32_t out = rgb;
            if (opacity < 255) {
                // Blending reads what is already on the target, so the result depends on the calls
                // drawn before this one.
                out = Blend(rgb, UnpackToRgb(target.format, target.Pixel(tx, ty)), opacity);
            } else if (sameFormat) {
                // An opaque pixel in the same format keeps its stored bits, with no need to pack
                // it again.
                target.SetPixel(tx, ty, stored);
                continue;
            }
            target.SetPixel(
                tx, ty, PackFor(target.format, (out >> 16) & 0xff, (out >> 8) & 0xff, out & 0xff));
        }
    }
}

// x2 is exclusive, and pixel must already be packed for the target's format; for Rgb565 only its
// low 16 bits are written.
void FillSpan(PixelBuffer& target, const PixelRect& clip, int y, int x1, int x2, uint32_t pixel) {
    if (y < clip.top || y >= clip.bottom) return;
    x1 = std::max(x1, clip.left);
    x2 = std::min(x2, clip.right);
    if (x1 >= x2) return;
    if (target.format == PixelFormat::Rgb565) {
        auto* row = reinterpret_cast<uint16_t*>(target.Row(y));
        std::fill(row + x1, row + x2, static_cast<uint16_t>(pixel));
    } else {
        auto* row = reinterpret_cast<uint32_t*>(target.Row(y));
        std::fill(row + x1, row + x2, pixel);
    }
}

void FillColumn(PixelBuffer& target, const PixelRect& clip, int x, int y1, int y2, uint32_t pixel) {
    if (x < clip.left || x >= clip.right) return;
    for (int y = std::max(y1, clip.top); y < std::min(y2, clip.bottom); ++y) {
        target.SetPixel(x, y, pixel);
    }
}

}  // namespace

void DrawGraphCall(const GraphCall& call, PixelBuffer& target, const PixelRect& clip) {
    // The handle is looked up when the call is drawn, not when it is made, so one that no longer
    // names an image draws nothing.
    const Graph* image = FindGraph(call.graph);
    if (!image) return;
    Clipped area;
    if (!ClipToArea(call.x, call.y, image->pixels.width, image->pixels.height, clip, &area)) return;
    // Both row copies need matching formats and no opacity, so anything else goes pixel by pixel,
    // where the key is handled as well.
    if (!image->opacity.empty() || image->pixels.format != target.format) {
        DrawEachPixel(*image, area, call.keyed, target);
    } else if (call.keyed) {
        CopyOpaqueRuns(*image, area, target);
    } else {
        CopyRows(*image, area, target);
    }
}

void DrawRectangleCall(const RectangleCall& call, PixelBuffer& target, const PixelRect& clip) {
    // The names bind to the fields by position, so reordering the fields of RectangleCall would
    // silently change their meaning here.
    const auto& [x1, y1, x2, y2, pixel, fill] = call;
    if (x2 <= x1 || y2 <= y1) return;
    if (fill) {
        // Rows are limited to the clip before the loop, so a huge rectangle costs no more than its
        // visible rows.
        const int bottom = std::min(y2, clip.bottom);
        for (int y = std::max(y1, clip.top); y < bottom; ++y)
            FillSpan(target, clip, y, x1, x2, pixel);
        return;
    }
    // x2 and y2 lie just outside the outline. From (10, 10) to (20, 15) it fills rows 10 and 14,
    // then columns 10 and 19 for rows 11 to 13, leaving the corners to the rows.
    FillSpan(target, clip, y1, x1, x2, pixel);
    FillSpan(target, clip, y2 - 1, x1, x2, pixel);
    FillColumn(target, clip, x1, y1 + 1, y2 - 1, pixel);
    FillColumn(target, clip, x2 - 1, y1 + 1, y2 - 1, pixel);
}

}  // namespace tilora

PackedColor PackColor(int red, int green, int blue) {
    return tilora::PackFor(tilora::ScreenFormat(), red, green, blue);
}

int DrawGraphAt(int x, int y, GraphHandle graph, int transparent) {
    const tilora::Graph* image = tilora::FindGraph(graph);
    if (!image || !tilora::IsLibraryStarted()) return -1;
    // The image's size travels with the call, so AreaOf can tell what it covers without looking
    // the image up.
    tilora::SubmitDrawCall(tilora::GraphCall{x, y, graph, image->pixels.width, image->pixels.height,
                                             transparent != 0});
    return 0;
}

// The corners are not checked here: an empty or reversed rectangle still returns 0, and
// DrawRectangleCall draws nothing for it.
int DrawRectangle(int x1, int y1, int x2, int y2, PackedColor color, int fill) {
    if (!tilora::IsLibraryStarted()) return -1;
    tilora::SubmitDrawCall(tilora::RectangleCall{x1, y1, x2, y2, color, fill != 0});
    return 0;
}
