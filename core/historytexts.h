#pragma once

// Texts of the receive history's commands.
namespace zarnel::texts {

inline constexpr char kOpenCaptureCaption[] = "Open Capture";
// Followed by the system's text on the next line.
inline constexpr char kCaptureNotRead[] = "The capture file can not be read !";
// Followed by the file's name on the next line.
inline constexpr char kCaptureNotRegular[] =
    "Only a regular file can be opened as a capture; this is a device, a FIFO or a folder:";
// Clear History asks first: what goes cannot be shown again.
inline constexpr char kClearHistoryCaption[] = "Clear History";
inline constexpr char kClearHistoryQuestion[] =
    "Clear the receive history? The kept bytes cannot be shown again.";

// Followed by the file's name (and where in it) on the next line.
inline constexpr char kLogNotHex[] =
    "Only a log written in HEX can be opened as a capture; this log is in another format "
    "(DEC, BINARY, TEXT, FLOAT) or damaged:";

}  // namespace zarnel::texts
