// Text: the default 16-pixel font from fontconfig, drawn by FreeType without smoothing.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <system_error>
#include <optional>
#include <unordered_map>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include "internal.h"

namespace tilora {

namespace {

constexpr int kCellHeight = kTextCellHeight;
constexpr char32_t kReplacement = 0xfffd;
// Enough for every text the game and its boxes show; a flood of others starts the cache over.
constexpr size_t kMaxCachedGlyphs = 4096;

// ---- Shift-JIS ---------------------------------------------------------------------------

char32_t ReadUtf32Le(const unsigned char* bytes) {
    return static_cast<char32_t>(bytes[0]) | static_cast<char32_t>(bytes[1]) << 8 |
           static_cast<char32_t>(bytes[2]) << 16 | static_cast<char32_t>(bytes[3]) << 24;
}

// The converter is opened once and kept: the count text is decoded in every frame.
iconv_t Cp932Converter() {
    static iconv_t converter = iconv_open("UTF-32LE", "CP932");
    return converter;
}

bool IsAscii(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    }
    return true;
}

// Code page 932 keeps ASCII as it is; without a converter nothing else can be trusted.
void DecodeAsciiOnly(const char* text, std::u32string& out) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        out.push_back(*p < 0x80 ? *p : kReplacement);
    }
}

// Decodes into out, keeping its capacity, so that drawing the same text again allocates nothing.
void DecodeShiftJisInto(const char* text, std::u32string& out) {
    out.clear();
    if (!text) return;
    const iconv_t converter = IsAscii(text) ? nullptr : Cp932Converter();
    if (!converter || converter == reinterpret_cast<iconv_t>(-1)) {
        DecodeAsciiOnly(text, out);
        return;
    }
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text);
    size_t inLeft = std::strlen(text);
    unsigned char chunk[256];
    while (inLeft > 0) {
        char* outPointer = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        const size_t result = iconv(converter, &in, &inLeft, &outPointer, &outLeft);
        const int error = errno;
        const size_t produced = sizeof chunk - outLeft;
        for (size_t i = 0; i + 4 <= produced; i += 4) out.push_back(ReadUtf32Le(chunk + i));
        if (result != static_cast<size_t>(-1) || error == E2BIG) continue;
        // A byte that starts no character, or a lead byte with no fitting trail: one
        // replacement, then go on from the next byte.
        out.push_back(kReplacement);
        ++in;
        --inLeft;
    }
}

// ---- The default font --------------------------------------------------------------------

// One rendered glyph: a pixel is either drawn or not.
struct Glyph {
    int left = 0;  // from the pen to the first column
    int top = 0;   // from the baseline up to the first row
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> ink;  // width * rows, 1 where the glyph has a pixel
};

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int baseline = 0;  // rows from the cell's top to the baseline
    bool embolden = false;
    std::array<std::optional<Glyph>, 128> ascii;  // the game's own texts, looked up directly
    std::unordered_map<char32_t, Glyph> glyphs;   // everything else
};

// What the match says about the font file.
struct FontChoice {
    std::string file;
    int index = 0;
    bool embolden = false;
};

// "ＭＳ ゴシック" in UTF-8, as fontconfig takes family names.
constexpr const char* kDefaultFamily =
    "\xef\xbc\xad\xef\xbc\xb3 \xe3\x82\xb4\xe3\x82\xb7\xe3\x83\x83\xe3\x82\xaf";

