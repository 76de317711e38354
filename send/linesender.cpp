/*
 * Turns a typed line into bytes and hands them to the port worker as a queued job. BuildLineBytes
 * feeds the line to the Send dialog's parser, with HEX text first rewritten by SendLineHexTokens.
 * Submit keeps a shared pointer to each job in jobs_, and the other methods of LineSender read job
 * states from there. Pump has to run for ended jobs to leave jobs_ and for TakeLostPass to have
 * anything to report.
 */
#include "send/linesender.h"

#include <algorithm>
#include <new>

#include "send/sendtexts.h"

namespace zarnel {

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllHex(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), IsHexDigit);
}

}  // namespace

std::string SendLineHexTokens(std::string_view text, std::int32_t unitLengthIndex) {
    const std::size_t unitDigits =
        2 * static_cast<std::size_t>(std::clamp<std::int32_t>(unitLengthIndex, 0, 3) + 1);
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // The parser's separators are kept as they are.
        const std::size_t end = std::min(text.find_first_of(" \r\n", at), text.size());
        std::string_view token = text.substr(at, end - at);
        // A bare "0x" or a token such as "0xZZ" keeps its prefix, so the parser's refusal names it
        // as typed.
        if (token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X') &&
            AllHex(token.substr(2))) {
            token.remove_prefix(2);
        }
        // With 2-byte units "41424344" becomes "4142 4344"; with 1-byte units "414" stays whole
        // and the parser refuses it as too long.
        if (token.size() > unitDigits && token.size() % unitDigits == 0 && AllHex(token)) {
            for (std::size_t unit = 0; unit < token.size(); unit += unitDigits) {
                out += (unit > 0 ? " " : "");
                out += token.substr(unit, unitDigits);
            }
        } else {
            out += token;
        }
        if (end < text.size()) {
            out += text[end];
        }
        at = end + 1;
    }
    return out;
}

bool BuildLineBytes(const SendLineRequest& request, SendBuffer& out, MessageBox& messageBox) {
    SendRequest parse{.sendFile = false,
                      .fileName = {},
                      .inputText = request.formatIndex == kHex
                                       ? SendLineHexTokens(request.text, request.unitLengthIndex)
                                       : request.text,
                      .formatIndex = request.formatIndex,
                      .unitLengthIndex = request.unitLengthIndex,
                      .reverseBytes = request.reverseBytes,
                      .nameRefusedToken = true};
    if (!BuildSendBuffer(parse, out, messageBox)) {
        return false;
    }
    if (request.formatIndex != kAscii) {
        return true;
    }
    // An empty ASCII line still gets its ending here, because the parser accepts empty text.
    for (const char c : LineEndingRow(request.ending).bytes) {
        if (!out.PackUnit(static_cast<std::uint8_t>(c), 1, false)) {
            messageBox.Show(MessageBox::Icon::Error, texts::kNoMemory, texts::kNoMemoryCaption);
            return false;
        }
    }
    return true;
}

bool LineSender::Submit(const std::uint8_t* data, std::size_t size) {
    // A job that is out does not count towards the limit.
    if (Waiting() >= kMaxWaiting) {
        return false;
    }
    std::shared_ptr<SendJob> job;
    try {
        job = SendJob::Copy(data, size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // The copy for jobs_ comes before the move, which leaves job empty; the wake comes last, so
    // the worker finds the job queued.
    jobs_.push_back(job);
    queue_.Submit(std::move(job));
    worker_.Wake();
    return true;
}

std::size_t LineSender::Waiting() const {
    return static_cast<std::size_t>(std::count_if(jobs_.begin(), jobs_.end(), [](const auto& job) {
        return job->state() == SendJob::State::Waiting;
    }));
}

bool LineSender::PassOut() const {
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [](const auto& job) { return job->state() == SendJob::State::Out; });
}

void LineSender::Cancel() {
    for (const std::shared_ptr<SendJob>& job : jobs_) {
        queue_.Cancel(job);
    }
    worker_.Wake();
}

LineSender::LostPass LineSender::TakeLostPass() {
    const LostPass lost = lost_;
    lost_ = LostPass{};
    return lost;
}

// The state is read once per job, so the worker changing it meanwhile cannot get a lost job erased
// unrecorded. The comparison relies on State listing the ended states after Out.
void LineSender::Pump() {
    std::erase_if(jobs_, [this](const std::shared_ptr<SendJob>& job) {
        const SendJob::State state = job->state();
        if (state == SendJob::State::Lost) {
            lost_ = LostPass{job->Written(), job->length()};
        }
        return state > SendJob::State::Out;
    });
}

}  // namespace zarnel
