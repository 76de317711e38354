/*
 * Gathers the captures of one run in a list and hands each block, line break and reopen to every
 * one in turn. Open must succeed before the worker starts, since Record walks the list without a
 * lock. The end goes in steps: RequestStop, then polling Finished or Settled, then Stop, and
 * CountReports last. A plain pointer into the list tells standard output from the files, because
 * its failure ends the waiting differently.
 */
#include "log/outputs.h"

#include <unistd.h>

#include <utility>

namespace zarnel::logtool {

bool Outputs::Open(const LogOptions& options, const ByteCounter& bytesRead, std::string& error) {
    CaptureFile::Options base;
    base.display = options.settings;
    base.framing = options.framing;
    // A log file's lines always carry their time, as Start Capture's do;
    // standard output shows them as the view does.
    const auto start = [&](CaptureKind kind, const std::string& path) {
        CaptureFile::Options capture = base;
        capture.kind = kind;
        if (auto output = CaptureFile::Start(path, capture, bytesRead, error)) {
            outputs_.push_back(std::move(output));
            return true;
        }
        return false;
    };
    // An empty path counts as opened. The && ends at the first failure, so a raw capture that
    // fails leaves the log unstarted and error holds that first reason.
    bool opened = (options.rawPath.empty() || start(CaptureKind::Raw, options.rawPath)) &&
                  (options.logPath.empty() || start(CaptureKind::Log, options.logPath));
    if (opened && options.toStdout) {
        CaptureFile::Options lines = base;
        lines.kind = CaptureKind::Log;
        lines.stampAlways = false;
        lines.framing.keepEscapes = KeepsEscapes(options.colour, isatty(STDOUT_FILENO) == 1);
        if (auto output = CaptureFile::StartOnDescriptor(STDOUT_FILENO, kStdoutName, lines,
                                                         bytesRead, error)) {
            // Taken before the move, which leaves output null.
            stdout_ = output.get();
            outputs_.push_back(std::move(output));
        } else {
            opened = false;
        }
    }
    if (!opened) {
        // The writers are stopped before their captures are destroyed, and stdout_ is cleared so
        // that it can't point at a freed one.
        Stop();
        outputs_.clear();
        stdout_ = nullptr;
    }
    return opened;
}

void Outputs::Record(ByteDirection direction, const std::uint8_t* data, std::size_t length,
                     std::int64_t timeUs) {
    // Counted once a block, not once an output: 100 bytes received with three outputs add 100.
    // Sent bytes are left out.
    if (direction == ByteDirection::Received) {
        received_ += length;
    }
    for (const auto& output : outputs_) {
        output->Record(direction, data, length, timeUs);
    }
}

void Outputs::RecordBreak() {
    for (const auto& output : outputs_) {
        output->RecordBreak();
    }
}

void Outputs::PortReopened(std::int64_t openedUs) {
    for (const auto& output : outputs_) {
        output->RecordReopen(openedUs);
    }
}

Outputs::Failure Outputs::FirstFailure() const {
    // Goes by the order of opening (raw, log, standard output), not by the time of failing.
    for (const auto& output : outputs_) {
        if (std::string text = output->Failure(); !text.empty()) {
            return {std::move(text), output.get() == stdout_};
        }
    }
    return {};
}

void Outputs::RequestStop() {
    for (const auto& output : outputs_) {
        output->RequestStop();
    }
}

bool Outputs::Finished() const {
    for (const auto& output : outputs_) {
        if (!output->Finished()) {
            return false;
        }
    }
    return true;
}

bool Outputs::Settled(const CaptureFile& output) const {
    // A failed file is still waited for until its writer is done; only standard output is let go
    // on failure alone.
    return output.Finished() || (&output == stdout_ && !output.Failure().empty());
}

bool Outputs::Settled() const {
    for (const auto& output : outputs_) {
        if (!Settled(*output)) {
            return false;
        }
    }
    return true;
}

std::string Outputs::Unfinished() const {
    std::string names;
    for (const auto& output : outputs_) {
        if (!Settled(*output)) {
            // The separator comes before each name but the first, so one name stands without a
            // comma.
            names += (names.empty() ? "" : ", ") + output->path();
        }
    }
    return names;
}

void Outputs::Stop() {
    for (const auto& output : outputs_) {
        output->Stop();
    }
}

std::vector<std::string> Outputs::CountReports(std::uint64_t counterNow) const {
    std::vector<std::string> reports;
    for (const auto& output : outputs_) {
        if (std::string report = output->CountReport(counterNow); !report.empty()) {
            reports.push_back(std::move(report));
        }
    }
    return reports;
}

}  // namespace zarnel::logtool
