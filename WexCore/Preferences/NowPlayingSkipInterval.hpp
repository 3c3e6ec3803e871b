#pragma once

// The skip step of the now-playing controls, in seconds. A missing coded
// value decodes as skip30Seconds (its empty placeholder).
// Stored in the settings as its raw value; another kind or an unknown raw
// value reads as nothing.

#include "WexCore/Preferences/RawEnumSettingsValue.hpp"

#include "WexFoundation/Coding/ProvidesEmptyPlaceholder.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"

#include <cstdint>
#include <string_view>

namespace WexCore {

enum class NowPlayingSkipInterval { skip15Seconds, skip30Seconds };

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::NowPlayingSkipInterval> {
    using E = WexCore::NowPlayingSkipInterval;
    static constexpr std::string_view typeName = "NowPlayingSkipInterval";
    static constexpr EnumCase<E> cases[] = {
        {E::skip15Seconds, 15, "skip15Seconds"},
        {E::skip30Seconds, 30, "skip30Seconds"},
    };
};

template <>
struct WexFoundation::SettingsKeyValue<WexCore::NowPlayingSkipInterval> : WexCore::RawEnumSettingsValue<WexCore::NowPlayingSkipInterval> {};

template <>
struct WexFoundation::ProvidesEmptyPlaceholder<WexCore::NowPlayingSkipInterval> {
    static WexCore::NowPlayingSkipInterval emptyPlaceholder() { return WexCore::NowPlayingSkipInterval::skip30Seconds; }
};
