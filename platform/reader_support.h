// Shared by the JPEG and PNG readers: the picture limit's check and the picture's allocation.
#pragma once

#include <new>

#include "internal.h"

namespace tilora {

// Null when a picture of this size may be decoded, else why not.
inline const char* RefuseOversized(uint64_t width, uint64_t height) {
    if (width > static_cast<uint64_t>(kMaxPictureSide) ||
        height > static_cast<uint64_t>(kMaxPictureSide)) {
        return "picture is wider or taller than the picture limit";
    }
    if (width * height > static_cast<uint64_t>(kMaxPicturePixels)) {
        return "picture has more pixels than the picture limit";
    }
    return nullptr;
}

// False when the memory cannot be had; the size has passed RefuseOversized.
inline bool AllocatePicture(Picture* picture, int width, int height) {
    try {
        picture->argb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    picture->width = width;
    picture->height = height;
    return true;
}

}  // namespace tilora
