// PNG reader: libpng over the file's bytes, every form widened to 8-bit BGRA.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

#include "reader_support.h"

namespace tilora {

namespace {

// Text, profiles and other side chunks are never worth more than this to us.
constexpr png_alloc_size_t kMaxSideChunk = 8u << 20;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "BGRA output lands as 0xAARRGGBB only on little-endian machines");

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadFromMemory(png_structp png, png_bytep target, size_t length) {
    auto* bytes = static_cast<Bytes*>(png_get_io_ptr(png));
    if (length > bytes->size - bytes->offset) png_error(png, "PNG data ends early");
    std::copy_n(bytes->data + bytes->offset, length, target);
    bytes->offset += length;
}

[[noreturn]] void EscapeOnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void IgnoreWarning(png_structp, png_const_charp) {}

// Palette, grey, 16-bit and transparency-key forms all become B, G, R, A bytes. Gives the
// number of passes the rows are read in.
int AskForBgra(png_structp png, png_infop info) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return passes;
}

// Row by row straight into the picture, each interlace pass filling in the one before.
void ReadRows(png_structp png, int passes, Picture* picture) {
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture->height; ++y) {
            auto* row = reinterpret_cast<png_bytep>(picture->argb.data() +
                                                    static_cast<size_t>(y) * picture->width);
            png_read_row(png, row, nullptr);
        }
    }
}

struct Session {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Everything libpng may escape from stays in this function, which holds nothing that a
// longjmp would fail to destroy.
const char* Decode(Session& session, Bytes& bytes, Picture* picture) {
    session.png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, EscapeOnError, IgnoreWarning);
    if (!session.png) return "no memory for the PNG decoder";
    session.info = png_create_info_struct(session.png);
    if (!session.info) return "no memory for the PNG decoder";
    if (setjmp(png_jmpbuf(session.png))) return "corrupt or unsupported PNG data";

    png_structp png = session.png;
    png_set_read_fn(png, &bytes, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kMaxSideChunk);
    png_read_info(png, session.info);

    const png_uint_32 width = png_get_image_width(png, session.info);
    const png_uint_32 height = png_get_image_height(png, session.info);
    if (const char* refusal = RefuseOversized(width, height)) return refusal;
    const int passes = AskForBgra(png, session.info);
    if (png_get_rowbytes(png, session.info) != static_cast<size_t>(width) * 4) {
        return "PNG decoder gave an unexpected row form";
    }
    if (!AllocatePicture(picture, static_cast<int>(width), static_cast<int>(height))) {
        return "no memory for the PNG picture";
    }
    ReadRows(png, passes, picture);
    // Chunks after the image data cannot spoil the picture, so they are not read.
    return nullptr;
}

uint32_t BigEndian32(const uint8_t* at) {
    return (uint32_t{at[0]} << 24) | (uint32_t{at[1]} << 16) | (uint32_t{at[2]} << 8) | at[3];
}

// The header chunk comes first in every PNG; its size is judged before libpng is involved.
const char* RefuseHeaderSize(const uint8_t* data, size_t size) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return nullptr;
    return RefuseOversized(BigEndian32(data + 16), BigEndian32(data + 20));
}

}  // namespace

ReadOutcome ReadPng(const uint8_t* data, size_t size, Picture* out) {
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return {false, "not a PNG (no signature)"};
    if (const char* refusal = RefuseHeaderSize(data, size)) return {false, refusal};
    Bytes bytes{data, size, 8};
    Session session;
    Picture picture;
    const char* refusal = Decode(session, bytes, &picture);
    png_destroy_read_struct(&session.png, &session.info, nullptr);
    if (refusal) return {false, refusal};
    *out = std::move(picture);
    return {true, ""};
}

}  // namespace tilora
