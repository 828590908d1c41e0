// Log file: a new "Log.txt" in the current folder at start-up, when the log is on.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "internal.h"

namespace tilora {

void StartLogFile(bool enabled) {
    if (!enabled) return;  // off: not even an existing log is touched
    // Never through a link: the folder may be shared, the file name is well known.
    const int file =
        open("Log.txt", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (file < 0) return;  // a log that cannot be written is no reason not to play
    char stamp[64] = "";
    const std::time_t now = std::time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) != nullptr) {
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    }
    char line[128];
    const int length = std::snprintf(line, sizeof line, "Tilora log\nStarted %s\n", stamp);
    if (length > 0 && write(file, line, static_cast<size_t>(length)) < 0) {
        // Nothing to do: the log is a courtesy.
    }
    close(file);
}

}  // namespace tilora
