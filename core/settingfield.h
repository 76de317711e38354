#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace zarnel {

// A 32-bit setting that the user-interface thread writes while the port
// worker reads it. Each access is one whole, relaxed atomic load or store:
// a reader sees either the old or the new value, never a torn one. Where an
// order between threads matters (new port fields before a reconnection), the
// flag that publishes the change carries the release/acquire pair.
template <typename T>
class SettingField {
    static_assert(std::is_integral_v<T> && sizeof(T) == 4, "settings fields are 32-bit words");

  public:
    constexpr SettingField(T value = 0) noexcept : value_(value) {}
    SettingField(const SettingField& other) noexcept : value_(other.get()) {}
    SettingField& operator=(const SettingField& other) noexcept {
        set(other.get());
        return *this;
    }
    SettingField& operator=(T value) noexcept {
        set(value);
        return *this;
    }

    operator T() const noexcept { return get(); }
    T get() const noexcept { return value_.load(std::memory_order_relaxed); }
    void set(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

  private:
    std::atomic<T> value_;
};

using SettingInt = SettingField<std::int32_t>;
using SettingWord = SettingField<std::uint32_t>;

}  // namespace zarnel
