#pragma once

// One grabbed node's events: reads input_event records from the node's
// descriptor, hands the media keys to the tap's callback and writes every
// record not swallowed, in order, to the clone's descriptor. Works on any
// pair of descriptors (tests feed pipes).
//
//   EvdevNodeReader reader(device.get(), clone.get(), senderID, [&] { return modifiersOf(device); });
//   switch (reader.drain(callback, enabled)) { ... }

#include "platform/inputtap/EventTap.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>

#include <linux/input.h>

namespace platform::inputtap {

class EvdevNodeReader {
public:
    enum class Outcome { drained, gone, cloneFailed };

    // modifiers: the flags held at a media-key press (the node's key state).
    EvdevNodeReader(int device, int clone, std::uint64_t senderID, std::function<std::uint64_t()> modifiers);

    // Reads until the node has nothing more (non-blocking descriptor): gone
    // at its end or on a read error (ENODEV: unplugged). A SYN_DROPPED turns
    // `enabled` off, telling the callback once (tapDisabledByTimeout); while
    // it is off records pass unexamined.
    Outcome drain(const EventTap::Callback& callback, std::atomic<bool>& enabled);
    // For a node that went away: a key-up through the callback for each
    // swallowed key-down still held (nothing is written).
    void endSwallowedKeys(const EventTap::Callback& callback);

private:
    TapVerdict examine(const EventTap::Callback& callback, const input_event& record);
    bool pass(const input_event& record) const;

    int device_;
    int clone_;
    std::uint64_t senderID_;
    std::function<std::uint64_t()> modifiers_;
    // Key codes whose key-down was swallowed and whose key-up is to come.
    std::set<std::uint16_t> swallowedDowns_;
};

} // namespace platform::inputtap
