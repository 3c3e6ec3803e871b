#include "platform/defaults/Defaults.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/DefaultsWatching.hpp"
#include "platform/defaults/ErrorReport.hpp"
#include "platform/defaults/PreferencesFile.hpp"
#include "platform/dispatch/ProcessThreads.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileWatcher.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <atomic>
#include <cerrno>
#include <map>
#include <cctype>
#include <charconv>
#include <fstream>

namespace platform::defaults {

using Change = std::pair<std::string, std::optional<Value>>;
using Changes = std::vector<Change>;

namespace {

constexpr std::size_t kMaximumNameLength = 200;

bool isValidName(const std::string& name) {
    return !name.empty() && name.size() <= kMaximumNameLength && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// The process-wide objects: created on first use, never released (they live
// until the process ends, and their watcher threads with them).
struct Registry {
    WexBase::UnfairLock mutex;
    std::optional<std::string> domain WEX_GUARDED_BY(mutex);
    Defaults* standard WEX_GUARDED_BY(mutex) = nullptr;
    std::map<std::string, std::shared_ptr<Defaults>> suites WEX_GUARDED_BY(mutex);
};

Registry& registry() {
    static auto* const shared = new Registry;
    return *shared;
}

// One watcher thread serves every observed suite of the process: the one a
// runtime installed (DefaultsWatching), else one made on first use for the
// process's life (tests, small tools).
struct WatcherSlot {
    WexBase::UnfairLock lock;
    std::shared_ptr<platform::posix::FileWatcher> installed WEX_GUARDED_BY(lock);
    std::shared_ptr<platform::posix::FileWatcher> ownWatcher WEX_GUARDED_BY(lock);
    // Each watching suite's way to let go of a watcher that has stopped,
    // kept while the suite lives.
    struct Forget {
        std::weak_ptr<const void> suite;
        std::function<void(const platform::posix::FileWatcher*)> forget;
    };
    std::vector<Forget> forgets WEX_GUARDED_BY(lock);
};

WatcherSlot& watcherSlot() {
    static auto* const shared = new WatcherSlot;
    return *shared;
}

// The watcher for a suite that starts observing; none while the installed
// one has stopped (the program is ending). Throws PosixError when inotify is
// not available (and again on the next use, which tries anew).
std::shared_ptr<platform::posix::FileWatcher> sharedWatcher() {
    auto& slot = watcherSlot();
    const WexBase::UnfairLockGuard guard(slot.lock);
    if (slot.installed) return slot.installed->isStopped() ? nullptr : slot.installed;
    if (!slot.ownWatcher) slot.ownWatcher = platform::posix::FileWatcher::start();
    return slot.ownWatcher;
}

void rememberWatchingSuite(std::weak_ptr<const void> suite, std::function<void(const platform::posix::FileWatcher*)> forget) {
    auto& slot = watcherSlot();
    const WexBase::UnfairLockGuard guard(slot.lock);
    std::erase_if(slot.forgets, [](const WatcherSlot::Forget& entry) { return entry.suite.expired(); });
    slot.forgets.push_back({std::move(suite), std::move(forget)});
}

// Stops the watcher (its thread joined), then has every suite that watched
// through it let go of it, so their next observation watches anew.
void endWatcher(const std::shared_ptr<platform::posix::FileWatcher>& watcher) {
    watcher->stop();
    std::vector<WatcherSlot::Forget> forgets;
    {
        auto& slot = watcherSlot();
        const WexBase::UnfairLockGuard guard(slot.lock);
        forgets = slot.forgets;
    }
    for (const auto& entry : forgets) entry.forget(watcher.get());
}

std::string executableName() {
    const std::string name = program_invocation_short_name ? program_invocation_short_name : "";
    return isValidName(name) ? name : std::string("process");
}

// The keys whose values differ between two snapshots, with their new values.
Changes differences(const Value::Dictionary& before, const Value::Dictionary& after) {
    Changes changes;
    for (const auto& entry : after) {
        const Value* old = before.find(entry.key);
        if (!old || !(*old == entry.value)) changes.emplace_back(entry.key, entry.value);
    }
    for (const auto& entry : before) {
        if (!after.contains(entry.key)) changes.emplace_back(entry.key, std::nullopt);
    }
    return changes;
}

template <typename T>
std::optional<T> copyOf(const T* value) {
    return value ? std::optional<T>(*value) : std::nullopt;
}

} // namespace

struct Defaults::State {
    struct Subscriber {
        std::uint64_t id = 0;
        std::optional<std::string> key; // nullopt: every key
        Observer observer;
        std::atomic<bool> active{true};
    };
    // Shared with the tokens, which may outlive the Defaults object.
    struct Subscribers {
        WexBase::UnfairLock mutex;
        std::uint64_t nextId WEX_GUARDED_BY(mutex) = 1;
        std::vector<std::shared_ptr<Subscriber>> list WEX_GUARDED_BY(mutex);
    };

