/*
 * Works out which paired device an advertisement belongs to, and holds the parsing and the
 * in-memory directory that go with it. identify() relies on the virtual device() and
 * pairedDevices(), so it works over any directory: it tries the address first and falls back on
 * the product id in the manufacturer data. The in-memory directory changes its map under a lock
 * and calls observers once the lock is released.
 */
#include "platform/bluetooth/PairedDeviceDirectory.hpp"

#include "platform/bluetooth/detail/Subscribers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

namespace platform::bluetooth {

namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Reads exactly four hex digits. The length check comes first so the pointers stay inside the
// text, and the end pointer is checked because from_chars stops quietly at a bad character: "12G4"
// would otherwise read as 0x12.
std::optional<std::uint16_t> hexField(const std::string& text, std::size_t start) {
    if (start + 4 > text.size()) return std::nullopt;
    std::uint16_t value = 0;
    const auto* first = text.data() + start;
    const auto result = std::from_chars(first, first + 4, value, 16);
    if (result.ec != std::errc() || result.ptr != first + 4) return std::nullopt;
    return value;
}

} // namespace

// The address is matched in either case, with colons or dashes, but "Unknown" only as spelled
// here. A name that passes is returned with its own capitals.
std::optional<std::string> meaningfulAlias(const std::optional<std::string>& name, const BluetoothAddress& address) {
    if (!name || name->empty() || *name == "Unknown") return std::nullopt;
    auto colons = lowered(address.string());
    auto dashes = colons;
    std::replace(dashes.begin(), dashes.end(), ':', '-');
    const auto candidate = lowered(*name);
    if (candidate == colons || candidate == dashes) return std::nullopt;
    return name;
}

namespace {

// With "bluetooth:v1234p5678d0100" the prefix takes 11 characters, the vendor 0x1234 starts at 11,
// the 'p' must stand at 15 and the product 0x5678 starts at 16. What follows the product is
// ignored.
std::optional<Modalias> parseModaliasWithPrefix(const std::string& text, const std::string& prefix) {
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    const auto vendor = hexField(text, prefix.size());
    const auto productMark = prefix.size() + 4;
    if (!vendor || productMark >= text.size() || text[productMark] != 'p') return std::nullopt;
    const auto product = hexField(text, productMark + 1);
    if (!product) return std::nullopt;
    return Modalias{*vendor, *product};
}

} // namespace

std::optional<Modalias> parseModalias(const std::string& text) { return parseModaliasWithPrefix(text, "bluetooth:v"); }

std::optional<Modalias> parseUSBModalias(const std::string& text) { return parseModaliasWithPrefix(text, "usb:v"); }

// The data must still begin with its two company bytes, low byte first. The product is low byte
// first as well: bytes 5 and 6 of 0x34 0x12 give 0x1234. Seven bytes is the least that makes index
// 6 readable.
std::optional<std::uint16_t> advertisedProductId(const WexBase::Data& data) {
    if (data.size() < 7 || data[0] != 0x4C || data[1] != 0x00 || data[2] != 0x07) return std::nullopt;
    return static_cast<std::uint16_t>(data[5] | (data[6] << 8));
}

std::optional<IdentityMatch> PairedDeviceDirectory::identify(const BluetoothAddress& address,
                                                             const WexBase::Data& manufacturerData) const {
    // Only a paired record settles it by address; an unpaired one falls through to the product
    // match. The flag is true for an address match and false for a product match.
    if (auto resolved = device(address); resolved && resolved->paired) return IdentityMatch{*resolved, true};
    const auto product = advertisedProductId(manufacturerData);
    if (!product) return std::nullopt;
    std::vector<PairedDevice> candidates;
    for (auto& candidate : pairedDevices()) {
        if (candidate.vendorId == 0x004C && candidate.productId == product) candidates.push_back(std::move(candidate));
    }
    if (candidates.size() == 1) return IdentityMatch{candidates.front(), false};
    // Several paired devices share the product, or none has it. Exactly one connected candidate
    // decides; with none or two connected the answer is nullopt, not a guess.
    const auto connected = std::count_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.connected; });
    if (connected != 1) return std::nullopt;
    return IdentityMatch{*std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.connected; }),
                         false};
}

// The lock covers the device map alone; observers are reached without it.
struct MemoryPairedDeviceDirectory::State {
    WexBase::UnfairLock lock;
    std::map<BluetoothAddress, PairedDevice> devices WEX_GUARDED_BY(lock);
    detail::Subscribers<> observers;
};

MemoryPairedDeviceDirectory::MemoryPairedDeviceDirectory() : state_(std::make_unique<State>()) {}
MemoryPairedDeviceDirectory::~MemoryPairedDeviceDirectory() = default;

// Replaces the whole record for the address. Observers hear of it only when the paired flag flips,
// so a new unpaired device or a changed alias passes silently.
void MemoryPairedDeviceDirectory::update(PairedDevice device) {
    device.alias = meaningfulAlias(device.alias, device.address);
    bool pairedSetChanged = false;
    {
        WexBase::UnfairLockGuard lock(state_->lock);
        const auto found = state_->devices.find(device.address);
        const bool wasPaired = found != state_->devices.end() && found->second.paired;
        pairedSetChanged = wasPaired != device.paired;
        state_->devices[device.address] = std::move(device);
    }
    // Sent after the guard's scope ends, so an observer may query this directory without meeting a
    // lock its own thread holds.
    if (pairedSetChanged) state_->observers.send();
}

// Removing an unknown or unpaired device tells nobody.
void MemoryPairedDeviceDirectory::remove(const BluetoothAddress& address) {
    bool wasPaired = false;
    {
        WexBase::UnfairLockGuard lock(state_->lock);
        const auto found = state_->devices.find(address);
        if (found == state_->devices.end()) return;
        wasPaired = found->second.paired;
        state_->devices.erase(found);
    }
    if (wasPaired) state_->observers.send();
}

std::optional<PairedDevice> MemoryPairedDeviceDirectory::device(const BluetoothAddress& address) const {
    WexBase::UnfairLockGuard lock(state_->lock);
    const auto found = state_->devices.find(address);
    if (found == state_->devices.end()) return std::nullopt;
    // A copy, made under the lock, so later updates do not affect what the caller holds.
    return found->second;
}

std::vector<PairedDevice> MemoryPairedDeviceDirectory::pairedDevices() const {
    WexBase::UnfairLockGuard lock(state_->lock);
    std::vector<PairedDevice> paired;
    for (const auto& [address, device] : state_->devices) {
        if (device.paired) paired.push_back(device);
    }
    return paired;
}

WexBase::Cancellable MemoryPairedDeviceDirectory::observeChanges(std::function<void()> handler) {
    return state_->observers.add(std::move(handler));
}

} // namespace platform::bluetooth
