#pragma once

// The texts of a table of localized strings, each looked up at most once:
// its first read asks the bundle current at that moment and keeps the
// result; every later read returns the kept text, whatever bundle is current
// then. Concurrent first reads of one text run one lookup and all wait for it.
// A repeated read checks one flag and allocates nothing.
//
// LocalizedStrings (generated from LocalizedStrings.json) reads the process's
// table, shared(), which looks up through Bundle::localizationBundle().

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace WexFoundation {

class Bundle;

// One text of the table: its accessor's name, its key in the translation
// catalogues and its English default.
struct LocalizedStringEntry {
    std::string_view property;
    std::string_view key;
    std::string_view defaultValue;
};

// Every entry of the product's table, in the table's order.
std::span<const LocalizedStringEntry> localizedStringEntries();

class LocalizedStringTable {
public:
    using BundleSource = std::function<std::shared_ptr<const Bundle>()>;

    // `entries` must outlive the table; `currentBundle` names the bundle of
    // each first read.
    LocalizedStringTable(std::span<const LocalizedStringEntry> entries, BundleSource currentBundle);
    ~LocalizedStringTable();
    LocalizedStringTable(const LocalizedStringTable&) = delete;
    LocalizedStringTable& operator=(const LocalizedStringTable&) = delete;

    // The process's table: every entry, through Bundle::localizationBundle().
    // Keeps its factory: the table of built-in texts is process-wide and
    // runs nothing of its own.
    static LocalizedStringTable& shared();

    std::span<const LocalizedStringEntry> entries() const { return entries_; }

    // The text of entry `index`, looked up on its first read. Throws
    // std::out_of_range for an index past the table.
    const std::string& text(std::size_t index);

private:
    struct Slot;
    std::span<const LocalizedStringEntry> entries_;
    BundleSource currentBundle_;
    std::unique_ptr<Slot[]> slots_;
};

} // namespace WexFoundation
