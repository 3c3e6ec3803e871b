/*
 * Walks the local systemd journal and hands its entries one by one to a visitor, or returns false
 * at once in a build without systemd. Each read opens its own handle, applies the matches, seeks
 * to the start and steps forward, so no state passes from one call to the next.
 */
#include "platform/log/JournalReader.hpp"

#if WEXLO_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace platform::log {

// A journal entry may repeat a field name; the first stored value wins.
std::optional<std::string> JournalEntry::field(std::string_view name) const {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return std::nullopt;
}

namespace {

class SystemJournalReader final : public JournalReader {
public:
    bool read(const JournalQuery& query, const Visitor& visit) override {
#if WEXLO_HAVE_SYSTEMD
        sd_journal* journal = nullptr;
        if (sd_journal_open(&journal, SD_JOURNAL_LOCAL_ONLY) < 0 || journal == nullptr) return false;
        // Closes the handle on every way out from here, including an exception from the visitor.
        struct Closer {
            sd_journal* journal;
            ~Closer() { sd_journal_close(journal); }
        } closer{journal};
        for (const auto& match : query.matches) {
            if (sd_journal_add_match(journal, match.data(), match.size()) < 0) return false;
        }
        if (query.since > 0) {
            sd_journal_seek_realtime_usec(journal, query.since);
        } else {
            sd_journal_seek_head(journal);
        }
        while (sd_journal_next(journal) > 0) {
            JournalEntry entry;
            sd_journal_get_realtime_usec(journal, &entry.realtime);
            // The wall clock can be set back, so an older stamp may follow the seek point; skip it
            // and go on.
            if (entry.realtime < query.since) continue;
            const void* data = nullptr;
            std::size_t length = 0;
            sd_journal_restart_data(journal);
            while (sd_journal_enumerate_data(journal, &data, &length) > 0) {
                const std::string_view text(static_cast<const char*>(data), length);
                // Splits at the first '=' only: "MESSAGE=a=b" gives "MESSAGE" and "a=b".
                const auto equals = text.find('=');
                if (equals == std::string_view::npos) continue;
                const std::string_view value = text.substr(equals + 1);
                // Binary payloads (a core dump) are not text.
                if (value.find('\0') != std::string_view::npos) continue;
                entry.fields.emplace_back(std::string(text.substr(0, equals)), std::string(value));
            }
            // A visitor that stops early still makes read() return true.
            if (!visit(entry)) break;
        }
        return true;
#else
        (void)query;
        (void)visit;
        return false;
#endif
    }
};

} // namespace

std::shared_ptr<JournalReader> JournalReader::system() { return std::make_shared<SystemJournalReader>(); }

} // namespace platform::log
