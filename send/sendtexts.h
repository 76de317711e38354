#pragma once

// Texts the sending side shows, spelled as the program has always shown
// them (the spelling of some is part of what users know).
namespace zarnel::texts {

inline constexpr char kNoMemory[] = "Can not allocate memory !";
inline constexpr char kNoMemoryCaption[] = "FAILED";
inline constexpr char kCannotOpenFileCaption[] = "Can not open file !";
// Said under the file's name when it is a folder, a FIFO or a device.
inline constexpr char kNotARegularFile[] = "not a regular file";
inline constexpr char kCannotReadFileCaption[] = "Can not read file !";
inline constexpr char kNullFileCaption[] = "NULL FILE !";
inline constexpr char kIncorrectString[] = "Incorrect string";
inline constexpr char kInvalidDataSize[] = "Invalid data size";
inline constexpr char kSendCaption[] = "Send";
inline constexpr char kIncorrectTokenBang[] = "Incorrect token !";
inline constexpr char kTokenOverLimit[] = "Token size greater that limit !";
inline constexpr char kIncorrectToken[] = "Incorrect token";
inline constexpr char kSelectFormat[] = "Select data format to interpret text input";
inline constexpr char kInvalidFormatCaption[] = "Invalid format";
inline constexpr char kNoDataToSend[] = "No data to send !";
inline constexpr char kNoDataCaption[] = "SEND";
// The start of the status line after the port went away during a pass.
inline constexpr char kPortLostPrefix[] = "Port lost: ";
inline constexpr char kNotSelected[] = "Not selected";
inline constexpr char kFilePrefix[] = "File: ";
inline constexpr char kNotInCharacterSet[] = "Character not in the 8-bit set: ";

}  // namespace zarnel::texts
