#pragma once

#include "core/apptexts.h"

// Texts of the settings dialogs.
namespace zarnel::texts {

inline constexpr char kNotASerialDevice[] = "This is not a serial device: ";
// Said in the line under the Port list instead of the device.
inline constexpr char kStopBitsNeedFiveDataBits[] = "1.5 stop bits need 5 data bits on Linux";
inline constexpr char kCannotMapPort[] = "The port map entry could not be written: ";

}  // namespace zarnel::texts
