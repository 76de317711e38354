#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bytecounter.h"
#include "core/bytetap.h"
#include "display/capturefile.h"
#include "log/logoptions.h"

namespace zarnel::logtool {

// The outputs of a run: a raw capture, a log capture and the lines on
// standard output, as the options ask. Each is a CaptureFile, so the
// worker only copies a block into its queue and a writer thread of its
// own does the formatting and the writing: a slow disk or a full pipe
// holds that writer, never the worker, and a queue beyond its bound ends
// that output with a message.
//
// The worker reaches them through this one tap. Open and the stop belong
// to the thread that runs the program; Record and RecordBreak to the
// worker, which must be stopped before the outputs go.
class Outputs final : public ByteTap {
  public:
    static constexpr char kStdoutName[] = "standard output";

    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    // Opens every output; on the first that can not be opened, false with
    // its reason (the ones already open are stopped). bytesRead is the
    // port's count, which must outlive the outputs.
    bool Open(const LogOptions& options, const ByteCounter& bytesRead, std::string& error);

    // Worker thread.
    void Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                std::int64_t timeUs) override;
    // Worker thread: the port was lost or reopened; the lines break there.
    void RecordBreak();
    // Worker thread, through the bus: the port opened at openedUs, which
    // the lines' times since the open count from.
    void PortReopened(std::int64_t openedUs) override;

    // The first output that ended by itself and why; empty while all run.
    struct Failure {
        std::string text;
        bool onStdout = false;
    };
    [[nodiscard]] Failure FirstFailure() const;

    // Lets every writer finish what is queued, without waiting.
    void RequestStop();
    // Whether every writer is done.
    [[nodiscard]] bool Finished() const;
    // Whether every writer is done but standard output's once that output
    // has failed: nothing more is owed to it, and its writer may be held
    // for good by a reader that takes nothing.
    [[nodiscard]] bool Settled() const;
    // The names of the outputs still owed their bytes, as
    // "standard output, x.log".
    [[nodiscard]] std::string Unfinished() const;
    // Waits for every writer to end.
    void Stop();
    // The received bytes handed to the outputs; read once the worker has
    // been stopped.
    [[nodiscard]] std::uint64_t ReceivedBytes() const { return received_; }
    // After Stop: each file's count report against the port's count (see
    // CaptureFile::CountReport), the empty ones left out.
    [[nodiscard]] std::vector<std::string> CountReports(std::uint64_t counterNow) const;

  private:
    // Whether the end need not wait for output.
    [[nodiscard]] bool Settled(const CaptureFile& output) const;

    // Fixed once Open has returned; the worker reads it only after that.
    std::vector<std::unique_ptr<CaptureFile>> outputs_;
    const CaptureFile* stdout_ = nullptr;
    // Worker thread while it runs.
    std::uint64_t received_ = 0;
};

}  // namespace zarnel::logtool
