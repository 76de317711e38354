#pragma once

// Texts of the receive history's commands.
namespace zarnel::texts {

inline constexpr char kOpenCaptureCaption[] = "Open Capture";
// Followed by the system's text on the next line.
inline constexpr char kCaptureNotRead[] = "The capture file can not be read !";
// Followed by the file's name on the next line.
inline constexpr char kCaptureNotRegular[] =
    "Only a regular file can be opened as a capture; this is a device, a FIFO or a folder:";

// Followed by the file's name (and where in it) on the next line.
inline constexpr char kLogNotHex[] =
    "Only a log written in HEX can be opened as a capture; this log is in another format "
    "(DEC, BINARY, TEXT, FLOAT) or damaged:";

}  // namespace zarnel::texts
