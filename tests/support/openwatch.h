#pragma once

#include <string>

namespace zarnel::testing {

// Tells whether anything opened a file since the watch began (inotify's
// IN_OPEN, which the kernel queues within the open call itself, so no wait
// is needed once the code under test has returned). Looking at a file
// with stat is no open. A watch on a symbolic link watches where it leads.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& path);
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;
    ~OpenWatch();

    [[nodiscard]] bool Opened();

  private:
    int inotify_ = -1;
};

}  // namespace zarnel::testing