    State(Path folder, const std::string& name) : file(std::move(folder), name) {}

    mutable WexBase::UnfairLock mutex;
    PreferencesFile file WEX_GUARDED_BY(mutex);
    Value::Dictionary stored WEX_GUARDED_BY(mutex); // the file as last read or written
    bool loaded WEX_GUARDED_BY(mutex) = false;
    std::vector<Change> pending WEX_GUARDED_BY(mutex); // changes not yet stored (a write failed), oldest first
    Value::Dictionary registered WEX_GUARDED_BY(mutex);
    // The standard defaults: the argument domain comes first.
    bool readsArguments WEX_GUARDED_BY(mutex) = false;
    // What observers last heard of; set once observed.
    std::optional<Value::Dictionary> delivered WEX_GUARDED_BY(mutex);
    Changes queue WEX_GUARDED_BY(mutex);          // changes taken but not yet delivered
    bool delivering WEX_GUARDED_BY(mutex) = false; // a thread is draining the queue
    std::shared_ptr<platform::posix::FileWatcher> watcher WEX_GUARDED_BY(mutex);
    WexBase::Cancellable watch WEX_GUARDED_BY(mutex); // the suite's folder; ends before the watcher
    // While the folder is missing: its nearest existing ancestor.
    WexBase::Cancellable parentWatch WEX_GUARDED_BY(mutex);
    bool watchFailed WEX_GUARDED_BY(mutex) = false;
    const std::shared_ptr<Subscribers> subscribers = std::make_shared<Subscribers>(); // its own lock

    void refresh() WEX_REQUIRES(mutex) {
        if (!loaded || file.changedOnDisk()) {
            stored = file.read();
            loaded = true;
        }
    }

    // Puts the changes not stored yet into contents; returns whether any changed it.
    bool applyPending(Value::Dictionary& contents) const WEX_REQUIRES(mutex) {
        bool changed = false;
        for (const auto& [key, value] : pending) {
            if (!value) {
                changed |= contents.remove(key);
            } else if (const Value* current = contents.find(key); !current || !(*current == *value)) {
                contents.set(key, *value);
                changed = true;
            }
        }
        return changed;
    }

    const Value* lookup(std::string_view key) const WEX_REQUIRES(mutex) {
        for (auto change = pending.rbegin(); change != pending.rend(); ++change) {
            if (change->first == key) return change->second ? &*change->second : registered.find(key);
        }
        if (const Value* value = stored.find(key)) return value;
        return registered.find(key);
    }

    Value::Dictionary effective() const WEX_REQUIRES(mutex) {
        Value::Dictionary contents = registered;
        for (const auto& entry : stored) contents.set(entry.key, entry.value);
        for (const auto& [key, value] : pending) {
            if (value) {
                contents.set(key, *value);
            } else if (const Value* fallback = registered.find(key)) {
                contents.set(key, *fallback);
            } else {
                contents.remove(key);
            }
        }
        return contents;
    }

