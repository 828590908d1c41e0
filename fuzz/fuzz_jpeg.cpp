// libFuzzer target: the JPEG reader on arbitrary bytes.
#include "fuzz_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tilora::fuzz::CheckReader(tilora::ReadJpeg, data, size);
}
