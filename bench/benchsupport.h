#pragma once

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "core/messagebox.h"

namespace zarnel::bench {

// A configuration folder of the benchmark's own, so no port map it writes
// can reach the user's.
class ConfigHome {
  public:
    ConfigHome() {
        char pattern[] = "/tmp/zarnel-bench-XXXXXX";
        root_ = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        std::filesystem::create_directories(root_ + "/zarnel/ports");
    }
    ~ConfigHome() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::string& root() const { return root_; }
    std::string PortEntry(const std::string& name) const { return root_ + "/zarnel/ports/" + name; }

  private:
    std::string root_;
};

// Shows nothing and answers No.
class SilentMessageBox final : public MessageBox {
  public:
    void Show(Icon, std::string_view, std::string_view) override {}
    bool Ask(std::string_view, std::string_view) override { return false; }
};

// Starts the simulated device on COM1 with the arguments given after the
// program name; returns its pid once the port is mapped, or -1.
template <typename... Args>
pid_t StartSimulator(const Args*... args) {
    int out[2];
    if (::pipe(out) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(ZARNEL_SIM_PATH, "zarnel-sim", "--port", "COM1", args..., "--quiet",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(out[0]);
    return c == '\n' ? pid : -1;
}

inline void StopSimulator(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// The resident memory of this process, in KiB.
inline long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// CPU seconds (user and system) of the threads named name in the process
// whose task folder is tasks ("/proc/self/task", "/proc/<pid>/task"); 0
// when there is none.
inline double ThreadsCpuSeconds(const std::string& tasks, const std::string& name) {
    double seconds = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        std::getline(comm, taskName);
        if (taskName != name) {
            continue;
        }
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // After the parenthesised name: state is field 3, utime 14, stime 15.
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) {
                ticks += std::atol(field.c_str());
            }
        }
        seconds += static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    return seconds;
}

// The CPU time the whole process has used so far, in seconds.
inline double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Makes the program's start directory (where its settings files go) below
// home and enters it; gives its path.
inline std::string EnterStartDirectory(const ConfigHome& home) {
    const std::string start = home.root() + "/start";
    std::filesystem::create_directories(start);
    std::filesystem::current_path(start);
    return start;
}

}  // namespace zarnel::bench