    // Queues the changes since observers last heard; returns whether the
    // caller must drain the queue (no other thread is doing so).
    bool takeChanges() WEX_REQUIRES(mutex) {
        if (!delivered) return false;
        Value::Dictionary now = effective();
        Changes changes = differences(*delivered, now);
        delivered = std::move(now);
        queue.insert(queue.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
        if (delivering || queue.empty()) return false;
        delivering = true;
        return true;
    }

    // Watches the suite's folder, or, while it is missing, its nearest
    // existing ancestor until it is made again.
    void watchFolder(const std::weak_ptr<Defaults>& owner) WEX_REQUIRES(mutex) {
        using platform::posix::FileEvents;
        const Path folder = file.folder();
        while (true) {
            try {
                // Written, created, renamed into place, moved away or deleted; an
                // empty name when events were lost (reread then), `ended` when
                // the folder itself went away.
                watch = watcher->watch(
                    folder,
                    FileEvents::written | FileEvents::created | FileEvents::movedIn | FileEvents::movedOut |
                        FileEvents::removed,
                    [weak = owner, fileName = file.fileName()](const platform::posix::FileEvent& event) {
                        const auto self = weak.lock();
                        if (!self) return;
                        if (event.events.intersects(FileEvents::ended)) {
                            self->folderWentAway();
                        } else if (event.name.empty() || event.name == fileName) {
                            self->deliverExternalChanges();
                        }
                    });
                parentWatch.cancel();
                return;
            } catch (const platform::posix::PosixError& error) {
                if (error.code() != ENOENT) throw;
            }
            // The folder is missing: wait for it to be made again below its
            // nearest existing ancestor.
            Path missing = folder;
            while (missing.has_parent_path() && missing.parent_path() != missing &&
                   !std::filesystem::exists(missing.parent_path())) {
                missing = missing.parent_path();
            }
            parentWatch = watcher->watch(
                missing.parent_path(), FileEvents::created | FileEvents::movedIn,
                [weak = owner, name = missing.filename().string()](const platform::posix::FileEvent& event) {
                    if (!event.name.empty() && event.name != name) return;
                    if (const auto self = weak.lock()) self->folderWentAway();
                });
            // Made meanwhile: try the folder again.
            if (!std::filesystem::exists(missing)) return;
        }
    }
};

// MARK: - Process-wide objects

DefaultsWatching::DefaultsWatching(platform::dispatch::ProcessThreads& threads) {
    try {
        watcher_ = platform::posix::FileWatcher::start();
    } catch (const platform::posix::PosixError& error) {
        reportError(error.errorDescription() + " (the process's defaults suites are watched on first use)");
        return;
    }
    {
        auto& slot = watcherSlot();
        const WexBase::UnfairLockGuard guard(slot.lock);
        slot.installed = watcher_;
    }
    threads.adopt("DefaultsWatcher", [watcher = watcher_] { endWatcher(watcher); });
}

DefaultsWatching::~DefaultsWatching() {
    if (!watcher_) return;
    {
        auto& slot = watcherSlot();
        const WexBase::UnfairLockGuard guard(slot.lock);
        if (slot.installed == watcher_) slot.installed = nullptr;
    }
    endWatcher(watcher_);
}

Defaults& Defaults::standard() {
    auto& shared = registry();
    std::string domain;
    {
        const WexBase::UnfairLockGuard lock(shared.mutex);
        if (shared.standard) return *shared.standard;
        domain = shared.domain.value_or(executableName());
    }
    Defaults* standard = suite(domain);
    {
        const WexBase::UnfairLockGuard stateLock(standard->state_->mutex);
        standard->state_->readsArguments = true;
    }
    const WexBase::UnfairLockGuard lock(shared.mutex);
    if (!shared.standard) shared.standard = standard;
    return *shared.standard;
}

Defaults* Defaults::suite(const std::string& name) {
    if (!isValidName(name)) return nullptr;
    auto& shared = registry();
    const WexBase::UnfairLockGuard lock(shared.mutex);
    auto& slot = shared.suites[name];
    if (!slot) slot = std::shared_ptr<Defaults>(new Defaults(name, platform::paths::preferencesDirectory()));
    return slot.get();
}

Defaults& Defaults::suiteOrStandard(const std::string& name) {
    if (Defaults* named = suite(name)) return *named;
    return standard();
}

void Defaults::setStandardDomain(const std::string& domain) {
    if (!isValidName(domain)) return;
    auto& shared = registry();
    const WexBase::UnfairLockGuard lock(shared.mutex);
    if (shared.standard && shared.standard->name() != domain) {
        reportError("The standard domain was set to \"" + domain + "\" after the standard defaults of \"" +
                    shared.standard->name() + "\" were in use; they stay in use.");
        return;
    }
    shared.domain = domain;
}

std::string Defaults::standardDomain() {
    auto& shared = registry();
    const WexBase::UnfairLockGuard lock(shared.mutex);
    if (shared.standard) return shared.standard->name();
    return shared.domain.value_or(executableName());
}

std::shared_ptr<Defaults> Defaults::open(const std::string& name, const Path& folder) {
    if (!isValidName(name)) throw DefaultsError("\"" + name + "\" cannot name a defaults suite");
    return std::shared_ptr<Defaults>(new Defaults(name, folder));
}

// MARK: - Reading and writing

Defaults::Defaults(std::string name, Path folder)
    : name_(std::move(name)), state_(std::make_unique<State>(std::move(folder), name_)) {}

Defaults::~Defaults() = default;

Defaults::Path Defaults::path() const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    return state_->file.path();
}

const Value::Dictionary& Defaults::argumentDomain() {
    static const Value::Dictionary domain = [] {
        std::vector<std::string> commandLine;
        std::ifstream stream("/proc/self/cmdline", std::ios::binary);
        std::string argument;
        while (std::getline(stream, argument, '\0')) commandLine.push_back(argument);
        return parseArgumentDomain(commandLine);
    }();
    return domain;
}

Value::Dictionary Defaults::parseArgumentDomain(const std::vector<std::string>& commandLine) {
    const auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    Value::Dictionary domain;
    for (std::size_t i = 1; i + 1 < commandLine.size();) {
        const std::string& argument = commandLine[i];
        // Long options ("--name") belong to the program, not to its defaults.
        if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-') {
            ++i;
            continue;
        }
        const std::string& text = commandLine[i + 1];
        const std::string folded = lower(text);
        Value value(text);
        if (folded == "yes" || folded == "true") {
            value = Value(true);
        } else if (folded == "no" || folded == "false") {
            value = Value(false);
        } else if (!text.empty() && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) == std::string::npos &&
                   text != "-") {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error == std::errc() && end == text.data() + text.size()) value = Value(number);
        }
        domain.set(argument.substr(1), std::move(value));
        i += 2;
    }
    return domain;
}

