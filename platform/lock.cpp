// Instance lock: one running copy per user and caption, an flock held for the whole run.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal.h"

namespace tilora {
namespace {

// The lock held for the run: the locked file, its folder and its name there.
struct HeldLock {
    int file = -1;
    int dir = -1;
    std::string name;
    pid_t owner = -1;  // a forked child only drops its inherited copy
};
HeldLock held;

// A directory fit to hold our lock: really a directory, ours, and closed to everyone else.
// Checked on the open descriptor, so a rename after the check changes nothing.
bool IsPrivateDirectory(int dir) {
    struct stat info;
    if (fstat(dir, &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

int OpenRuntimeDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] != '/') return -1;
    const int dir = open(runtime, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0 && !IsPrivateDirectory(dir)) {
        close(dir);
        return -1;
    }
    return dir;
}

// Without a runtime directory: /tmp/tilora-<uid>, made private, and never through a link
// someone else planted there. One of ours that was opened up is closed again.
int OpenFallbackDirectory() {
    const std::string path = "/tmp/tilora-" + std::to_string(getuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return -1;
    struct stat info;
    if (fstat(dir, &info) == 0 && info.st_uid == getuid()) fchmod(dir, 0700);
    if (!IsPrivateDirectory(dir)) {
        close(dir);
        return -1;
    }
    return dir;
}

uint64_t HashBytes(const std::string& bytes) {
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001b3u;
    return hash;
}

bool IsPlainNameByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// The caption's bytes as one file name: plain letters kept, every other byte as %XX (so no
// '/', no dot names), and a long caption cut and told apart by a hash of the whole.
std::string LockFileName(const std::string& caption) {
    constexpr size_t kMaxEncoded = 160;
    std::string encoded;
    for (unsigned char c : caption) {
        if (IsPlainNameByte(c)) {
            encoded += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            encoded += escape;
        }
    }
    if (encoded.size() > kMaxEncoded) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx",
                      static_cast<unsigned long long>(HashBytes(caption)));
        encoded.resize(kMaxEncoded);
        encoded += hash;
    }
    return "instance-" + encoded + ".lock";
}

enum class Outcome { Held, Taken, Retry };

// One try: the lock counts only if the name still leads to the file we locked, since the
// holder before us removes the file as it lets go.
Outcome TryLockFile(int dir, const std::string& name, int* file) {
    *file = openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (*file < 0) return Outcome::Taken;  // a link or something stranger planted there
    struct stat opened, named;
    const bool ours =
        fstat(*file, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == getuid();
    // Any failure to lock counts as another copy: running twice is the harm to avoid.
    if (!ours || flock(*file, LOCK_EX | LOCK_NB) != 0) {
        close(*file);
        return Outcome::Taken;
    }
    if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
        return Outcome::Held;
    }
    close(*file);
    return Outcome::Retry;
}

}  // namespace

bool AcquireInstanceLock(const std::string& caption) {
    if (held.file >= 0) return true;
    int dir = OpenRuntimeDirectory();
    if (dir < 0) dir = OpenFallbackDirectory();
    if (dir < 0) return false;

    const std::string name = LockFileName(caption);
    constexpr int kTries = 8;
    for (int i = 0; i < kTries; ++i) {
        int file = -1;
        const Outcome outcome = TryLockFile(dir, name, &file);
        if (outcome == Outcome::Retry) continue;
        if (outcome == Outcome::Taken) break;
        held = {file, dir, name, getpid()};
        return true;
    }
    close(dir);
    return false;
}

void ReleaseInstanceLock() {
    if (held.file < 0) return;
    // Removed while still locked, so whoever opened it meanwhile sees it gone and tries anew.
    if (held.owner == getpid()) unlinkat(held.dir, held.name.c_str(), 0);
    close(held.file);
    close(held.dir);
    held = {};
}

}  // namespace tilora
