#include "send/linesender.h"

#include "send/sendtexts.h"

namespace zarnel {

bool BuildLineBytes(const SendLineRequest& request, SendBuffer& out, MessageBox& messageBox) {
    SendRequest parse{false,
                      {},
                      request.text,
                      request.formatIndex,
                      request.unitLengthIndex,
                      request.reverseBytes};
    if (!BuildSendBuffer(parse, out, messageBox)) {
        return false;
    }
    if (request.formatIndex != kAscii) {
        return true;
    }
    for (const char c : LineEndingRow(request.ending).bytes) {
        if (!out.PackUnit(static_cast<std::uint8_t>(c), 1, false)) {
            messageBox.Show(MessageBox::Icon::Error, texts::kNoMemory, texts::kNoMemoryCaption);
            return false;
        }
    }
    return true;
}

bool LineSender::Submit(const std::uint8_t* data, std::size_t size) {
    if (waiting_.size() >= kMaxWaiting) {
        return false;
    }
    waiting_.emplace_back(data, data + size);
    return true;
}

bool LineSender::PassOut() const {
    return lent_ && slot_.Holds(block_.data());
}

void LineSender::Cancel() {
    waiting_.clear();
    if (PassOut()) {
        slot_.CutOff();
        worker_.Wake();
    }
}

LineSender::LostPass LineSender::TakeLostPass() {
    const LostPass lost = lost_;
    lost_ = LostPass{};
    return lost;
}

void LineSender::Pump(bool mayLend) {
    if (lent_ && !slot_.Holds(block_.data())) {
        lent_ = false;
        // Unless the dialog has lent the slot since (its start forgets the
        // count), a pass the port loss ended left its count in the slot.
        if (!slot_.IsLent()) {
            if (const std::int32_t written = slot_.TakeLostCount(); written >= 0) {
                lost_ = LostPass{written, block_.length()};
            }
        }
    }
    if (waiting_.empty() || !mayLend || slot_.IsLent()) {
        return;
    }
    const std::vector<std::uint8_t>& next = waiting_.front();
    if (!block_.Assign(next.data(), next.size())) {
        return;  // memory is short: the line waits for the next try
    }
    waiting_.pop_front();
    slot_.Prepare(block_.length());
    slot_.Lend(block_.data());
    lent_ = true;
    worker_.Wake();
}

}  // namespace zarnel
