// Process entry: runs the game's WinMain and hands back its result as the exit status.
#include <string>

#include "platform_api.h"

int main(int argc, char** argv) {
    // WinMain's command line: the arguments after the program's name, as one string.
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    constexpr int kShowNormal = 1;
    const int result = WinMain(nullptr, nullptr, commandLine.data(), kShowNormal);
    return result & 0xff;  // -1 becomes 255, as the shell sees an exit code of all ones
}
