/*
 * Keeps the placed widgets in a JSON file whose root holds an "instances" array, and checks every
 * record it reads against the kinds in the options. Damage is contained at the smallest level: a
 * bad value is skipped, a bad record is dropped, and a file that cannot be read as a whole is
 * moved aside. load(), loadCreating() and modify() hold a file lock while they work;
 * loadUnlocked() and save() take none themselves, so those three call them with the lock already
 * held.
 */
#include "WexloWidgetKitExtension/Host/WidgetInstanceStore.hpp"

#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileLock.hpp"

#include "WexBase/ValueJSON.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace WexloWidgetKitExtension {

using WexBase::Value;

namespace {

// Files larger than this are not widget configurations.
constexpr std::uintmax_t kMaximumFileSize = 1024 * 1024;

// Null when the record is not a dictionary, the key is absent or the value is not text. The
// pointer refers into the record and must not outlive it.
const std::string* text(const Value& record, std::string_view key) {
    const auto* dictionary = record.dictionaryValue();
    if (!dictionary) return nullptr;
    const auto* value = dictionary->find(key);
    return value ? value->stringValue() : nullptr;
}

} // namespace

WidgetInstanceStore::WidgetInstanceStore(Options options) : options_(std::move(options)) {}

// Gives the widget as far as its kind's schema accepts it, or nothing when id, kind or family is
// unusable. An empty or repeated id passes here, because only the presence of the text is tested.
std::optional<WidgetInstance> WidgetInstanceStore::checked(const Value& stored) const {
    const auto* id = text(stored, "id");
    const auto* kind = text(stored, "kind");
    const auto* familyName = text(stored, "family");
    if (!id || !kind || !familyName) {
        options_.log.warningLog("Dropping a stored widget without id, kind or family");
        return std::nullopt;
    }
    const auto schema = options_.kinds.find(*kind);
    if (schema == options_.kinds.end()) {
        options_.log.warningLog(fmt::format("Dropping stored widget {} of unknown kind \"{}\"", *id, *kind));
        return std::nullopt;
    }
    const auto family = widgetFamily(*familyName);
    const auto& families = schema->second.families;
    if (!family || std::find(families.begin(), families.end(), *family) == families.end()) {
        options_.log.warningLog(fmt::format("Dropping stored widget {}: {} offers no family \"{}\"", *id, *kind, *familyName));
        return std::nullopt;
    }
    WidgetInstance instance{*id, *kind, *family, {}, {}};
    // Without this dictionary the widget simply has no values; defaults are not filled in here.
    if (const auto* values = stored["intentValues"].dictionaryValue()) {
        for (const auto& [parameter, value] : *values) {
            const auto allowed = schema->second.enumParameters.find(parameter);
            const auto* raw = value.stringValue();
            // The end test must come before the look into the allowed values. The log line uses
            // the value's description because the raw text may be null.
            if (allowed == schema->second.enumParameters.end() || !raw || !allowed->second.contains(*raw)) {
                options_.log.warningLog(fmt::format("Widget {}: ignoring stored value {} of {}", *id, value.description(), parameter));
                continue;
            }
            instance.intentValues[parameter] = *raw;
        }
    }
    if (const auto* entities = stored["entities"].dictionaryValue()) {
        for (const auto& [parameter, value] : *entities) {
            const auto resolve = schema->second.entityParameters.find(parameter);
            const auto* list = value.arrayValue();
            if (resolve == schema->second.entityParameters.end() || !list) {
                options_.log.warningLog(fmt::format("Widget {}: ignoring stored entities of {}", *id, parameter));
                continue;
            }
            std::vector<std::string> ids;
            for (const auto& element : *list) {
                if (const auto* entityId = element.stringValue()) ids.push_back(*entityId);
            }
            // The resolver may replace the list, and its answer is kept even when empty; without
            // an answer the stored ids stay. For example, stored "a", 5, "b" reaches it as "a",
            // "b"; if it answers "b", only "b" is kept. It runs while the file lock is held, so a
            // slow resolver delays other users of the store.
            auto resolved = resolve->second(ids);
            instance.entities[parameter] = resolved ? std::move(*resolved) : std::move(ids);
        }
    }
    return instance;
}

