#pragma once

#include "core/apptexts.h"

// Texts of the settings dialogs.
namespace zarnel::texts {

inline constexpr char kNotASerialDevice[] = "This is not a serial device: ";
inline constexpr char kCannotMapPort[] = "The port map entry could not be written: ";

}  // namespace zarnel::texts
