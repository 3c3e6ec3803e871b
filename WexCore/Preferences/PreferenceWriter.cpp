/*
 * Builds a writer, fills it with the rows of the settings table and looks keys up in it. The table
 * include supplies the registrations, the key list and the names. A lookup holds lock_ only while
 * it searches the map; what is done with the entry comes after the lock is released, on a shared
 * pointer that keeps the entry alive.
 */
#include "WexCore/Preferences/PreferenceWriter.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

namespace WexCore {

namespace {

using Key = WexFoundation::SettingsKey;

template <class T>
void addPreference(PreferenceWriter& writer, const Key& key, const std::shared_ptr<SyncedPreferences>& preferences,
                   WexFoundation::SettingsKeyBacked<T>& property,
                   const std::shared_ptr<WexFoundation::CompositeKeyValueStore>& store) {
    writer.add(key, PreferenceStorage<T>::over(preferences, property, store));
}

// addWrittenPreferences(), writtenKeys() and writtenNames(): the rows of the settings table
// flagged "written" (the secure scriptingEnabled among them, which the store
// signs with its nonce as it writes it).
#include "WexCore/Preferences/PreferenceWriterTable.inc"

} // namespace

std::shared_ptr<PreferenceWriter> PreferenceWriter::make(platform::dispatch::DispatchQueue queue) {
    return std::shared_ptr<PreferenceWriter>(new PreferenceWriter(std::move(queue)));
}

std::shared_ptr<PreferenceWriter> PreferenceWriter::make(std::shared_ptr<SyncedPreferences> preferences,
                                                         std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
                                                         platform::dispatch::DispatchQueue queue) {
    // All keys are registered here, on the calling thread, before the writer is returned, so a
    // caller of this overload never meets a half-filled map.
    auto writer = make(std::move(queue));
    addWrittenPreferences(*writer, preferences, store);
    return writer;
}

PreferenceWriter::~PreferenceWriter() = default;

const std::vector<const WexFoundation::SettingsKey*>& PreferenceWriter::settingsKeys() { return writtenKeys(); }

const std::string& PreferenceWriter::preferenceName(const WexFoundation::SettingsKey& key) {
    // Made once, on the first call, as a function-local static; nothing changes the map
    // afterwards, so the returned reference stays good.
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> made;
        for (const auto& [written, name] : writtenNames()) made.emplace(written->rawValue, name);
        return made;
    }();
    const auto found = names.find(key.rawValue);
    if (found == names.end()) throw std::logic_error("PreferenceWriter: no preference is written under \"" + key.rawValue + "\"");
    return found->second;
}

std::shared_ptr<PreferenceWriter::EntryBase> PreferenceWriter::findEntry(const WexFoundation::SettingsKey& key) const {
    // An unregistered key gives null, which failures() and entry() turn into std::logic_error,
    // each with its own text.
    WexBase::UnfairLockGuard guard(lock_);
    const auto it = entries_.find(key.rawValue);
    return it == entries_.end() ? nullptr : it->second;
}

WexFoundation::Publisher<std::string> PreferenceWriter::failures(const WexFoundation::SettingsKey& key) const {
    const auto found = findEntry(key);
    if (!found) throw std::logic_error("PreferenceWriter: no preference under \"" + key.rawValue + "\"");
    return found->failures.publisher();
}

bool PreferenceWriter::handles(const WexFoundation::SettingsKey& key) const {
    WexBase::UnfairLockGuard guard(lock_);
    return entries_.contains(key.rawValue);
}

} // namespace WexCore
