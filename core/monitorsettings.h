#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/logfont.h"
#include "core/settingfield.h"

namespace zarnel {

// Every user setting of the program. Its 132-byte little-endian image is the
// configuration file. Index fields hold list positions and are kept exactly
// as loaded, even out of range: each table that uses one checks it.
//
// The user-interface thread is the only writer; the port worker reads the
// port fields, the display fields and the font height while the program runs.
struct MonitorSettings {
    static constexpr std::size_t kRecordSize = 132;
    using Image = std::array<std::uint8_t, kRecordSize>;

    MonitorSettings();

    SettingInt portIndex{0};      // 0..7 = COM1..COM8
    SettingInt baudIndex{6};      // row of the baud-rate table (9600)
    SettingInt dataBitsIndex{3};  // data bits - 5
    SettingInt stopBitsIndex{0};  // 1, 1.5, 2 stop bits
    SettingInt parityIndex{0};    // none, space, mark, even, odd
    SettingInt useDsr{0};         // DSR output flow control
    SettingInt dsrSensitivity{0};
    SettingInt useCts{0};           // CTS output flow control
    SettingInt dtrControlIndex{0};  // DISABLE, ENABLE, HANDSHAKE
    SettingInt rtsControlIndex{0};  // DISABLE, ENABLE, HANDSHAKE, TOGGLE
    LogFont font;                   // lfHeight 20, every other byte 0
    SettingWord reserved{0};        // no meaning; carried from load to save
    SettingWord textColor{0};       // 0x00BBGGRR
    SettingWord backColor{0x00FFFFFF};
    SettingInt columns{8};          // units per line; 0 = not ended by a count
    SettingInt rows{8};             // the most lines kept
    SettingInt reverseBytes{0};     // last byte received is the most significant
    SettingInt unitLengthIndex{0};  // units of index + 1 bytes
    SettingInt formatIndex{0};      // TEXT, HEX, BINARY, DEC, FLOAT

    [[nodiscard]] Image Encode() const;
    void Decode(std::span<const std::uint8_t, kRecordSize> image);

    // Replaces the first prefix.size() bytes of the record's image (at most
    // 132) and keeps the rest, as reading a short file into the record does:
    // a file cut inside a field changes only that field's leading bytes.
    void OverlayPrefix(std::span<const std::uint8_t> prefix);
};

}  // namespace zarnel