bool Defaults::objectIsForcedByArgument(std::string_view key) const {
    {
        const WexBase::UnfairLockGuard lock(state_->mutex);
        if (!state_->readsArguments) return false;
    }
    return argumentDomain().find(key) != nullptr;
}

std::optional<Value> Defaults::value(std::string_view key) const {
    if (objectIsForcedByArgument(key)) return *argumentDomain().find(key);
    const WexBase::UnfairLockGuard lock(state_->mutex);
    state_->refresh();
    const Value* value = state_->lookup(key);
    return value ? std::optional<Value>(*value) : std::nullopt;
}

void Defaults::setValue(const Value& value, const std::string& key) { setValues({{key, value}}); }

void Defaults::removeValue(const std::string& key) { store({{key, std::nullopt}}); }

void Defaults::setValues(const KeyChanges& changes) {
    KeyChanges checked;
    checked.reserve(changes.size());
    for (const auto& [key, value] : changes) {
        if (!value || value->isNull()) {
            checked.emplace_back(key, std::nullopt);
            continue;
        }
        // Refuse what the file cannot hold before anything changes.
        (void)WexBase::ValuePropertyList::write(*value, WexBase::PropertyListFormat::binary);
        checked.emplace_back(key, value);
    }
    store(std::move(checked));
}

void Defaults::store(KeyChanges changes) {
    if (changes.empty()) return;
    bool mustDrain = false;
    {
        State& state = *state_;
        const WexBase::UnfairLockGuard lock(state.mutex);
        for (auto& change : changes) {
            const std::string& key = change.first;
            std::erase_if(state.pending, [&](const Change& pending) { return pending.first == key; });
            state.pending.emplace_back(key, std::move(change.second));
        }
        try {
            // The update runs here, under the lock.
            state.stored = state.file.update(
                [&](Value::Dictionary& contents) WEX_REQUIRES(state.mutex) { return state.applyPending(contents); });
            state.loaded = true;
            state.pending.clear();
        } catch (const WexBase::Error& error) {
            std::string keys;
            for (const auto& change : changes) keys += (keys.empty() ? "\"" : ", \"") + change.first + "\"";
            reportError(error.errorDescription() + " (the change of " + keys +
                        " stays in this process until a later write succeeds)");
        }
        mustDrain = state.takeChanges();
    }
    if (mustDrain) drain();
}

