/*
 * Runs "sleep" as a child with the device as descriptor 0, and checks through /proc that it has
 * got that far. The constructor spawns it, Ready polls for it, and the destructor kills and reaps
 * it.
 */
#include "support/holdingprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace zarnel::testing {

HoldingProcess::HoldingProcess(const std::string& devicePath) : devicePath_(devicePath) {
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, devicePath.c_str(),
                                       O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
    char name[] = "sleep";
    char seconds[] = "60";
    char* argv[] = {name, seconds, nullptr};
    if (::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ) != 0) {
        // Zero marks a failed start and keeps the destructor from calling kill, where pid 0 would
        // mean the test's own process group.
        pid_ = 0;
    }
    ::posix_spawn_file_actions_destroy(&actions);
}

HoldingProcess::~HoldingProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool HoldingProcess::Ready() const {
    if (pid_ <= 0) {
        return false;
    }
    struct stat device {};
    if (::stat(devicePath_.c_str(), &device) != 0) {
        return false;
    }
    const std::string proc = "/proc/" + std::to_string(pid_);
    // 500 looks, 10 ms apart, give the child about five seconds.
    for (int i = 0; i < 500; ++i) {
        std::string name;
        std::getline(std::ifstream(proc + "/comm"), name);
        // The device numbers are compared, not the paths, so a devicePath that is a symbolic link
        // matches too.
        struct stat held {};
        if (name == "sleep" && ::stat((proc + "/fd/0").c_str(), &held) == 0 &&
            held.st_rdev == device.st_rdev) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace zarnel::testing
