#include "WexBase/Date.hpp"

namespace WexBase {

Date Date::now() { return fromSystemClock(std::chrono::system_clock::now()); }

Date Date::fromSystemClock(std::chrono::system_clock::time_point time) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch());
    return fromUnixTime(static_cast<double>(micros.count()) / 1e6);
}

std::chrono::system_clock::time_point Date::systemClockTime() const {
    const auto micros = std::chrono::microseconds(static_cast<long long>(unixTime() * 1e6));
    return std::chrono::system_clock::time_point(micros);
}

} // namespace WexBase
