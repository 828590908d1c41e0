// Picture files: a file read whole and offered to the readers in the platform's order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "internal.h"

namespace tilora {

namespace {

// Far beyond any picture the game can use; a bigger file is refused unread.
constexpr off_t kMaxPictureFileBytes = off_t{256} << 20;

using Reader = ReadOutcome (*)(const uint8_t*, size_t, Picture*);
constexpr Reader kReaders[] = {ReadBmp, ReadJpeg, ReadPng, ReadTga, ReadDds};

class FileDescriptor {
   public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

   private:
    int fd_;
};

// Reads until the end of the file or past the size it had when opened, so a file that
// grows meanwhile cannot push the read beyond the cap.
bool ReadAll(int fd, off_t expected, std::vector<uint8_t>* bytes) {
    try {
        bytes->resize(static_cast<size_t>(expected) + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t filled = 0;
    while (filled < bytes->size()) {
        const ssize_t got = read(fd, bytes->data() + filled, bytes->size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    if (filled > static_cast<size_t>(expected)) return false;
    bytes->resize(filled);
    return true;
}

// Only plain files: a pipe or device could block or never end. Non-blocking open so a FIFO
// cannot hold the load before it is looked at.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    const FileDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0) return false;
    struct stat status {};
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    if (status.st_size > kMaxPictureFileBytes) return false;
    return ReadAll(file.get(), status.st_size, bytes);
}

}  // namespace

ReadOutcome ReadPicture(const uint8_t* data, size_t size, Picture* out) {
    for (Reader reader : kReaders) {
        const ReadOutcome outcome = reader(data, size, out);
        if (outcome.accepted) return outcome;
    }
    return {false, "no reader accepts this content"};
}

bool ReadPictureFile(const std::string& path, Picture* out) {
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, &bytes)) return false;
    return ReadPicture(bytes.data(), bytes.size(), out).accepted;
}

}  // namespace tilora
