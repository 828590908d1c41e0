// JPEG reader: libjpeg's decoder over the file's bytes, with its errors brought back here.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "reader_support.h"

namespace tilora {

namespace {

// A hostile file must not buy unbounded work or memory. libjpeg's largest need within our
// picture limit is a progressive picture's coefficients (two bytes per sample, three
// components): about 384 MiB at 2^26 pixels.
constexpr long kMaxDecoderMemory = 512L << 20;
// Ordinary progressive files have about ten scans; every scan re-reads the whole picture, so
// thousands of tiny scans would be a cheap way to stall the game.
constexpr int kMaxScans = 100;
constexpr int kRowBatch = 16;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "BGRA output lands as 0xAARRGGBB only on little-endian machines");

struct Decoder {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    jpeg_source_mgr source;
    jpeg_progress_mgr progress;
    std::jmp_buf escape;
    const char* refusal;  // why the decode was given up, set before every escape
};

Decoder& DecoderOf(j_common_ptr cinfo) {
    return *static_cast<Decoder*>(cinfo->client_data);
}

[[noreturn]] void Refuse(j_common_ptr cinfo, const char* reason) {
    Decoder& decoder = DecoderOf(cinfo);
    decoder.refusal = reason;
    std::longjmp(decoder.escape, 1);
}

// libjpeg's own error exit ends the process.
[[noreturn]] void EscapeOnError(j_common_ptr cinfo) {
    const int code = cinfo->err->msg_code;
    if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
        Refuse(cinfo, "JPEG needs more memory than the decoder may use");
    }
    Refuse(cinfo, "corrupt or unsupported JPEG data");
}

// Damaged data gives warnings; the decoder goes on, and so does the load.
void IgnoreMessage(j_common_ptr, int) {}

void LimitScans(j_common_ptr cinfo) {
    const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (dinfo->input_scan_number > kMaxScans) Refuse(cinfo, "JPEG has too many scans");
}

void StartSource(j_decompress_ptr) {}

// Like libjpeg's file source: where the data stops, an end-of-image marker stands in, so
// a picture cut off inside its data decodes with what is there.
boolean SupplyEndOfImage(j_decompress_ptr cinfo) {
    static const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kEndOfImage;
    cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

// A skip past the end leaves only the end marker to read.
void SkipInput(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    if (static_cast<size_t>(count) >= source->bytes_in_buffer) {
        SupplyEndOfImage(cinfo);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void AttachSource(Decoder& decoder, const uint8_t* data, size_t size) {
    jpeg_source_mgr& source = decoder.source;
    source.next_input_byte = data;
    source.bytes_in_buffer = size;
    source.init_source = StartSource;
    source.fill_input_buffer = SupplyEndOfImage;
    source.skip_input_data = SkipInput;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    decoder.cinfo.src = &source;
}

const char* RefuseColourSpace(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB:
            return nullptr;
        case JCS_CMYK:
        case JCS_YCCK:
            return "four-component (CMYK/YCCK) JPEG";
        default:
            return "JPEG colour space is not grey, YCbCr or RGB";
    }
}

// libjpeg-turbo writes each pixel as B, G, R, 0xFF: one 0xAARRGGBB word, straight into the
// picture's rows.
bool ReadRows(j_decompress_ptr cinfo, Picture* picture) {
    JSAMPROW rows[kRowBatch];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(kRowBatch, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            rows[i] = reinterpret_cast<JSAMPROW>(picture->argb.data() +
                                                 static_cast<size_t>(first + i) * picture->width);
        }
        if (jpeg_read_scanlines(cinfo, rows, wanted) == 0) return false;
    }
    return true;
}

// Everything libjpeg may escape from stays in this function, which holds nothing that a
// longjmp would fail to destroy.
const char* Decode(Decoder& decoder, const uint8_t* data, size_t size, Picture* picture) {
    j_decompress_ptr cinfo = &decoder.cinfo;
    cinfo->err = jpeg_std_error(&decoder.error);
    decoder.error.error_exit = EscapeOnError;
    decoder.error.emit_message = IgnoreMessage;
    cinfo->client_data = &decoder;
    if (setjmp(decoder.escape)) {
        jpeg_destroy_decompress(cinfo);
        return decoder.refusal;
    }
    jpeg_create_decompress(cinfo);
    cinfo->mem->max_memory_to_use = kMaxDecoderMemory;
    decoder.progress.progress_monitor = LimitScans;
    cinfo->progress = &decoder.progress;
    AttachSource(decoder, data, size);

    jpeg_read_header(cinfo, TRUE);
    const char* refusal = RefuseColourSpace(cinfo->jpeg_color_space);
    if (!refusal) refusal = RefuseOversized(cinfo->image_width, cinfo->image_height);
    if (!refusal) {
        cinfo->out_color_space = JCS_EXT_BGRA;
        jpeg_start_decompress(cinfo);
        if (cinfo->output_components != 4 || cinfo->output_width != cinfo->image_width ||
            cinfo->output_height != cinfo->image_height) {
            refusal = "JPEG decoder gave an unexpected output form";
        } else if (!AllocatePicture(picture, static_cast<int>(cinfo->output_width),
                                    static_cast<int>(cinfo->output_height))) {
            refusal = "no memory for the JPEG picture";
        } else if (!ReadRows(cinfo, picture)) {
            refusal = "JPEG decoder stopped before the last row";
        }
    }
    // The rows are all there; what follows them in the file cannot spoil the picture, so the
    // decoder is not asked to read on to the end marker.
    jpeg_destroy_decompress(cinfo);
    return refusal;
}

}  // namespace

ReadOutcome ReadJpeg(const uint8_t* data, size_t size, Picture* out) {
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        return {false, "not a JPEG (no start-of-image marker)"};
    }
    Decoder decoder{};
    Picture picture;
    const char* refusal = Decode(decoder, data, size, &picture);
    if (refusal) return {false, refusal};
    *out = std::move(picture);
    return {true, ""};
}

}  // namespace tilora
