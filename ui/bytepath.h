#pragma once

#include <cstdint>
#include <memory>

#include "core/receivehistory.h"
#include "core/workercontrol.h"
#include "core/zarnelapp.h"
#include "display/livelines.h"
#include "serial/portdriver.h"
#include "serial/portlink.h"

namespace zarnel {

// The byte path's owner: the port worker, and the consumers that live as
// long as the program (the receive history and the view's lines), which it
// joins to the bus of blocks (CZarnelApp::blocks) before the worker starts
// and takes off after it has ended. A capture joins and leaves the same
// bus by itself while it runs; the senders put jobs in the application's
// send queue, which the worker serves.
//
// The view starts and stops the worker through it (as WorkerControl), so
// the worker lives exactly as long as the view; everything here is called
// on the window thread.
class BytePath final : public WorkerControl {
  public:
    // app and driver must outlive the path.
    explicit BytePath(CZarnelApp& app, PortDriver& driver = PortDriver::System());
    ~BytePath() override;

    // Makes the receive history with its bound; before the worker starts.
    void MakeHistory(std::uint64_t bound);

    void Start() override;
    void Stop() override;
    void Wake() override { link_.Wake(); }

    [[nodiscard]] PortLink& link() { return link_; }
    [[nodiscard]] LiveLines& lines() { return lines_; }
    [[nodiscard]] ReceiveHistory* history() const { return history_.get(); }

  private:
    CZarnelApp& app_;
    PortLink link_;
    LiveLines lines_;
    std::unique_ptr<ReceiveHistory> history_;
    bool joined_ = false;
};

}  // namespace zarnel