Value Defaults::addValueIfAbsent(const Value& value, const std::string& key) {
    // Refuse what the file cannot hold (null included) before anything changes.
    (void)WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary);
    Value inForce = value;
    bool mustDrain = false;
    {
        State& state = *state_;
        const WexBase::UnfairLockGuard lock(state.mutex);
        // A value this process could not store yet is the one in force here.
        for (auto change = state.pending.rbegin(); change != state.pending.rend(); ++change) {
            if (change->first == key && change->second) return *change->second;
            if (change->first == key) break;
        }
        try {
            state.stored = state.file.update([&](Value::Dictionary& contents) {
                if (const Value* existing = contents.find(key)) {
                    inForce = *existing;
                    return false;
                }
                contents.set(key, value);
                return true;
            });
            state.loaded = true;
        } catch (const WexBase::Error& error) {
            std::erase_if(state.pending, [&](const Change& pending) { return pending.first == key; });
            state.pending.emplace_back(key, value);
            reportError(error.errorDescription() + " (the value of \"" + key +
                        "\" stays in this process until a later write succeeds)");
        }
        mustDrain = state.takeChanges();
    }
    if (mustDrain) drain();
    return inForce;
}

std::optional<Value> Defaults::modifyValue(const std::string& key, const Modification& change) {
    std::optional<Value> result;
    bool mustDrain = false;
    {
        State& state = *state_;
        const WexBase::UnfairLockGuard lock(state.mutex);
        state.stored = state.file.update([&](Value::Dictionary& contents) WEX_REQUIRES(state.mutex) {
            bool changed = state.applyPending(contents);
            const Value* current = contents.find(key);
            result = change(current ? std::optional<Value>(*current) : std::nullopt);
            if (result && result->isNull()) result.reset();
            if (!result) return contents.remove(key) || changed;
            if (current && *current == *result) return changed;
            contents.set(key, *result);
            return true;
        });
        state.loaded = true;
        state.pending.clear();
        mustDrain = state.takeChanges();
    }
    if (mustDrain) drain();
    return result;
}

void Defaults::removePersistentDomain() {
    bool mustDrain = false;
    {
        State& state = *state_;
        const WexBase::UnfairLockGuard lock(state.mutex);
        state.file.remove();
        state.stored = {};
        state.loaded = true;
        state.pending.clear();
        mustDrain = state.takeChanges();
    }
    if (mustDrain) drain();
}

std::optional<bool> Defaults::boolForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? found->boolValue() : std::nullopt;
}

std::optional<std::int64_t> Defaults::integerForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? found->integerValue() : std::nullopt;
}

std::optional<double> Defaults::doubleForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? found->numberValue() : std::nullopt;
}

std::optional<std::string> Defaults::stringForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? copyOf(found->stringValue()) : std::nullopt;
}

std::optional<WexBase::Data> Defaults::dataForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? copyOf(found->dataValue()) : std::nullopt;
}

std::optional<Value::Array> Defaults::arrayForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? copyOf(found->arrayValue()) : std::nullopt;
}

std::optional<Value::Dictionary> Defaults::dictionaryForKey(std::string_view key) const {
    const auto found = value(key);
    return found ? copyOf(found->dictionaryValue()) : std::nullopt;
}

void Defaults::registerDefaults(const Value::Dictionary& defaults) {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    for (const auto& entry : defaults) state_->registered.set(entry.key, entry.value);
    if (state_->delivered) state_->delivered = state_->effective(); // notifies nobody
}

Value::Dictionary Defaults::dictionaryRepresentation() const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    state_->refresh();
    return state_->effective();
}

// MARK: - Observation

WexBase::Cancellable Defaults::observe(std::string key, Observer observer) {
    return addObserver(std::move(key), std::move(observer));
}

WexBase::Cancellable Defaults::observeAll(Observer observer) { return addObserver(std::nullopt, std::move(observer)); }

bool Defaults::observesOtherProcesses() const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    return state_->watcher != nullptr && !state_->watchFailed;
}

