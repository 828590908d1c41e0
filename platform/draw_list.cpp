// Drawing calls kept as records: the lists, what area each call draws on, and drawing them.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace tilora {

namespace {

// Joins several lambdas into one object whose call operator is overloaded, so std::visit picks the
// lambda by call type. A type that no lambda accepts fails to compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

int64_t Clamp(int64_t value, int64_t low, int64_t high) {
    return std::min(std::max(value, low), high);
}

// Wide arithmetic, so that calls far off the screen cannot overflow into it.
PixelRect OnScreen(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    if (left >= right || top >= bottom) return {};
    // An area wholly off one side collapses onto that edge: left -50 and right -10 both become 0,
    // leaving no width.
    return {static_cast<int>(Clamp(left, 0, kScreenWidth)),
            static_cast<int>(Clamp(top, 0, kScreenHeight)),
            static_cast<int>(Clamp(right, 0, kScreenWidth)),
            static_cast<int>(Clamp(bottom, 0, kScreenHeight))};
}

// Rectangles that lie apart give a result with left past right or top past bottom, so callers test
// IsEmpty before using it.
PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The smallest rectangle around both, which may cover pixels in neither. An empty one at (0, 0)
// would stretch it to the corner, so Damage::Add drops empty areas first.
PixelRect Union(const PixelRect& a, const PixelRect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

int64_t Area(const PixelRect& r) {
    return r.IsEmpty() ? 0 : int64_t{r.right - r.left} * (r.bottom - r.top);
}

bool TouchOrOverlap(const PixelRect& a, const PixelRect& b) {
    // Using <= counts a shared edge or corner as touching: one rectangle ending at x = 10 meets
    // another starting at 10.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// A text's glyphs stay in its 16-row cell; how far they reach sideways depends on the font,
// so the whole width of those rows counts.
PixelRect AreaOf(const DrawCall& call) {
    return std::visit(Overloaded{
                          [](const GraphCall& c) {
                              return OnScreen(c.x, c.y, int64_t{c.x} + c.width,
                                              int64_t{c.y} + c.height);
                          },
                          [](const RectangleCall& c) { return OnScreen(c.x1, c.y1, c.x2, c.y2); },
                          [](const TextCall& c) {
                              return OnScreen(0, c.y, kScreenWidth, int64_t{c.y} + kTextCellHeight);
                          },
                      },
                      call);
}

bool SameCall(const DrawList& a, const DrawCall& callA, const DrawList& b, const DrawCall& callB) {
    // The types must match before the std::get calls below, which throw on the wrong alternative.
    if (callA.index() != callB.index()) return false;
    if (const auto* textA = std::get_if<TextCall>(&callA)) {
        const auto& textB = std::get<TextCall>(callB);
        // Offsets are left out because each list lays out its own text; the bytes decide. Length
        // is compared first, so memcmp reads no further than either text.
        return textA->x == textB.x && textA->y == textB.y && textA->pixel == textB.pixel &&
               textA->length == textB.length &&
               std::memcmp(a.text.data() + textA->offset, b.text.data() + textB.offset,
                           textA->length) == 0;
    }
    if (const auto* graphA = std::get_if<GraphCall>(&callA)) {
        return *graphA == std::get<GraphCall>(callB);
    }
    return std::get<RectangleCall>(callA) == std::get<RectangleCall>(callB);
}

void FillBlack(PixelBuffer& target, const PixelRect& area) {
    const int bytes = BytesPerPixel(target.format);
    // Full-width rows follow one another in memory, so a single memset covers them, including any
    // bytes between a row's end and the pitch.
    if (area.left == 0 && area.right == target.width) {
        std::memset(target.Row(area.top), 0,
                    static_cast<size_t>(area.bottom - area.top) * target.pitch);
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        std::memset(target.Row(y) + static_cast<size_t>(area.left) * bytes, 0,
                    static_cast<size_t>(area.right - area.left) * bytes);
    }
}

}  // namespace

void DrawList::Restart(bool clear) {
    cleared = clear;
    // Clearing keeps the capacity of both stores, which is what Fits measures against.
    calls.clear();
    text.clear();
}

bool DrawList::Fits(const DrawCall& call) const {
    if (calls.size() >= calls.capacity()) return false;
    const auto* textCall = std::get_if<TextCall>(&call);
    // The extra 1 is for the '\0' that Add appends: with capacity 100 and 90 bytes used, a text of
    // 9 fits and one of 10 does not.
    return !textCall || text.size() + textCall->length + 1 <= text.capacity();
}

// Does not check for room, so call Fits first to keep the stores from growing. The offset is set
// in the stored copy, not in the caller's call, and bytes is read just for text.
void DrawList::Add(const DrawCall& call, const char* bytes) {
    calls.push_back(call);
    if (auto* textCall = std::get_if<TextCall>(&calls.back())) {
        textCall->offset = static_cast<uint32_t>(text.size());
        text.insert(text.end(), bytes, bytes + textCall->length);
        text.push_back('\0');
    }
}

// Touching rectangles become one; when all the places are taken, the new area joins the one
// that grows least by it.
void Damage::Add(const PixelRect& area) {
    if (whole || area.IsEmpty()) return;
    PixelRect merged = area;
    for (int i = 0; i < count;) {
        if (TouchOrOverlap(rects[i], merged)) {
            merged = Union(rects[i], merged);
            rects[i] = rects[--count];
            // The search restarts because the grown area may now reach a rectangle already passed.
            // With {0,0,10,10} and {10,20,20,30} stored, adding {15,5,20,20} misses the first,
            // joins the second as {10,5,20,30}, and then touches the first.
            i = 0;
        } else {
            ++i;
        }
    }
    if (count < kMaxRects) {
        rects[count++] = merged;
        return;
    }
    int best = 0;
    for (int i = 1; i < count; ++i) {
        if (Area(Union(rects[i], merged)) - Area(rects[i]) <
            Area(Union(rects[best], merged)) - Area(rects[best])) {
            best = i;
        }
    }
    const PixelRect grown = Union(rects[best], merged);
    rects[best] = rects[--count];
    // The grown area may touch other rectangles, so it is added afresh. Its old place was freed
    // just above, so this second call finds room and goes no deeper.
    Add(grown);
}

// A pixel outside every call that differs between the lists (compared place by place) is
// drawn by the same calls in the same order in both, so it comes out the same.
void AddDamageBetween(const DrawList& before, const DrawList& after, Damage* damage) {
    // If just one list starts from black, pixels outside all the calls can differ as well, so no
    // set of rectangles is enough.
    if (before.cleared != after.cleared) {
        damage->whole = true;
        return;
    }
    const size_t common = std::min(before.calls.size(), after.calls.size());
    for (size_t i = 0; i < common; ++i) {
        if (SameCall(before, before.calls[i], after, after.calls[i])) continue;
        // Both areas count: the old one must lose what was drawn there and the new one must gain
        // it. A call inserted early shifts the later pairs, which enlarges the damage but misses
        // nothing.
        damage->Add(AreaOf(before.calls[i]));
        damage->Add(AreaOf(after.calls[i]));
    }
    for (size_t i = common; i < before.calls.size(); ++i) damage->Add(AreaOf(before.calls[i]));
    for (size_t i = common; i < after.calls.size(); ++i) damage->Add(AreaOf(after.calls[i]));
}

void AddDamageOf(const DrawList& list, Damage* damage) {
    if (list.cleared) {
        damage->whole = true;
        return;
    }
    for (const DrawCall& call : list.calls) damage->Add(AreaOf(call));
}

void DrawCallInto(const DrawCall& call, const char* text, PixelBuffer& target,
                  const PixelRect& clip) {
    // Cutting the clip to the target here lets the drawing functions write within it without
    // checking the target's bounds themselves.
    const PixelRect inside = Intersection(clip, {0, 0, target.width, target.height});
    if (inside.IsEmpty()) return;
    std::visit(Overloaded{
                   [&](const GraphCall& c) { DrawGraphCall(c, target, inside); },
                   [&](const RectangleCall& c) { DrawRectangleCall(c, target, inside); },
                   [&](const TextCall& c) { DrawTextCall(c, text + c.offset, target, inside); },
               },
               call);
}

void DrawListInto(const DrawList& list, PixelBuffer& target, const PixelRect& clip) {
    const PixelRect inside = Intersection(clip, {0, 0, target.width, target.height});
    if (inside.IsEmpty()) return;
    // Black goes down before the calls and only inside the clip; without cleared, the calls draw
    // over what the target already holds.
    if (list.cleared) FillBlack(target, inside);
    // List order is kept so that later calls cover earlier ones; calls whose area misses the clip
    // are skipped.
    for (const DrawCall& call : list.calls) {
        if (!Intersection(AreaOf(call), inside).IsEmpty()) {
            DrawCallInto(call, list.text.data(), target, inside);
        }
    }
}

}  // namespace tilora
