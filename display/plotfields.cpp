#include "display/plotfields.h"

#include <charconv>
#include <cmath>

namespace zarnel {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v';
}
bool IsMark(char c) {
    return c == ',' || c == ';';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The fields of a line, in order, as views into it.
void SplitFields(std::string_view line, std::vector<std::string_view>& fields) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && IsBlank(line[i])) {
        ++i;
    }
    if (i == n) {
        return;
    }
    while (true) {
        const std::size_t start = i;
        while (i < n && !IsBlank(line[i]) && !IsMark(line[i])) {
            ++i;
        }
        fields.push_back(line.substr(start, i - start));
        // One separator: blanks, at most one mark, blanks.
        while (i < n && IsBlank(line[i])) {
            ++i;
        }
        if (i < n && IsMark(line[i])) {
            ++i;
            while (i < n && IsBlank(line[i])) {
                ++i;
            }
        } else if (i == n) {
            return;
        }
        if (i == n) {
            // A mark at the end leaves an empty last field; nothing to plot.
            return;
        }
    }
}

}  // namespace

bool ParsePlotNumber(std::string_view text, double& value) {
    text = Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return false;
        }
    }
    if (text.empty()) {
        return false;
    }
    // from_chars reads the C locale's form only, whatever the process's
    // locale is: no thousands marks, no decimal comma.
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::size_t ParsePlotFields(std::string_view line, std::vector<PlotField>& out) {
    thread_local std::vector<std::string_view> fields;
    fields.clear();
    SplitFields(line, fields);
    std::size_t added = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string_view field = fields[i];
        double value = 0;
        const std::size_t pair = field.find_first_of("=:");
        if (pair == std::string_view::npos) {
            if (ParsePlotNumber(field, value)) {
                out.push_back({std::to_string(i + 1), value});
                ++added;
            }
            continue;
        }
        const std::string_view name = field.substr(0, pair);
        std::string_view text = field.substr(pair + 1);
        if (text.empty() && i + 1 < fields.size() && !name.empty()) {
            // "name: 12": the value is the next field.
            text = fields[++i];
        }
        if (!name.empty() && ParsePlotNumber(text, value)) {
            out.push_back({std::string(name), value});
            ++added;
        }
    }
    return added;
}

}  // namespace zarnel
