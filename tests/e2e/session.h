// Processes and throw-away X desktops (Xvfb + openbox) for the end-to-end tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline void Sleep(int ms) {
    std::this_thread::sleep_for(milliseconds(ms));
}

// Polls until ready() holds or the time is up; true when it held.
template <typename Predicate>
bool WaitFor(Predicate ready, int timeoutMs, int pollMs = 30) {
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    while (true) {
        if (ready()) return true;
        if (Clock::now() >= deadline) return false;
        Sleep(pollMs);
    }
}

// A private scratch folder, removed with everything in it afterwards.
struct TempDir {
    std::filesystem::path path;
    explicit TempDir(const char* tag = "e2e") {
        std::string pattern = std::string("/tmp/tilora-") + tag + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Environment changes for a child: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!changes.count(name)) env.push_back(entry);
    }
    for (const auto& [name, value] : changes) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

// A child process in a process group of its own, killed with everything it started when the
// object goes, and also when the test process itself dies (so a killed test leaves no server).
class Process {
   public:
    struct Options {
        EnvChanges env;
        std::string cwd;
        std::string output = "/dev/null";  // stdout, and stderr unless errors is given
        std::string errors;
        int extraFd = -1;         // passed on as the same number
        bool switchUser = false;  // run as uid and gid (needs root)
        uid_t uid = 0;
        gid_t gid = 0;
    };

    Process() = default;
    Process(const std::vector<std::string>& argv, const Options& options) { Start(argv, options); }
    ~Process() { Kill(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void Start(const std::vector<std::string>& argv, const Options& options) {
        Kill();
        std::vector<std::string> env = ChildEnvironment(options.env);
        std::vector<char*> args, envp;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            const int out = open(options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            if (!options.errors.empty()) {
                const int err = open(options.errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                if (err >= 0) dup2(err, 2);
            }
            const int in = open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, 0);
            if (options.extraFd >= 0) fcntl(options.extraFd, F_SETFD, 0);
            if (options.switchUser && (setgroups(0, nullptr) != 0 || setgid(options.gid) != 0 ||
                                       setuid(options.uid) != 0)) {
                _exit(125);
            }
            if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
            execvpe(args[0], args.data(), envp.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
        status_.reset();
    }

    pid_t pid() const { return pid_; }

    // The exit status (128 + signal for a killed one) once it has ended within the time.
    std::optional<int> Wait(int timeoutMs) {
        WaitFor([&] { return Reap(); }, timeoutMs, 10);
        return status_;
    }
    bool Running() { return pid_ > 0 && !Reap(); }

    void Kill() {
        if (pid_ <= 0) return;
        if (!Reap()) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

    // Ends it politely first (SIGTERM), as a desktop session would.
    void Stop() {
        if (pid_ > 0 && !Reap()) {
            kill(-pid_, SIGTERM);
            Wait(2000);
        }
        Kill();
    }

   private:
    bool Reap() {
        if (status_) return true;
        if (pid_ <= 0) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return true;
    }

    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a tool to its end (killed after the timeout) and returns its exit status, or -1.
inline int RunTool(const std::vector<std::string>& argv, const EnvChanges& env,
                   std::string* output = nullptr, int timeoutMs = 10000) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const std::string outPath = "/dev/fd/" + std::to_string(pipeFds[1]);
    Process::Options options;
    options.env = env;
    options.output = outPath;  // opened by the child before exec closes the pipe's own copy
    options.errors = "/dev/null";
    Process tool(argv, options);
    close(pipeFds[1]);
    std::string text;
    const auto deadline = Clock::now() + milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    close(pipeFds[0]);
    const std::optional<int> status = tool.Wait(std::max<int>(
        0, static_cast<int>(
               std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count())));
    if (output) *output = text;
    return status.value_or(-1);
}

// An X server of its own on a free display, with openbox managing it.
class Desktop {
   public:
    Desktop(int width, int height, int depth = 24) : width_(width), height_(height) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        Process::Options xvfbOptions;
        xvfbOptions.extraFd = ready[1];
        xvfbOptions.output = (logs_ / "xvfb.log").string();
        const std::string screen =
            std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        xvfb_.Start({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", screen,
                     "-nolisten", "tcp", "-noreset", "-ac"},
                    xvfbOptions);
        close(ready[1]);
        const std::string number = ReadDisplayNumber(ready[0]);
        close(ready[0]);
        display_ = ":";
        display_ += number;
        if (number.empty()) throw std::runtime_error("Xvfb did not start: " + XvfbLog());

        Process::Options wmOptions;
        wmOptions.env = Env();
        wmOptions.output = (logs_ / "openbox.log").string();
        // Openbox announces itself before it has settled: a window mapped in that moment can
        // be left unmanaged for good. Its start-up command runs once it is really ready.
        const std::string readyFile = (logs_ / "openbox-ready").string();
        openbox_.Start({"openbox", "--sm-disable", "--startup", "touch " + readyFile}, wmOptions);
        if (!WaitFor([&] { return WindowManagerReady() && std::filesystem::exists(readyFile); },
                     10000, 20)) {
            throw std::runtime_error("openbox did not come up");
        }
    }
    ~Desktop() {
        openbox_.Stop();
        xvfb_.Stop();
    }

    const std::string& display() const { return display_; }
    int width() const { return width_; }
    int height() const { return height_; }
    EnvChanges Env() const { return {{"DISPLAY", display_}}; }

    // xdotool on this desktop; true when it succeeded.
    bool Xdo(std::vector<std::string> args, std::string* output = nullptr, int timeoutMs = 5000) {
        args.insert(args.begin(), "xdotool");
        return RunTool(args, Env(), output, timeoutMs) == 0;
    }
    // Keys with modifiers: whatever happens, no modifier stays held afterwards.
    bool Key(const std::string& combo) {
        const bool ok = Xdo({"key", "--clearmodifiers", combo});
        Xdo({"keyup", "Alt_L", "Alt_R", "Control_L", "Control_R", "Shift_L", "Shift_R", "Super_L"});
        return ok;
    }
    bool MoveTo(int x, int y) { return Xdo({"mousemove", std::to_string(x), std::to_string(y)}); }

    std::vector<unsigned long> WindowsOfProcess(pid_t pid) {
        std::string out;
        Xdo({"search", "--pid", std::to_string(pid)}, &out);
        std::vector<unsigned long> ids;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
                ids.push_back(std::stoul(line));
            }
        }
        return ids;
    }

    std::string LogsOfServer() { return XvfbLog() + ReadWholeFile(logs_ / "openbox.log"); }

   private:
    static std::string ReadDisplayNumber(int fd) {
        std::string number;
        const auto deadline = Clock::now() + milliseconds(10000);
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') break;
            number += c;
        }
        return number;
    }
    bool WindowManagerReady() {
        std::string out;
        RunTool({"xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK"}, Env(), &out, 2000);
        return out.find("window id") != std::string::npos;
    }
    std::string XvfbLog() { return ReadWholeFile(logs_ / "xvfb.log"); }

    TempDir logs_{"desktop"};
    int width_, height_;
    std::string display_;
    Process xvfb_, openbox_;
};

}  // namespace e2e
