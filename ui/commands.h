#pragma once

#include "core/apptexts.h"

// The program's commands: their numbers, menu texts, status-bar prompts
// and tooltips, as the program has always shown them. A prompt is shown
// while its menu item is highlighted or the pointer rests on its button.
namespace zarnel::commands {

struct Command {
    int id;
    const char* menuText;
    const char* prompt;   // "" clears the message pane
    const char* tooltip;  // toolbar buttons only
};

inline constexpr Command kSend{138, "&Send", "Send data to RS232 device", "Send data"};
inline constexpr Command kHelp{139, "Zarnel HELP", "", ""};
inline constexpr Command kScreenSettings{142, "&Screen Settings", "Configure data interpretation",
                                         "Screen settings"};
inline constexpr Command kPortSettings{146, "&Port settings", "Configure your COM Port settings",
                                       "COM Port settings"};
inline constexpr Command kClear{147, "Clear", "Clear screen", "Clear screen"};
inline constexpr Command kCopyAll{151, "Copy All", "", ""};
inline constexpr Command kAbout{57664, "&About Zarnel...",
                                "Display program information, version number and copyright",
                                "About"};
inline constexpr Command kExit{57665, "E&xit", "Quit the application; prompts to save documents",
                               "Exit"};
inline constexpr Command kToolbar{59392, "&Toolbar", "Show or hide the toolbar", "Toggle ToolBar"};
inline constexpr Command kStatusBar{59393, "&Status Bar", "Show or hide the status bar",
                                    "Toggle StatusBar"};

inline constexpr char kReady[] = "Ready";

}  // namespace zarnel::commands
