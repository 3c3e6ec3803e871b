#pragma once

// Reads the systemd journal: the entries this user may read (their own and,
// with the right group, the system's), oldest first, with their text fields.
//
//   auto journal = platform::log::JournalReader::system();
//   journal->read({.since = tenMinutesAgo}, [](const JournalEntry& entry) { use(entry); return true; });

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::log {

struct JournalEntry {
    // Microseconds since 1970 (the entry's realtime stamp).
    std::uint64_t realtime = 0;
    // NAME=value fields as stored; binary values are left out.
    std::vector<std::pair<std::string, std::string>> fields;

    std::optional<std::string> field(std::string_view name) const;
};

struct JournalQuery {
    // Realtime stamp (microseconds since 1970) of the oldest entry wanted; 0: all.
    std::uint64_t since = 0;
    // "NAME=value" matches; entries must carry one of them (none: every entry).
    std::vector<std::string> matches{};
};

class JournalReader {
public:
    using Visitor = std::function<bool(const JournalEntry&)>;

    virtual ~JournalReader() = default;

    // Calls visit for each entry in time order while it returns true. False
    // when there is no journal to read (no journald, or built without it).
    virtual bool read(const JournalQuery& query, const Visitor& visit) = 0;

    // The journal of this computer.
    static std::shared_ptr<JournalReader> system();
};

} // namespace platform::log
