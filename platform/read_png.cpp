// PNG reader: libpng over the file's bytes, every form widened to 8-bit BGRA.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "reader_support.h"

namespace tilora {

namespace {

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

// Interlaced rows fill in over several passes, so the whole picture is there from the start.
bool ReadInterlacedRows(png_structp png, int passes, Picture* picture) {
    if (!AllocatePicture(picture, picture->width, picture->height)) return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < picture->height; ++y) {
            auto* row = reinterpret_cast<png_bytep>(picture->argb.data() +
                                                    static_cast<size_t>(y) * picture->width);
            png_read_row(png, row, nullptr);
        }
    }
    return true;
}

// Plain rows are added as they decode, so a header that promises more rows than the data
// holds costs only the memory of the rows that came.
bool ReadRowsAsTheyCome(png_structp png, Picture* picture) {
    const size_t width = static_cast<size_t>(picture->width);
    try {
        picture->argb.reserve(width * static_cast<size_t>(picture->height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < picture->height; ++y) {
        picture->argb.resize(picture->argb.size() + width);  // within the reserve
        png_read_row(png, reinterpret_cast<png_bytep>(picture->argb.data() + y * width), nullptr);
    }
    return true;
}

// Deflate expands data at most 1032-fold: a file shorter than that share of its pixel bytes
// cannot hold its picture.
bool CanHoldPicture(png_structp png, png_infop info, size_t fileSize) {
    const uint64_t bitsPerPixel =
        uint64_t{png_get_channels(png, info)} * png_get_bit_depth(png, info);
    const uint64_t pixelBytes =
        (uint64_t{png_get_image_width(png, info)} * png_get_image_height(png, info) * bitsPerPixel +
         7) /
        8;
    return pixelBytes / 1032 <= fileSize;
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
    // Only the header, palette, transparency and image data matter here. libpng would take
    // memory for any other chunk's claimed length (a warning, not an error, when too large),
    // so they are all skipped unread.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, session.info);

    const png_uint_32 width = png_get_image_width(png, session.info);
    const png_uint_32 height = png_get_image_height(png, session.info);
    if (const char* refusal = RefuseOversized(width, height)) return refusal;
    if (!CanHoldPicture(png, session.info, bytes.size)) return "PNG is too short for its size";
    const int passes = AskForBgra(png, session.info);
    if (png_get_rowbytes(png, session.info) != static_cast<size_t>(width) * 4) {
        return "PNG decoder gave an unexpected row form";
    }
    picture->width = static_cast<int>(width);
    picture->height = static_cast<int>(height);
    const bool read =
        passes > 1 ? ReadInterlacedRows(png, passes, picture) : ReadRowsAsTheyCome(png, picture);
    if (!read) return "no memory for the PNG picture";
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
