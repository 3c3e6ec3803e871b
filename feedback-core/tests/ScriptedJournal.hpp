#pragma once

// A journal whose entries the test gives; it records the last query.

#include "platform/log/JournalReader.hpp"

#include <vector>

namespace TellkitCoreTesting {

class ScriptedJournal final : public platform::log::JournalReader {
public:
    bool read(const platform::log::JournalQuery& query, const Visitor& visit) override {
        queries.push_back(query);
        if (!available) return false;
        for (const auto& entry : entries) {
            if (!visit(entry)) break;
        }
        return true;
    }

    bool available = true;
    std::vector<platform::log::JournalEntry> entries;
    std::vector<platform::log::JournalQuery> queries;
};

} // namespace TellkitCoreTesting
