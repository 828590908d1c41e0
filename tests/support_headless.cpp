// Shared by the test programs: keeps every test headless unless it asks otherwise.
#include <cstdlib>

namespace {
struct HeadlessByDefault {
    HeadlessByDefault() {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
    }
} headlessByDefault;
}  // namespace
