#include "ui/bytepath.h"

namespace zarnel {

BytePath::BytePath(CZarnelApp& app, PortDriver& driver)
    : app_(app), link_(app, driver), lines_(app) {}

BytePath::~BytePath() {
    Stop();
}

void BytePath::MakeHistory(std::uint64_t bound) {
    history_ = std::make_unique<ReceiveHistory>(bound);
}

void BytePath::Start() {
    // The history first, so that Show Again finds in it every block the
    // lines were given.
    if (!joined_) {
        if (history_ != nullptr) {
            app_.blocks.Join(*history_);
        }
        app_.blocks.Join(lines_.member());
        joined_ = true;
    }
    link_.Start();
}

void BytePath::Stop() {
    link_.Stop();
    if (joined_) {
        app_.blocks.Leave(lines_.member());
        if (history_ != nullptr) {
            app_.blocks.Leave(*history_);
        }
        joined_ = false;
    }
}

}  // namespace zarnel
