// Process entry: runs the game's WinMain and hands back its result as the exit status.
#include "platform_api.h"

int main(int argc, char** argv) {
    (void)argc;
    char empty[] = "";
    char* commandLine = argv[1] ? argv[1] : empty;  // the game does not read it
    constexpr int kShowNormal = 1;
    return WinMain(nullptr, nullptr, commandLine, kShowNormal) & 0xff;
}
