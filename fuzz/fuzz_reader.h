// Shared body of the reader fuzzers: a reader on arbitrary bytes must refuse them by name or
// give a picture that keeps to the limits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal.h"

namespace tilora::fuzz {

using Reader = ReadOutcome (*)(const uint8_t* data, size_t size, Picture* out);

inline int CheckReader(Reader reader, const uint8_t* data, size_t size) {
    Picture picture;
    ReadOutcome outcome = reader(data, size, &picture);
    if (!outcome.accepted) {
        if (outcome.reason == nullptr || outcome.reason[0] == '\0') __builtin_trap();
        return 0;
    }
    bool sizeSound = picture.width > 0 && picture.height > 0 && picture.width <= kMaxPictureSide &&
                     picture.height <= kMaxPictureSide &&
                     int64_t{picture.width} * picture.height <= kMaxPicturePixels &&
                     picture.argb.size() == size_t(picture.width) * size_t(picture.height);
    if (!sizeSound) __builtin_trap();
    // Every pixel is read, so storage smaller than the picture claims faults under ASan.
    volatile uint32_t sum = 0;
    for (uint32_t pixel : picture.argb) sum = sum + pixel;
    return 0;
}

}  // namespace tilora::fuzz