WexBase::Cancellable Defaults::addObserver(std::optional<std::string> key, Observer observer) {
    State& state = *state_;
    {
        const WexBase::UnfairLockGuard lock(state.mutex);
        state.refresh();
        if (!state.delivered) state.delivered = state.effective();
        if (!state.watcher && !state.watchFailed) {
            try {
                std::string error;
                if (!platform::paths::ensureDirectory(state.file.folder(), &error)) {
                    throw DefaultsError("Could not create the preferences folder: " + error);
                }
                state.watcher = sharedWatcher();
                if (state.watcher) {
                    rememberWatchingSuite(weak_from_this(), [weak = weak_from_this()](const platform::posix::FileWatcher* ended) {
                        const auto self = weak.lock();
                        if (!self) return;
                        WexBase::Cancellable watch;
                        WexBase::Cancellable parentWatch;
                        {
                            const WexBase::UnfairLockGuard lock(self->state_->mutex);
                            if (self->state_->watcher.get() != ended) return;
                            self->state_->watcher = nullptr;
                            watch = std::move(self->state_->watch);
                            parentWatch = std::move(self->state_->parentWatch);
                        }
                        // Ended outside the lock; the watcher runs no handler any more.
                    });
                    state.watchFolder(weak_from_this());
                }
            } catch (const platform::posix::PosixError& error) {
                if (error.code() == ECANCELED) {
                    // The installed watcher stopped meanwhile: the program is ending.
                    state.watcher = nullptr;
                } else {
                    state.watchFailed = true;
                    reportError(error.errorDescription() + " (changes of other processes to " + name_ +
                                " will not be observed)");
                }
            } catch (const WexBase::Error& error) { // DefaultsError
                state.watchFailed = true;
                reportError(error.errorDescription() + " (changes of other processes to " + name_ +
                            " will not be observed)");
            }
        }
    }
    auto subscriber = std::make_shared<State::Subscriber>();
    subscriber->key = std::move(key);
    subscriber->observer = std::move(observer);
    {
        const WexBase::UnfairLockGuard lock(state.subscribers->mutex);
        subscriber->id = state.subscribers->nextId++;
        state.subscribers->list.push_back(subscriber);
    }
    return WexBase::Cancellable([weakList = std::weak_ptr<State::Subscribers>(state.subscribers), subscriber] {
        subscriber->active = false;
        if (const auto list = weakList.lock()) {
            const WexBase::UnfairLockGuard lock(list->mutex);
            std::erase(list->list, subscriber);
        }
    });
}

void Defaults::folderWentAway() {
    {
        const WexBase::UnfairLockGuard lock(state_->mutex);
        try {
            state_->watchFolder(weak_from_this());
        } catch (const WexBase::Error& error) {
            reportError(error.errorDescription() + " (changes of other processes to " + name_ +
                        " will not be observed)");
        }
    }
    // The file went with the folder, or a new one came with it.
    deliverExternalChanges();
}

void Defaults::deliverExternalChanges() {
    bool mustDrain = false;
    {
        const WexBase::UnfairLockGuard lock(state_->mutex);
        state_->refresh();
        mustDrain = state_->takeChanges();
    }
    if (mustDrain) drain();
}

void Defaults::drain() {
    State& state = *state_;
    while (true) {
        Changes batch;
        {
            const WexBase::UnfairLockGuard lock(state.mutex);
            if (state.queue.empty()) {
                state.delivering = false;
                return;
            }
            batch.swap(state.queue);
        }
        try {
            deliver(batch);
        } catch (...) {
            const WexBase::UnfairLockGuard lock(state.mutex);
            state.delivering = false;
            throw;
        }
    }
}

void Defaults::deliver(const Changes& changes) const {
    std::vector<std::shared_ptr<State::Subscriber>> subscribers;
    {
        const WexBase::UnfairLockGuard lock(state_->subscribers->mutex);
        subscribers = state_->subscribers->list;
    }
    for (const auto& [key, value] : changes) {
        for (const auto& subscriber : subscribers) {
            if (subscriber->active && (!subscriber->key || *subscriber->key == key)) subscriber->observer(key, value);
        }
    }
}

} // namespace platform::defaults
