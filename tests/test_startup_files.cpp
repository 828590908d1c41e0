// The files start-up touches: the per-user instance lock and the optional "Log.txt".
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "internal.h"

namespace {

// A private scratch folder, removed with everything in it afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. The name
        // is copied into path before the array goes out of scope.
        char pattern[] = "/tmp/tilora-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A folder that cannot be opened gives an empty set, just like an empty one. HasFallbackLock
// relies on this to answer false while the fallback folder does not exist.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // readdir also reports the folder itself and its parent; left in, they would make
            // every emptiness check fail.
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(d);
    }
    return names;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sets or unsets an environment variable for one test and puts it back afterwards.
struct ScopedEnv {
    std::string name;
    // Empty optional means the variable was not set, which differs from being set to an empty
    // string; the destructor restores either state.
    std::optional<std::string> saved;
    ScopedEnv(const char* n, const char* value) : name(n) {
        // The old value is copied before setenv or unsetenv runs, since either may invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv(n)) saved = old;
        if (value) {
            setenv(n, value, 1);
        } else {
            unsetenv(n);
        }
    }
    ~ScopedEnv() {
        if (saved) {
            setenv(name.c_str(), saved->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
};

// What another copy of the program would get: runs body in a child process, which first
// lets go of the lock descriptor it inherited, and returns its exit status.
int InOtherProcess(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        tilora::ReleaseInstanceLock();
        // _exit skips exit handlers and does not flush stdio buffers copied from the parent, so
        // pending test output is not printed twice. Only the low eight bits of the body's result
        // reach the parent.
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which matches neither the 0 nor the 1 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Turns the outcome into an exit status for InOtherProcess: 1 means the lock was obtained, 0 that
// it was refused, the reverse of the shell's convention.
int TryLock(const char* caption) {
    return tilora::AcquireInstanceLock(caption) ? 1 : 0;
}

std::string FallbackDirectory() {
    return "/tmp/tilora-" + std::to_string(getuid());
}

// Looks for the caption inside the names instead of expecting an empty folder, because other test
// processes may hold locks there at the same time.
bool HasFallbackLock(const std::string& caption) {
    for (const std::string& name : Entries(FallbackDirectory())) {
        if (name.find(caption) != std::string::npos) return true;
    }
    return false;
}

class InstanceLock : public ::testing::Test {
   protected:
    // Must stay declared before env, whose initializer reads its path. Destruction runs in
    // reverse, so the variable is restored before the folder is removed, and TearDown has released
    // the lock before either happens.
    TempDir runtime;
    ScopedEnv env{"XDG_RUNTIME_DIR", runtime.path.c_str()};
    // A directory open to others would be passed over for the fallback in /tmp, and the tests that
    // list this folder would then look in the wrong place.
    void SetUp() override { ASSERT_EQ(chmod(runtime.path.c_str(), 0700), 0); }
    void TearDown() override { tilora::ReleaseInstanceLock(); }
};

TEST_F(InstanceLock, SecondCopyIsRefusedUntilTheFirstLetsGo) {
    ASSERT_TRUE(tilora::AcquireInstanceLock("Tilora"));
    EXPECT_TRUE(tilora::AcquireInstanceLock("Tilora")) << "the holder asking again keeps it";
    EXPECT_EQ(InOtherProcess([] { return TryLock("Tilora"); }), 0);
    EXPECT_EQ(InOtherProcess([] { return TryLock("Another game"); }), 1);
    tilora::ReleaseInstanceLock();
    EXPECT_EQ(InOtherProcess([] { return TryLock("Tilora"); }), 1);
}

TEST_F(InstanceLock, LockFileIsPrivateAndGoesWithTheLock) {
    ASSERT_TRUE(tilora::AcquireInstanceLock("Tilora"));
    const std::set<std::string> names = Entries(runtime.path);
    ASSERT_EQ(names.size(), 1u);
    struct stat info;
    // lstat describes the entry itself, so a symbolic link here would fail the regular-file check
    // below instead of being followed.
    ASSERT_EQ(lstat((runtime / *names.begin()).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The body does nothing on purpose: what counts is the release InOtherProcess performs in the
    // child before calling it.
    EXPECT_EQ(InOtherProcess([] { return 0; }), 0);
    EXPECT_EQ(Entries(runtime.path), names) << "a forked child letting go removed it";
    tilora::ReleaseInstanceLock();
    EXPECT_TRUE(Entries(runtime.path).empty());
}

// Every caption becomes one plain file right inside the directory, and different captions
// never share a file.
TEST_F(InstanceLock, CaptionsBecomeSafeDistinctFileNames) {
    const std::string longA(255, 'x');
    std::string longB = longA;
    longB.back() = 'y';
    // Some entries are paired to collide under a careless mapping. "a%2Eb" is what "a.b" becomes
    // if dots are percent-escaped but percent signs are not, and the two long captions differ only
    // in their last character, so cutting them short would merge them.
    const std::string captions[] = {
        "Tilora", "../../escaped", "/etc/passwd",      "..",      ".",   "",   "a/b",
        "a.b",    "a%2Eb",         "\x8b\x4e\x93\xae", "a b\n\t", longA, longB};
    std::set<std::string> seen;
    for (const std::string& caption : captions) {
        const std::set<std::string> before = Entries(runtime.path);
        ASSERT_TRUE(tilora::AcquireInstanceLock(caption)) << caption;
        // The file is found by comparing listings from before and after locking, so the test does
        // not depend on how names are built.
        std::set<std::string> added;
        for (const std::string& name : Entries(runtime.path)) {
            if (!before.count(name)) added.insert(name);
        }
        tilora::ReleaseInstanceLock();
        ASSERT_EQ(added.size(), 1u) << "caption " << caption;
        const std::string name = *added.begin();
        EXPECT_NE(name[0], '.') << caption;
        EXPECT_EQ(name.find('/'), std::string::npos);
        // 255 bytes is the usual Linux limit for one file name, and the long captions already fill
        // it before anything is added or escaped.
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(seen.insert(name).second) << caption;
    }
    EXPECT_FALSE(Entries("/tmp").count("escaped"));
}

TEST_F(InstanceLock, LinkPlantedAtTheLockFileIsNotFollowed) {
    ASSERT_TRUE(tilora::AcquireInstanceLock("Tilora"));
    // Taking the lock once reveals its file name; releasing it removes the file, which frees that
    // path for the link.
    const std::string name = *Entries(runtime.path).begin();
    tilora::ReleaseInstanceLock();
    TempDir elsewhere;
    // The target does not exist, so an open that followed the link and created files would leave
    // one here for the lstat below to find.
    const std::string target = elsewhere / "victim";
    ASSERT_EQ(symlink(target.c_str(), (runtime / name).c_str()), 0);

    EXPECT_FALSE(tilora::AcquireInstanceLock("Tilora"));
    struct stat info;
    EXPECT_NE(lstat(target.c_str(), &info), 0) << "the link's target was created";
}

// A runtime directory that is missing, relative or open to others is passed over for the
// private fallback in /tmp, and the lock still keeps a second copy out. One test, since the
// fallback folder is shared by every test process.
TEST(InstanceLockFallback, UnfitRuntimeDirectoryFallsBackToPrivateTmp) {
    TempDir shared;
    ASSERT_EQ(chmod(shared.path.c_str(), 0777), 0);
    const std::string missing = shared / "missing";
    const char* values[] = {nullptr, "", "relative/dir", missing.c_str(), shared.path.c_str()};
    for (const char* value : values) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        // The process id keeps test processes running side by side from competing for the same
        // lock in the shared folder.
        const std::string caption = "fallback-test-" + std::to_string(getpid());
        ASSERT_TRUE(tilora::AcquireInstanceLock(caption)) << (value ? value : "(unset)");
        EXPECT_EQ(InOtherProcess([&] { return TryLock(caption.c_str()); }), 0);
        EXPECT_TRUE(HasFallbackLock(caption));
        tilora::ReleaseInstanceLock();

        struct stat info;
        ASSERT_EQ(lstat(FallbackDirectory().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, getuid());
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        // Holds for each value: nothing was written into the directory open to others, and the
        // missing one was not created inside it.
        EXPECT_TRUE(Entries(shared.path).empty());
        EXPECT_FALSE(HasFallbackLock(caption));
    }

    // Our own fallback, opened up meanwhile, is closed again rather than refused.
    ScopedEnv env("XDG_RUNTIME_DIR", nullptr);
    // The folder outlives its locks, as the lstat at the end of each pass showed, so its mode can
    // be changed here. Taking the next lock has to bring 0755 back to 0700.
    ASSERT_EQ(chmod(FallbackDirectory().c_str(), 0755), 0);
    EXPECT_TRUE(tilora::AcquireInstanceLock("fallback-reopened"));
    tilora::ReleaseInstanceLock();
    struct stat info;
    ASSERT_EQ(stat(FallbackDirectory().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(HasFallbackLock("fallback-reopened"));
}

// Runs in a fresh folder made current for the test.
class LogFile : public ::testing::Test {
   protected:
    TempDir folder;
    char previous[4096] = "";
    void SetUp() override {
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir(folder.path.c_str()), 0);
    }
    // Steps out of the scratch folder before TempDir's destructor deletes it, so the next test
    // does not start in a removed directory.
    void TearDown() override { ASSERT_EQ(chdir(previous), 0); }
};

TEST_F(LogFile, OnWritesANewLogOverAnOldOne) {
    // The old log is far longer than the 200 bytes allowed below, so overwriting only its
    // beginning would pass the header check but fail the size check.
    WriteFile("Log.txt", std::string(10000, 'o'));
    tilora::StartLogFile(true);
    const std::string text = ReadFile("Log.txt");
    EXPECT_EQ(text.rfind("Tilora log\n", 0), 0u) << text;
    EXPECT_LT(text.size(), 200u) << "the old log was not emptied";
}

TEST_F(LogFile, OffCreatesNothing) {
    tilora::StartLogFile(false);
    EXPECT_TRUE(Entries(folder.path).empty());
}

TEST_F(LogFile, OffLeavesAnExistingLogUntouched) {
    WriteFile("Log.txt", "from an earlier run\n");
    // Access and modification times are set far in the past, so even a write of identical bytes
    // would show as a changed time.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, "Log.txt", past, 0), 0);
    ASSERT_EQ(chmod("Log.txt", 0444), 0);
    tilora::StartLogFile(false);
    struct stat info;
    ASSERT_EQ(stat("Log.txt", &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    EXPECT_EQ(ReadFile("Log.txt"), "from an earlier run\n");
}

TEST_F(LogFile, OnDoesNotWriteThroughALink) {
    TempDir elsewhere;
    const std::string target = elsewhere / "victim";
    // The target starts with content, so emptying it through the link would be noticed as well as
    // writing to it.
    WriteFile(target, "keep me");
    ASSERT_EQ(symlink(target.c_str(), "Log.txt"), 0);
    tilora::StartLogFile(true);
    EXPECT_EQ(ReadFile(target), "keep me");
}

}  // namespace
