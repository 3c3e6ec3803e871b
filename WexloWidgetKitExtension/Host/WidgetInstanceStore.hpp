#pragma once

// The widgets the host shows, kept in one JSON file ("widgets.json" in the
// configuration folder). The file is outside input: load() keeps only what
// the widget kinds accept.
//
// GUARANTEES
// - save() and modify() replace the file atomically; modify() reads,
//   changes and writes under an exclusive lock beside the file, so two
//   processes never lose each other's change.
// - load() drops, with one log line each: an instance of an unknown kind,
//   a family the kind does not offer, an intent value that is not one of its
//   parameter's raw values (the parameter then takes its default), and a
//   parameter the kind does not have. Entity ids are re-resolved through the
//   kind; ids that name nothing any more are dropped. While the entities
//   cannot be looked up (the helper is away), the stored ids are kept.
// - A file that is not the expected JSON is moved aside
//   ("widgets.json.broken") with one log line, and the host starts empty.
//
// File form: {"instances": [{"id", "kind", "family" ("systemSmall" ...),
// "intentValues": {parameter: raw value}, "entities": {parameter: [id]}}]}.

#include "WexloWidgetKitExtension/Host/WidgetInstance.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Value.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

// What one widget kind accepts in a stored instance.
struct WidgetKindSchema {
    std::vector<WidgetFamily> families;
    // Parameter name to the raw values it takes.
    std::map<std::string, std::set<std::string>> enumParameters;
    // Entity parameter name to its re-resolution: stored ids in, the ids of
    // the entities that still exist out (entities(for:) of its query), or
    // none when they cannot be looked up now (the stored ids are kept).
    using Resolve = std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>&)>;
    std::map<std::string, Resolve> entityParameters;
};

class WidgetInstanceStore {
public:
    struct Options {
        std::filesystem::path file;
        std::map<std::string, WidgetKindSchema> kinds;
        const WexFoundation::DiskLog& log;
    };

    explicit WidgetInstanceStore(Options options);

    std::vector<WidgetInstance> load() const;
    // load(), except that where no file exists yet (a new user) `first` is
    // saved and loaded, under the store's lock: a file that exists (even an
    // empty list, or a broken one) is never replaced by them. Throws
    // PosixError when the first widgets cannot be written.
    std::vector<WidgetInstance> loadCreating(const std::vector<WidgetInstance>& first) const;
    // Throws PosixError when the file cannot be written.
    void save(const std::vector<WidgetInstance>& instances) const;
    // Loads, changes and saves under the store's lock; gives what was saved.
    std::vector<WidgetInstance> modify(const std::function<void(std::vector<WidgetInstance>&)>& change) const;

private:
    std::vector<WidgetInstance> loadUnlocked() const;
    std::optional<WidgetInstance> checked(const WexBase::Value& stored) const;

    Options options_;
};

} // namespace WexloWidgetKitExtension
