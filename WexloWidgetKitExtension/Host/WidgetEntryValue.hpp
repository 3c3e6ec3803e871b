#pragma once

// The widgets' entries as value trees, for the host's dump and its cache of
// last entries: dates as seconds since 2001, rows by id, kind and name.

#include "WexloWidgetKitExtension/Timelines/ModernBatteriesWidgetKitEntry.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitEntry.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitEntryWrapper.hpp"

#include "WexBase/Value.hpp"

namespace WexloWidgetKitExtension {

WexBase::Value entryValue(const ModernBatteriesWidgetKitEntry& entry);
WexBase::Value entryValue(const NowPlayingWidgetKitEntry& entry);
// The headset shown by id, name and listening mode, the flags and whether
// artwork came with it.
WexBase::Value entryValue(const ZorPodsWidgetKitEntryWrapper& wrapper);

} // namespace WexloWidgetKitExtension
