// Draws the sample picture Grap01.jpg: a 480 x 480 country scene, every panel telling itself apart.
// Usage: make_grap01 OUTPUT.jpg
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <vector>

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it uses FILE and size_t without including them
// clang-format on

namespace {

// Shapes sit at fixed pixel positions while some gradients divide by this, so another size would
// crop or extend the scene rather than scale it.
constexpr int kSide = 480;
constexpr int kSamples = 4;  // per axis, for smooth edges

// Channels run on a 0 to 255 scale but stay as floats, so blends and the sum of sixteen samples in
// Render lose nothing to rounding.
struct Color {
    float r, g, b;
};

// Clamping t lets callers pass gradients that overrun their shape: beyond either end the end
// colour simply holds.
Color Mix(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

bool InCircle(float x, float y, float cx, float cy, float r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

bool InEllipse(float x, float y, float cx, float cy, float rx, float ry) {
    const float dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0f;
}

// The right and bottom edges are excluded, so rectangles that share an edge do not overlap.
bool InRect(float x, float y, float x0, float y0, float x1, float y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

// The sign tells on which side of the line from a to b the point p lies; zero means on the line.
float Cross(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// A point is outside only when it lies on different sides of two edges, so the corners may be
// given in either winding order, and points on an edge count as inside.
bool InTriangle(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    const float d1 = Cross(ax, ay, bx, by, x, y);
    const float d2 = Cross(bx, by, cx, cy, x, y);
    const float d3 = Cross(cx, cy, ax, ay, x, y);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

// The sky runs from dawn orange on the left to deep blue on the right, lighter at the horizon,
// so even the empty sky differs from panel to panel.
Color Sky(float x, float y) {
    const Color top = Mix({255, 150, 90}, {30, 60, 170}, x / kSide);
    const Color horizon = Mix({255, 225, 160}, {140, 200, 250}, x / kSide);
    // The blend ends at y = 300; below that the horizon colour holds.
    return Mix(top, horizon, y / 300.0f);
}

Color Sun(float x, float y, Color under) {
    const float cx = 78, cy = 78;
    const float d = std::hypot(x - cx, y - cy);
    if (d <= 40) return Mix({255, 240, 90}, {255, 190, 40}, d / 40);
    if (d > 62) return under;
    const float angle = std::atan2(y - cy, x - cx);
    // sin(6 * angle) crosses zero twelve times in a full turn, and the small values around each
    // crossing make one ray. Rays fill only the ring between radius 40 and 62.
    const float ray = std::fabs(std::sin(angle * 6));  // twelve rays
    if (ray < 0.25f) return {255, 210, 60};
    return under;
}

Color Rainbow(float x, float y, Color under) {
    static const std::array<Color, 7> bands = {{{230, 40, 40},
                                                {250, 140, 30},
                                                {250, 230, 40},
                                                {60, 190, 60},
                                                {40, 120, 230},
                                                {80, 50, 170},
                                                {150, 60, 200}}};
    const float d = std::hypot(x - 330, y - 340);
    // Bands are 9 wide, counted inwards from radius 240: d = 200 gives 40 / 9, so band 4, blue.
    // The cast truncates towards zero, so d = 245 would also give band 0; the d > 240 test below
    // is what keeps the outer edge sharp.
    const int band = static_cast<int>((240 - d) / 9);
    if (d > 240 || band < 0 || band >= 7) return under;
    return Mix(under, bands[band], 0.85f);
}

bool InCloud(float x, float y, float cx, float cy, float size) {
    return InCircle(x, y, cx, cy, size) ||
           InCircle(x, y, cx - size, cy + size * 0.35f, size * 0.7f) ||
           InCircle(x, y, cx + size, cy + size * 0.3f, size * 0.75f) ||
           InEllipse(x, y, cx, cy + size * 0.55f, size * 1.9f, size * 0.45f);
}

Color Clouds(float x, float y, Color under) {
    if (InCloud(x, y, 215, 52, 22) || InCloud(x, y, 420, 95, 18)) {
        return Mix({255, 255, 255}, {215, 225, 240}, (y - 30) / 90);
    }
    return under;
}

// Three gulls, dark V shapes in the top-right sky.
Color Birds(float x, float y, Color under) {
    const float spots[3][2] = {{330, 40}, {372, 28}, {395, 58}};
    for (const auto& spot : spots) {
        const float dx = std::fabs(x - spot[0]);
        // y grows downwards. The wing drops 0.45 per pixel for 8 pixels, then the slope becomes
        // 0.45 - 0.6 = -0.15 and the tip lifts slightly: 3.6 below the body at dx = 8, 2.7 below
        // it at dx = 14.
        const float line = spot[1] + dx * 0.45f - (dx > 8 ? (dx - 8) * 0.6f : 0);
        if (dx < 14 && std::fabs(y - line) < 2.2f) return {40, 40, 60};
    }
    return under;
}

struct Mountain {
    float peakX, peakY, halfWidth;
    Color rock;
};

Color Mountains(float x, float y, Color under) {
    static const Mountain mountains[] = {{150, 120, 190, {120, 100, 150}},
                                         {440, 150, 150, {90, 110, 150}},
                                         {320, 100, 170, {100, 90, 130}}};
    // Rock only replaces the colour so far, so a later mountain in the table paints over an
    // earlier one. Snow returns at once and is not covered by later entries.
    for (const Mountain& m : mountains) {
        const float base = 300;
        if (!InTriangle(x, y, m.peakX, m.peakY, m.peakX - m.halfWidth, base, m.peakX + m.halfWidth,
                        base)) {
            continue;
        }
        // Snow with a jagged lower edge, and a shaded right flank.
        const float snowLine = m.peakY + 38 + 8 * std::sin(x * 0.25f);
        if (y < snowLine) return x > m.peakX ? Color{225, 230, 245} : Color{255, 255, 255};
        const Color rock = x > m.peakX ? Mix(m.rock, {40, 40, 70}, 0.3f) : m.rock;
        // Rock fades to green at the base. The divisor stays positive because the lowest snow line
        // is 150 + 38 + 8 = 196, well above 300; a much lower peak would break that.
        under = Mix(rock, {70, 120, 90}, (y - snowLine) / (base - snowLine));
    }
    return under;
}

// The two waves keep the line between y = 265 and y = 305.
float GroundLine(float x) {
    return 285 + 14 * std::sin(x / 55) + 6 * std::sin(x / 17);
}

Color Grass(float x, float y) {
    const Color near = Mix({70, 160, 40}, {30, 120, 80}, x / kSide);
    const Color far = Mix({150, 210, 70}, {110, 190, 110}, x / kSide);
    Color grass = Mix(far, near, (y - 270) / 210);
    // Thin diagonal stripes, 1.2 out of each 23 units of the weighted sum, give the meadow its
    // texture.
    if (std::fmod(x * 0.7f + y * 1.3f, 23.0f) < 1.2f) grass = Mix(grass, {20, 90, 20}, 0.4f);
    return grass;
}

Color Lake(float x, float y, Color under) {
    // Everything below is clipped to the lake's ellipse, so a duck moved near the shore would be
    // cut off.
    if (!InEllipse(x, y, 395, 330, 95, 32)) return under;
    // 298 is the ellipse's top (330 - 32) and 64 its full height, so the shading spans the lake
    // exactly.
    Color water = Mix({90, 170, 240}, {20, 80, 180}, (y - 298) / 64);
    if (std::fmod(y + 2 * std::sin(x / 9), 9.0f) < 1.3f) water = Mix(water, {220, 240, 255}, 0.6f);
    // A yellow duck on the water.
    if (InEllipse(x, y, 410, 327, 17, 9)) return {250, 210, 40};
    if (InCircle(x, y, 422, 313, 7)) return {250, 210, 40};
    if (InTriangle(x, y, 428, 311, 428, 317, 437, 314)) return {240, 120, 20};
    return water;
}

Color House(float x, float y, Color under) {
    if (InTriangle(x, y, 130, 185, 48, 255, 212, 255)) {
        const bool tile = std::fmod(y, 10.0f) < 1.5f;
        return tile ? Color{150, 30, 30} : Color{210, 50, 45};
    }
    // Tested after the roof, so the roof hides the chimney's foot. The roof's slope is at about y
    // = 211 where x = 160 and y = 226 where x = 178, so a bottom at 232 leaves no gap.
    if (InRect(x, y, 160, 192, 178, 232)) return {120, 70, 60};  // chimney
    if (!InRect(x, y, 62, 255, 198, 345)) return under;
    if (InRect(x, y, 112, 285, 148, 345)) {
        return InCircle(x, y, 141, 318, 3) ? Color{240, 200, 60} : Color{110, 60, 30};  // door
    }
    for (float wx : {76.0f, 160.0f}) {
        if (InRect(x, y, wx, 272, wx + 28, 300)) {
            const bool bar = std::fabs(x - (wx + 14)) < 1.5f || std::fabs(y - 286) < 1.5f;
            return bar ? Color{255, 255, 255} : Color{255, 230, 120};
        }
    }
    return {245, 225, 180};
}

Color Tree(float x, float y, Color under) {
    const float apples[4][2] = {{240, 250}, {268, 236}, {282, 268}, {250, 276}};
    const bool inCanopy = InCircle(x, y, 262, 255, 40) || InCircle(x, y, 236, 272, 26) ||
                          InCircle(x, y, 290, 272, 26);
    if (inCanopy) {
        // Apples are looked up only inside the canopy, so one placed at the rim is trimmed by it.
        for (const auto& a : apples) {
            if (InCircle(x, y, a[0], a[1], 6)) return {220, 30, 40};
        }
        return Mix({40, 150, 50}, {20, 90, 30}, (y - 215) / 85);
    }
    // The trunk starts at y = 280, inside the canopy, which is tested first and covers the join.
    if (InRect(x, y, 254, 280, 272, 352)) return {120, 75, 40};
    return under;
}

// A sandy path from the door down to the foot of the picture.
Color Path(float x, float y, Color under) {
    if (y < 345) return under;
    // t goes from 0 at the door's sill to 1 at the picture's foot. At t = 0 the centre is 130 and
    // the half width 18, matching the door's 112 to 148; at t = 1 the path spans 127 to 253.
    const float t = (y - 345) / 135;
    const float centre = 130 + 60 * t * t;
    const float half = 18 + 45 * t;
    if (std::fabs(x - centre) > half) return under;
    const bool pebble = std::fmod(x * 1.7f + y * 2.3f, 31.0f) < 2.0f;
    return pebble ? Color{170, 140, 100} : Mix({235, 205, 150}, {215, 180, 120}, t);
}

Color Fence(float x, float y, Color under) {
    // Starting at x = 220 keeps the fence off the path, whose right edge is only about 184 at y =
    // 410, the foot of the posts.
    const bool rail = (std::fabs(y - 378) < 3 || std::fabs(y - 398) < 3) && x > 220;
    const bool post =
        std::fmod(x - 226, 34.0f) < 9 && y > 365 && y < 410 && x > 220 && !(x > 300 && x < 330);
    if (post && InTriangle(x, y, x - 1, 365, x + 1, 365, x, 360)) return {250, 250, 250};
    if (rail || post) return {250, 250, 245};
    return under;
}

Color Flowers(float x, float y, Color under) {
    static const std::array<Color, 5> petals = {
        {{240, 60, 90}, {250, 250, 250}, {160, 80, 220}, {250, 140, 40}, {60, 120, 240}}};
    if (y < 360) return under;  // they grow on the meadow only
    for (int i = 0; i < 38; ++i) {
        // Positions scatter by stepping i and wrapping, so they look random yet are the same for
        // each sample and each run. fx falls in 10 to 470 and fy in 372 to 472.
        const float fx = std::fmod(37.0f + i * 97.3f, 460.0f) + 10;
        const float fy = 372 + std::fmod(i * 53.7f, 100.0f);
        // A cheap box test before the trigonometry. Petals reach at most 6.5 + 2.5 = 9 from the
        // centre, so 10 cuts none of them.
        if (std::fabs(x - fx) > 10 || std::fabs(y - fy) > 10) continue;
        if (fx > 360 && fy > 360) continue;  // the mushroom's corner stays clear
        // Skips flowers on or near the path by repeating Path's centre formula, so the two must
        // change together. Flower 1 sits at (144.3, 425.7), where the centre is about 151.4: only
        // 7 away, so it is dropped.
        if (std::fabs(fx - (130 + 60 * ((fy - 345) / 135) * ((fy - 345) / 135))) < 60) continue;
        if (InCircle(x, y, fx, fy, 2.5f)) return {255, 220, 40};
        const float angle = std::atan2(y - fy, x - fx);
        // The cosine swings the radius between 4 and 9 five times a turn, which makes five petals.
        const float r = 6.5f + 2.5f * std::cos(angle * 5);
        if (InCircle(x, y, fx, fy, r)) return petals[i % petals.size()];
    }
    return under;
}

Color Sunflower(float x, float y, Color under) {
    const float cx = 48, cy = 392;
    if (InRect(x, y, cx - 3, cy, cx + 3, 480)) return {40, 120, 30};
    if (InEllipse(x, y, cx + 16, 440, 14, 6)) return {50, 140, 40};
    const float d = std::hypot(x - cx, y - cy);
    if (d < 14) return std::fmod(x + y, 6.0f) < 3 ? Color{110, 60, 20} : Color{80, 40, 10};
    if (d > 35) return under;
    const float angle = std::atan2(y - cy, x - cx);
    // Twelve petals whose edge swings between radius 25 and 35; the test above has already
    // dismissed anything farther out.
    if (d < 30 + 5 * std::cos(angle * 12)) return {255, 200, 20};
    return under;
}

// The missing piece's corner: a red toadstool with white spots and a small snail.
Color Mushroom(float x, float y, Color under) {
    if (InRect(x, y, 404, 420, 436, 466) || InEllipse(x, y, 420, 466, 20, 6)) {
        return {245, 235, 215};
    }
    if (InEllipse(x, y, 420, 420, 50, 34) && y < 422) {
        const float spots[5][2] = {{400, 400}, {425, 392}, {448, 408}, {412, 414}, {438, 418}};
        for (const auto& s : spots) {
            if (InCircle(x, y, s[0], s[1], 6)) return {255, 255, 255};
        }
        return Mix({240, 40, 30}, {170, 20, 20}, (y - 386) / 36);
    }
    const float d = std::hypot(x - 382, y - 462);
    // Rings 4 apart with gaps of 1.2 suggest the shell's spiral; the cut at y = 466 flattens it
    // onto the body drawn next.
    if (d < 11 && std::fmod(d, 4.0f) > 1.2f && y < 466) return {170, 110, 50};
    if (InEllipse(x, y, 380, 468, 18, 4)) return {150, 150, 120};
    return under;
}

// Layers are painted back to front: each takes the colour beneath and hands it back unchanged
// outside its own shape, so the order of calls decides what hides what. Grass has no such input
// and replaces whatever is there, so it must come before the things standing on it.
Color Scene(float x, float y) {
    Color c = Sky(x, y);
    c = Sun(x, y, c);
    c = Rainbow(x, y, c);
    c = Clouds(x, y, c);
    c = Birds(x, y, c);
    c = Mountains(x, y, c);
    if (y >= GroundLine(x)) c = Grass(x, y);
    c = Lake(x, y, c);
    c = Path(x, y, c);
    c = House(x, y, c);
    c = Tree(x, y, c);
    c = Fence(x, y, c);
    c = Flowers(x, y, c);
    c = Sunflower(x, y, c);
    c = Mushroom(x, y, c);
    return c;
}

std::vector<unsigned char> Render() {
    std::vector<unsigned char> rgb(static_cast<size_t>(kSide) * kSide * 3);
    for (int py = 0; py < kSide; ++py) {
        for (int px = 0; px < kSide; ++px) {
            Color sum{0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the middle of a 4 x 4 grid of subcells, at offsets 0.125,
                    // 0.375, 0.625 and 0.875.
                    const Color c = Scene(px + (sx + 0.5f) / kSamples, py + (sy + 0.5f) / kSamples);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            unsigned char* out = &rgb[(static_cast<size_t>(py) * kSide + px) * 3];
            const float n = kSamples * kSamples;
            // Adding 0.5 turns the cast's truncation into rounding. Clamping first caps the value
            // at 255.5, which still truncates to 255 and fits the byte.
            out[0] = static_cast<unsigned char>(std::clamp(sum.r / n, 0.0f, 255.0f) + 0.5f);
            out[1] = static_cast<unsigned char>(std::clamp(sum.g / n, 0.0f, 255.0f) + 0.5f);
            out[2] = static_cast<unsigned char>(std::clamp(sum.b / n, 0.0f, 255.0f) + 0.5f);
        }
    }
    return rgb;
}

// Expects kSide rows of packed RGB, top row first, as Render returns them. The buffer is not const
// because JSAMPROW points to writable samples, though they are only read here.
bool WriteJpeg(const char* path, std::vector<unsigned char>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);  // a failure here ends the tool, which is fine
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it must be set before this call, and the quality
    // after it, or the defaults would overwrite it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 92, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = &rgb[static_cast<size_t>(info.next_scanline) * kSide * 3];
        // This call advances next_scanline, which is what ends the loop.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered bytes may reach the disk only on closing, so a full disk can first show up here.
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.jpg\n", argv[0]);
        return 2;
    }
    // The picture is finished in memory before the output file is opened and truncated.
    std::vector<unsigned char> rgb = Render();
    if (!WriteJpeg(argv[1], rgb)) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
