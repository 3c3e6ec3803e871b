/*
 * Maps monitor states to wake states and fills in the sources a local provider was not given, so
 * its accessors can call them unchecked.
 */
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"

#include "WexCore/Host/WakeOnLANAddresses.hpp"

namespace WexCore {

HostSwapHostWakeState HostSwapHostStateProvider::wakeState(std::int64_t monitorState) {
    switch (monitorState) {
    case 0: return HostSwapHostWakeState::sleeping;
    case 1: return HostSwapHostWakeState::darkWake;
    // An unexpected value such as 7 or -1 counts as awake, which keeps unknown out of the result.
    default: return HostSwapHostWakeState::userWake;
    }
}

LocalHostSwapHostStateProvider::LocalHostSwapHostStateProvider(std::function<WexFoundation::Device()> currentHostDevice)
    : LocalHostSwapHostStateProvider(std::move(currentHostDevice), Options{}) {}

// currentHostDevice gets no default: an empty function throws std::bad_function_call when the
// device ID is asked for.
LocalHostSwapHostStateProvider::LocalHostSwapHostStateProvider(std::function<WexFoundation::Device()> currentHostDevice,
                                                               Options options)
    : currentHostDevice_(std::move(currentHostDevice)), options_(std::move(options)) {
    if (!options_.monitorState) options_.monitorState = [] { return std::int64_t{2}; };
    if (!options_.wakeOnLANAddresses) options_.wakeOnLANAddresses = [] { return getWakeOnLANMACAddresses(); };
}

} // namespace WexCore
