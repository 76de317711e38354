#pragma once

#include <QString>

namespace zarnel {

// The first character of text that Latin-1 has no byte for (a surrogate
// pair whole), or an empty string. Text typed for sending is refused with
// it while the view shows bytes as Latin-1.
inline QString FirstOutsideLatin1(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].unicode() > 0xFF) {
            const bool pair =
                text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            return text.mid(i, pair ? 2 : 1);
        }
    }
    return {};
}

}  // namespace zarnel
