#pragma once

#include <cstdint>
#include <span>

#include "serial/serialport.h"

namespace zarnel {

// The test seam of SerialPort: a read of at most one byte, for tests that
// watch the read's waits and time-outs byte by byte.
struct SerialPortTestAccess {
    static TransferResult ReadByte(SerialPort& port, std::uint8_t& byte, bool wait) {
        std::span<const std::uint8_t> block;
        if (const TransferResult read = port.ReadFresh(block, wait, 1); read.count == 0) {
            return read;
        }
        byte = block[0];
        return {1, 0, false};
    }
};

}  // namespace zarnel
