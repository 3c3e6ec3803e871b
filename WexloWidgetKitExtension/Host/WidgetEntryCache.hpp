#pragma once

// Each placed widget's last entry, kept so that the host shows it at start
// until the widget's first timeline arrives. One JSON file per widget in
// the given folder (the host uses <cache>/widgets, which the cache cleaner
// empties).
//
// GUARANTEES
// - store() replaces the widget's file atomically; an entry over 1 MiB is
//   not kept (the widget's older file goes too, so it never shows).
// - An instance id is a file name only when it is 1 to 128 of A-Z a-z 0-9
//   . _ - and not "." or ".."; any other id stores and loads nothing.
// - load() gives none for a missing file, one over 1 MiB or one that is not
//   JSON; an unreadable file is removed.

#include "WexBase/Value.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

class WidgetEntryCache {
public:
    explicit WidgetEntryCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    static bool isValidInstanceId(const std::string& instanceId);

    // Throws PosixError when the file cannot be written.
    void store(const std::string& instanceId, const WexBase::Value& entry) const;
    std::optional<WexBase::Value> load(const std::string& instanceId) const;
    void remove(const std::string& instanceId) const;

private:
    std::filesystem::path folder_;
};

} // namespace WexloWidgetKitExtension