FcPattern* MakeFontRequest(const char* family, bool japanese) {
    FcPattern* request = FcPatternCreate();
    if (!request) return nullptr;
    if (family) FcPatternAddString(request, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddDouble(request, FC_PIXEL_SIZE, kCellHeight);
    FcPatternAddInteger(request, FC_WEIGHT, FcWeightFromOpenType(600));
    FcPatternAddInteger(request, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(request, FC_SPACING, FC_MONO);
    FcPatternAddBool(request, FC_ANTIALIAS, FcFalse);
    if (japanese) FcPatternAddString(request, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(nullptr, request, FcMatchPattern);
    FcDefaultSubstitute(request);
    return request;
}

bool SupportsJapanese(FcPattern* match) {
    FcLangSet* languages = nullptr;
    if (FcPatternGetLangSet(match, FC_LANG, 0, &languages) != FcResultMatch) return false;
    return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) == FcLangEqual;
}

// fontconfig always offers its best match; a Japanese request that comes back without
// Japanese, or a match with no file, counts as not had.
bool MatchFont(const char* family, bool japanese, FontChoice* choice) {
    FcPattern* request = MakeFontRequest(family, japanese);
    if (!request) return false;
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, request, &result);
    FcPatternDestroy(request);
    if (!match) return false;
    bool found = false;
    FcChar8* file = nullptr;
    if (result == FcResultMatch && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        (!japanese || SupportsJapanese(match))) {
        choice->file = reinterpret_cast<const char*>(file);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &choice->index) != FcResultMatch) {
            choice->index = 0;
        }
        FcBool embolden = FcFalse;
        FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
        choice->embolden = embolden == FcTrue;
        found = true;
    }
    FcPatternDestroy(match);
    return found;
}

// The font's whole cell, ascent plus descent, in font units; the Windows metrics first, as
// they are what the font's makers meant the cell to be.
void CellInUnits(FT_Face face, int* ascent, int* cell) {
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *cell = os2->usWinAscent + os2->usWinDescent;
    } else if (face->ascender - face->descender > 0) {
        *ascent = face->ascender;
        *cell = face->ascender - face->descender;
    } else {
        *ascent = face->units_per_EM * 7 / 8;
        *cell = face->units_per_EM;
    }
}

bool SizeScalableFace(FT_Face face, int* baseline) {
    int ascent = 0;
    int cell = 0;
    CellInUnits(face, &ascent, &cell);
    if (cell <= 0) return false;
    const int emPixels = std::max(1, (kCellHeight * face->units_per_EM + cell / 2) / cell);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(emPixels)) != 0) return false;
    *baseline = (kCellHeight * ascent + cell / 2) / cell;
    return true;
}

// A bitmap-only face: the strike nearest to the cell's height.
bool SizeBitmapFace(FT_Face face, int* baseline) {
    if (face->num_fixed_sizes <= 0) return false;
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i) {
        if (std::abs(face->available_sizes[i].height - kCellHeight) <
            std::abs(face->available_sizes[best].height - kCellHeight)) {
            best = i;
        }
    }
    if (FT_Select_Size(face, best) != 0) return false;
    *baseline = static_cast<int>(face->size->metrics.ascender >> 6);
    return true;
}

// Only the file's end or an error gives fewer bytes than asked, which FreeType takes for a
// broken font; a seek (no bytes) fails only past the end.
unsigned long ReadFontFile(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                           unsigned long count) {
    if (count == 0) return offset > stream->size ? 1 : 0;
    const int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        const ssize_t got =
            pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<unsigned long>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    return done;
}

// FreeType keeps the record for the face's life and calls this from FT_Done_Face, or before
// FT_Open_Face returns an error.
void CloseFontFile(FT_Stream stream) {
    close(static_cast<int>(stream->descriptor.value));
    delete stream;
}

// FreeType's own stream maps the whole file, and every page it touches stays resident for the
// run; read through this one, it copies just the tables and glyphs it uses into small blocks.
FT_Stream OpenFontFile(const std::string& file) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) {
        close(fd);
        return nullptr;
    }
    auto* stream = new FT_StreamRec{};
    stream->descriptor.value = fd;
    stream->size = static_cast<unsigned long>(status.st_size);
    stream->read = ReadFontFile;
    stream->close = CloseFontFile;
    return stream;
}

bool OpenFace(FT_Library library, const FontChoice& choice, Font* font) {
    FT_Stream stream = OpenFontFile(choice.file);
    if (!stream) return false;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Face face = nullptr;
    if (FT_Open_Face(library, &args, choice.index, &face) != 0) return false;
    int baseline = 0;
    const bool sized =
        FT_IS_SCALABLE(face) ? SizeScalableFace(face, &baseline) : SizeBitmapFace(face, &baseline);
    if (!sized || FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return false;
    }
    font->face = face;
    font->baseline = std::clamp(baseline, 1, kCellHeight);
    font->embolden = choice.embolden;
    return true;
}

