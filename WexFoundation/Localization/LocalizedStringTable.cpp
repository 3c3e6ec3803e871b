/*
 * Looks texts up lazily, with one slot and one once flag per entry, so reads of different entries
 * do not share a flag.
 */
#include "WexFoundation/Localization/LocalizedStringTable.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include <mutex>
#include <stdexcept>

namespace WexFoundation {

struct LocalizedStringTable::Slot {
    std::once_flag once;
    std::string text;
};

LocalizedStringTable::LocalizedStringTable(std::span<const LocalizedStringEntry> entries, BundleSource currentBundle)
    : entries_(entries), currentBundle_(std::move(currentBundle)), slots_(new Slot[entries.size()]) {}

// Defined here because Slot is incomplete in the header.
LocalizedStringTable::~LocalizedStringTable() = default;

LocalizedStringTable& LocalizedStringTable::shared() {
    static LocalizedStringTable table(localizedStringEntries(), [] { return Bundle::localizationBundle(); });
    return table;
}

const std::string& LocalizedStringTable::text(std::size_t index) {
    if (index >= entries_.size()) throw std::out_of_range("No localized string at this index.");
    Slot& slot = slots_[index];
    // If the lookup throws, the flag stays unset and the next read tries again.
    std::call_once(slot.once, [&] {
        const auto& entry = entries_[index];
        slot.text = currentBundle_()->localizedString(entry.key, entry.defaultValue);
    });
    // The slots are never reallocated, so the reference lasts as long as the table.
    return slot.text;
}

} // namespace WexFoundation
