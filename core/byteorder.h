/*
 * Converts 32-bit values to and from four bytes, lowest first; the caller must keep offset + 4
 * within the span, since indexing does not check it.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zarnel {

// Explicit little-endian conversion, independent of the host's byte order.
inline std::uint32_t LoadLittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Widened before shifting, as a promoted int would shift into its sign bit. Bytes 78 56 34 12
    // give 0x12345678.
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline void StoreLittleEndian32(std::span<std::uint8_t> bytes, std::size_t offset,
                                std::uint32_t value) {
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    bytes[offset + 2] = static_cast<std::uint8_t>(value >> 16);
    bytes[offset + 3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace zarnel