// The face asked for first, then the same without the Japanese character set, then any face.
Font* OpenDefaultFont() {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    struct Request {
        const char* family;
        bool japanese;
    };
    const Request requests[] = {{kDefaultFamily, true}, {kDefaultFamily, false}, {nullptr, false}};
    auto font = std::make_unique<Font>();
    for (const Request& request : requests) {
        FontChoice choice;
        if (MatchFont(request.family, request.japanese, &choice) &&
            OpenFace(library, choice, font.get())) {
            font->library = library;
            return font.release();
        }
    }
    FT_Done_FreeType(library);
    return nullptr;
}

// Tried once; the font, or its absence, is kept for the whole run. fontconfig's first search
// reads every configuration and cache file, so start-up has it done on a thread of its own.
struct FontLookup {
    std::future<Font*> running;
    bool settled = false;
    Font* font = nullptr;  // also where a lookup never waited for leaves its font
};

FontLookup& Lookup() {
    static FontLookup lookup;
    return lookup;
}

Font* DefaultFont() {
    FontLookup& lookup = Lookup();
    if (!lookup.settled) {
        lookup.font = lookup.running.valid() ? lookup.running.get() : OpenDefaultFont();
        lookup.settled = true;
    }
    return lookup.font;
}

const uint8_t* BitmapRow(const FT_Bitmap& bitmap, unsigned row) {
    const int pitch = bitmap.pitch;
    if (pitch >= 0) return bitmap.buffer + static_cast<size_t>(row) * pitch;
    return bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - row) * -pitch;
}

// Monochrome rendering gives bits; a grey bitmap (from an embedded strike) is cut at half.
bool CopyInk(const FT_Bitmap& bitmap, Glyph* glyph) {
    if (bitmap.pixel_mode != FT_PIXEL_MODE_MONO && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) {
        return false;
    }
    glyph->width = static_cast<int>(bitmap.width);
    glyph->rows = static_cast<int>(bitmap.rows);
    glyph->ink.assign(static_cast<size_t>(bitmap.width) * bitmap.rows, 0);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const uint8_t* source = BitmapRow(bitmap, row);
        uint8_t* ink = glyph->ink.data() + static_cast<size_t>(row) * bitmap.width;
        for (unsigned column = 0; column < bitmap.width; ++column) {
            ink[column] = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                              ? (source[column >> 3] >> (7 - (column & 7))) & 1
                              : source[column] >= 128;
        }
    }
    return true;
}

bool IsControl(char32_t code) {
    return code < 0x20 || code == 0x7f;
}

Glyph RenderGlyph(Font& font, char32_t code) {
    Glyph glyph;
    if (IsControl(code)) return glyph;
    FT_Face face = font.face;
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    if (font.embolden && slot->format == FT_GLYPH_FORMAT_OUTLINE) FT_GlyphSlot_Embolden(slot);
    glyph.advance = std::max(0, static_cast<int>((slot->advance.x + 32) >> 6));
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
        return glyph;
    }
    if (CopyInk(slot->bitmap, &glyph)) {
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
    }
    return glyph;
}

const Glyph& FindGlyph(Font& font, char32_t code) {
    if (code < font.ascii.size()) {
        std::optional<Glyph>& glyph = font.ascii[code];
        if (!glyph) glyph = RenderGlyph(font, code);
        return *glyph;
    }
    auto found = font.glyphs.find(code);
    if (found != font.glyphs.end()) return found->second;
    if (font.glyphs.size() >= kMaxCachedGlyphs) font.glyphs.clear();
    return font.glyphs.emplace(code, RenderGlyph(font, code)).first->second;
}

template <typename Pixel>
void FillInk(PixelBuffer& target, const Glyph& glyph, int64_t originX, int64_t originY, int64_t top,
             int64_t bottom, int64_t left, int64_t right, uint32_t pixel) {
    const Pixel value = static_cast<Pixel>(pixel);
    for (int64_t y = top; y < bottom; ++y) {
        const uint8_t* ink = glyph.ink.data() + (y - originY) * glyph.width;
        auto* row = reinterpret_cast<Pixel*>(target.Row(static_cast<int>(y)));
        for (int64_t x = left; x < right; ++x) {
            if (ink[x - originX]) row[x] = value;
        }
    }
}