std::vector<WidgetInstance> WidgetInstanceStore::loadUnlocked() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(options_.file, error);
    // A missing file counts as an empty list and is not treated as broken.
    if (error) return {};
    try {
        // Exactly 1048576 bytes is still read; one byte more goes to the handler below, like any
        // parse failure.
        if (size > kMaximumFileSize) throw std::runtime_error("file too large");
        std::ifstream in(options_.file, std::ios::binary);
        std::stringstream contents;
        contents << in.rdbuf();
        const auto root = WexBase::ValueJSON::read(contents.str());
        const auto* instances = root["instances"].arrayValue();
        // An empty array is a valid list and returns no widgets; only a missing or wrongly typed
        // one makes the file unreadable.
        if (!instances) throw std::runtime_error("no instance list");
        std::vector<WidgetInstance> loaded;
        for (const auto& stored : *instances) {
            if (auto instance = checked(stored)) loaded.push_back(std::move(*instance));
        }
        return loaded;
    } catch (const std::exception& failure) {
        // Keep the broken file for a look, out of the way of the next save.
        auto aside = options_.file;
        // Appends to the whole name, so widgets.json becomes widgets.json.broken. The rename
        // replaces an earlier file of that name, so only the latest broken one is kept.
        aside += ".broken";
        std::filesystem::rename(options_.file, aside, error);
        options_.log.errorLog(fmt::format("Moved unreadable widget configuration aside ({})", failure.what()));
        return {};
    }
}

std::vector<WidgetInstance> WidgetInstanceStore::load() const {
    // The lock file lives in this folder, so the folder must exist before the lock is taken.
    // Failing to create it throws, unlike an unreadable file, which yields an empty list.
    std::filesystem::create_directories(options_.file.parent_path());
    auto lockPath = options_.file;
    // The lock sits in a sibling file, such as widgets.json.lock, because the data file itself is
    // replaced by save() and renamed after a failed read.
    lockPath += ".lock";
    const auto lock = platform::posix::FileLock::acquire(lockPath, platform::posix::LockMode::shared);
    return loadUnlocked();
}

std::vector<WidgetInstance> WidgetInstanceStore::loadCreating(const std::vector<WidgetInstance>& first) const {
    std::filesystem::create_directories(options_.file.parent_path());
    auto lockPath = options_.file;
    lockPath += ".lock";
    // Exclusive from the start, so that the check for a file and the first save are one step: of
    // two processes starting together, only one places the first widgets.
    const auto lock = platform::posix::FileLock::acquire(lockPath, platform::posix::LockMode::exclusive);
    std::error_code error;
    // Writes only when the file is known to be absent; if the check itself fails, nothing is
    // overwritten. A file with an empty list exists, so a user who removed every widget does not
    // get the first ones back.
    if (!std::filesystem::exists(options_.file, error) && !error) {
        options_.log.log("No stored widgets yet: placing the first ones");
        save(first);
    }
    // Reads back what was just saved, so the first widgets pass through checked() like any others.
    return loadUnlocked();
}

// Replaces the whole stored list with the given one and does not check it against the kinds.
void WidgetInstanceStore::save(const std::vector<WidgetInstance>& instances) const {
    Value::Array stored;
    for (const auto& instance : instances) {
        Value::Dictionary values;
        for (const auto& [parameter, raw] : instance.intentValues) values.set(parameter, raw);
        Value::Dictionary entities;
        for (const auto& [parameter, ids] : instance.entities) {
            Value::Array list(ids.begin(), ids.end());
            entities.set(parameter, std::move(list));
        }
        // The family is stored as the text description() gives, which widgetFamily() must read
        // back, or checked() drops the widget at the next load.
        stored.push_back(Value::Dictionary{{"id", instance.id},
                                           {"kind", instance.kind},
                                           {"family", description(instance.family)},
                                           {"intentValues", std::move(values)},
                                           {"entities", std::move(entities)}});
    }
    const auto text = WexBase::ValueJSON::write(Value::Dictionary{{"instances", std::move(stored)}},
                                                {WexBase::JSONWriteOptions::Layout::pretty});
    std::filesystem::create_directories(options_.file.parent_path());
    platform::posix::AtomicFile::replace(options_.file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<WidgetInstance> WidgetInstanceStore::modify(const std::function<void(std::vector<WidgetInstance>&)>& change) const {
    std::filesystem::create_directories(options_.file.parent_path());
    auto lockPath = options_.file;
    lockPath += ".lock";
    const auto lock = platform::posix::FileLock::acquire(lockPath, platform::posix::LockMode::exclusive);
    // Read again under the exclusive lock, so the change applies to the latest saved list and not
    // to a caller's older copy. If the change throws, save() is not reached and the file keeps its
    // content.
    auto instances = loadUnlocked();
    change(instances);
    save(instances);
    // This is the list as the change left it, without another pass through checked(): a value the
    // schema does not accept is saved and returned, then ignored at the next load.
    return instances;
}

} // namespace WexloWidgetKitExtension
