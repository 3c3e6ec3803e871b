#pragma once

// The process-wide cache behind WCBluetoothAddress: dash and colon texts by
// address bytes, and addresses by the exact text they were built from. Created
// on first use, never released, unbounded (a process sees few addresses). One
// lock guards the three maps and is held only around a lookup or an insertion,
// never while formatting or parsing; two threads that miss on the same key both
// do the work and the later insertion replaces the earlier, equal value.

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

class WCBluetoothAddressRepresentationCache {
public:
    static WCBluetoothAddressRepresentationCache& shared();

    // The dash ("-") or colon (":") text of the bytes; empty (and nothing
    // stored) unless the bytes are six.
    std::string ioBluetoothRepresentation(const Data& bytes);
    std::string stringRepresentation(const Data& bytes);

    std::optional<WCBluetoothAddress> address(std::string_view string);
    void storeAddress(std::string_view string, const WCBluetoothAddress& address);
    bool containsAddress(std::string_view string);

private:
    struct State {
        std::map<Data, std::string> ioBluetoothRepresentations;
        std::map<Data, std::string> stringRepresentations;
        std::map<std::string, WCBluetoothAddress, std::less<>> addressesByString;
    };

    std::string representation(std::map<Data, std::string> State::*map, const Data& bytes,
                               std::string_view separator);

    WexBase::UnfairLock lock_;
    State state_ WEX_GUARDED_BY(lock_);
};

} // namespace WexFoundation