// Only the glyph's pixels inside its 16-row cell and inside clip are touched.
void DrawGlyph(PixelBuffer& target, const PixelRect& clip, const Glyph& glyph, int64_t penX,
               int cellY, int baseline, uint32_t pixel) {
    const int64_t originX = penX + glyph.left;
    const int64_t originY = static_cast<int64_t>(cellY) + baseline - glyph.top;
    const int64_t top = std::max<int64_t>({clip.top, cellY, originY});
    const int64_t bottom = std::min<int64_t>(
        {clip.bottom, static_cast<int64_t>(cellY) + kCellHeight, originY + glyph.rows});
    const int64_t left = std::max<int64_t>(clip.left, originX);
    const int64_t right = std::min<int64_t>(clip.right, originX + glyph.width);
    if (target.format == PixelFormat::Rgb565) {
        FillInk<uint16_t>(target, glyph, originX, originY, top, bottom, left, right, pixel);
    } else {
        FillInk<uint32_t>(target, glyph, originX, originY, top, bottom, left, right, pixel);
    }
}

bool RenderTextInside(PixelBuffer& target, const PixelRect& clip, int x, int y,
                      const std::u32string& text, uint32_t pixel) {
    Font* font = DefaultFont();
    if (!font) return false;
    if (y >= clip.bottom || y <= clip.top - kCellHeight) return true;
    int64_t pen = x;
    for (char32_t code : text) {
        // Past the right edge nothing more can show; a glyph reaches at most a cell left of its
        // pen.
        if (pen - kCellHeight >= clip.right) break;
        const Glyph& glyph = FindGlyph(*font, code);
        DrawGlyph(target, clip, glyph, pen, y, font->baseline, pixel);
        pen += glyph.advance;
    }
    return true;
}

std::u32string& ScratchText() {
    static std::u32string scratch;
    return scratch;
}

// The bytes are decoded when the call is drawn, which for the back buffer may be never.
int SubmitText(int x, int y, const char* text, PackedColor color) {
    if (!text || !IsLibraryStarted() || !DefaultFont()) return -1;
    const TextCall call{x, y, color, 0, static_cast<uint32_t>(std::strlen(text))};
    SubmitDrawCall(call, text);
    return 0;
}

}  // namespace

void SettleFontLookup() {
    DefaultFont();
}

void StartFontLookup() {
    FontLookup& lookup = Lookup();
    if (lookup.settled || lookup.running.valid()) return;
    try {
        lookup.running = std::async(std::launch::async, [&lookup] {
            Font* font = OpenDefaultFont();
            lookup.font = font;
            return font;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the first text looks the font up itself.
    }
}

std::u32string DecodeShiftJis(const char* text) {
    std::u32string decoded;
    DecodeShiftJisInto(text, decoded);
    return decoded;
}

bool RenderText(PixelBuffer& target, int x, int y, const std::u32string& text, uint32_t pixel) {
    return RenderTextInside(target, {0, 0, target.width, target.height}, x, y, text, pixel);
}

void DrawTextCall(const TextCall& call, const char* bytes, PixelBuffer& target,
                  const PixelRect& clip) {
    std::u32string& decoded = ScratchText();
    DecodeShiftJisInto(bytes, decoded);
    RenderTextInside(target, clip, call.x, call.y, decoded, call.pixel);
}

int MeasureText(const std::u32string& text) {
    Font* font = DefaultFont();
    if (!font) return 0;
    int64_t width = 0;
    for (char32_t code : text) {
        width += FindGlyph(*font, code).advance;
        if (width >= INT_MAX) return INT_MAX;
    }
    return static_cast<int>(width);
}

}  // namespace tilora

int DrawTextAt(int x, int y, const char* text, PackedColor color, PackedColor /*edgeColor*/) {
    // The default font has no edge, so the edge colour has nothing to colour.
    return tilora::SubmitText(x, y, text, color);
}

int DrawTextFormat(int x, int y, PackedColor color, const char* format, ...) {
    if (!format) return -1;
    char formatted[1024];
    va_list values;
    va_start(values, format);
    // vsnprintf cuts a longer result at the buffer's end and always ends it with a zero.
    const int length = std::vsnprintf(formatted, sizeof formatted, format, values);
    va_end(values);
    if (length < 0) formatted[0] = '\0';
    return tilora::SubmitText(x, y, formatted, color);
}
