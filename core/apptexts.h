#pragma once

// Texts the application core shows to the user, spelled as the program has
// always shown them.
namespace zarnel::texts {

inline constexpr char kAppTitle[] = "Zarnel";
// The prompt of an integer box that does not hold an integer.
inline constexpr char kPleaseEnterInteger[] = "Please enter an integer.";
inline constexpr char kConfigFileName[] = "Zarnel.cfg";
inline constexpr char kConfigNotFound[] = "Configuration file not found !";
inline constexpr char kConfigNotFoundCaption[] = "Zarnel initialization";
// Followed by the system's text on the next line; the caption is the one above.
inline constexpr char kConfigNotRead[] = "Configuration file can not be read !";
inline constexpr char kConfigNotSaved[] = "Can not save onfiguration !";
inline constexpr char kConfigNotSavedCaption[] = "Zarnel";

}  // namespace zarnel::texts
