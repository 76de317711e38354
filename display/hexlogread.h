#pragma once

#include <cstdint>
#include <string>

#include "core/historyfile.h"
#include "core/jobcontrol.h"
#include "core/receivehistory.h"
#include "core/safeopen.h"

namespace zarnel {

// Reads a log capture written in HEX back into the received bytes it shows,
// so that Open Capture of a log gives the history the device's bytes, not
// the log's text.
//
// A line is read as CaptureLog writes it: an optional time
// ("HH:MM:SS.mmm "), then units of a blank and 2, 4, 6 or 8 upper-case hex
// digits, all of one width, then for 1-byte units optionally the character
// column (blanks, then one character per unit that matches the unit's
// byte, in Latin-1 or UTF-8). Lines of sent data (">> ") are skipped: the
// history holds what was received. Units of more than one byte are read
// in the byte order reverse gives (the display setting of now), the first
// received byte being the most significant without it.
//
// Any other line refuses the whole file: a log in DEC, BINARY, TEXT or
// FLOAT shows values that do not give the bytes back. So does a file of
// 8-digit units of only 0 and 1, which is a BINARY log of 1-byte units far
// more likely than HEX. A DEC log whose every value has two digits reads
// as HEX; nothing in such a file tells them apart.
//
// Each line's bytes keep the line's time: its time of day on the date that
// puts it at or before the file's last change; a line without a time takes
// the time of the line before it, or timeUs.
//
// The whole file is read, in pieces, and the history keeps what its bound
// holds of the end. fileBytes and keptBytes count the bytes the log
// holds, not its characters. A last line without its line end (a capture
// still writing) is read when it is whole and dropped when not. name
// stands for the file in the message.
[[nodiscard]] HistoryFileLoad ReadHexLog(const ReadableFile& file, const std::string& name,
                                         ReceiveHistory& into, std::int64_t timeUs, bool reverse,
                                         JobControl* control = nullptr);

}  // namespace zarnel
