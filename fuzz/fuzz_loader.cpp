// libFuzzer target: the game's whole grid load, from a picture file holding the input.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal.h"

namespace {

constexpr char kPicture[] = "Grap01.jpg";
constexpr char kAlpha[] = "Grap01_a.jpg";

std::string scratchFolder;
std::string homeFolder;

void RemoveScratchFolder() {
    if (chdir(scratchFolder.c_str()) == 0) {
        std::remove(kPicture);
        std::remove(kAlpha);
    }
    if (chdir(homeFolder.c_str()) == 0) rmdir(scratchFolder.c_str());
}

// One folder for the process. The load runs inside it, under the game's own file name;
// libFuzzer's own relative paths need the old folder back between inputs.
// In memory where there is a tmpfs: every input is written there, and a disk makes the jobs
// wait on each other.
bool MakeScratchFolder() {
    char inMemory[] = "/dev/shm/tilora-fuzz-XXXXXX";
    char onDisk[] = "/tmp/tilora-fuzz-XXXXXX";
    char* home = getcwd(nullptr, 0);
    const char* made = mkdtemp(inMemory);
    if (!made) made = mkdtemp(onDisk);
    if (!home || !made) std::abort();
    homeFolder = home;
    std::free(home);
    scratchFolder = made;
    std::atexit(RemoveScratchFolder);
    return true;
}

void WriteInput(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
}

int LoadInScratchFolder(const uint8_t* data, size_t size) {
    if (chdir(scratchFolder.c_str()) != 0) std::abort();
    WriteInput(kPicture, data, size);
    // Inputs of odd length stand beside themselves as the alpha picture too.
    if (size % 2 == 1) {
        WriteInput(kAlpha, data, size);
    } else {
        std::remove(kAlpha);
    }
    GraphHandle handles[16];
    const int result = LoadGraphGrid(kPicture, 16, 4, 4, 120, 120, handles, 0);
    if (chdir(homeFolder.c_str()) != 0) std::abort();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = MakeScratchFolder();
    (void)made;
    const int result = LoadInScratchFolder(data, size);
    // All or nothing: sixteen panels, or none left behind.
    const int live = tilora::LiveGraphCount();
    if ((result == 0 && live != 16) || (result == -1 && live != 0) ||
        (result != 0 && result != -1)) {
        __builtin_trap();
    }
    tilora::DeleteAllGraphs();
    return 0;
}
