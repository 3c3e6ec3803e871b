/*
 * Keeps property-list values under string keys, either in a preferences file or in memory. Both
 * stores do their read-modify-write through modified(), which edits a dictionary while the calling
 * store holds its lock: the file store hands it the one PreferencesFile::update() lends out, the
 * in-memory store a copy of its own. setValue() and modifyValue() check a value before it reaches
 * the contents. Ordinary writes post nothing; observers hear only what goes through
 * postExternalChange().
 */
#include "platform/cloudkvs/KeyValueStore.hpp"

#include "platform/defaults/PreferencesFile.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValuePropertyList.hpp"

namespace platform::cloudkvs {

namespace {

// Validates by serializing: the bytes are thrown away, and only the exception for a value that
// cannot be written matters.
void checkStorable(const Value& value) {
    (void)WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::binary);
}

// Applies change to the key in contents; returns the key's new value, and
// sets changed when contents changed.
std::optional<Value> modified(Value::Dictionary& contents, const std::string& key,
                              const KeyValueStore::Modification& change, bool* changed = nullptr) {
    const Value* current = contents.find(key);
    auto result = change(current ? std::optional<Value>(*current) : std::nullopt);
    // A null value counts as a removal here too, so modifyValue() agrees with setValue() and never
    // stores a null.
    if (result && result->isNull()) result.reset();
    if (result) {
        checkStorable(*result);
        // Compared before set(), because current points into contents. If 5 is stored and change
        // returns 5, changed becomes false and contents stays untouched.
        const bool same = current && *current == *result;
        if (changed) *changed = !same;
        if (!same) contents.set(key, *result);
    } else {
        const bool removed = contents.remove(key);
        if (changed) *changed = removed;
    }
    return result;
}

} // namespace

void KeyValueStore::postExternalChange(std::optional<Value::Dictionary> userInfo) const {
    // The sender is this store's own address, which lets an observer listen to one store among
    // several on the same centre.
    center_.post(kDidChangeExternallyNotification, this, std::move(userInfo));
}

WexBase::SharedInstance<KeyValueStore>& defaultStoreInstance() {
    // Allocated once and never deleted, so it remains usable by code that runs while static
    // objects are being destroyed.
    static auto* const instance = new WexBase::SharedInstance<KeyValueStore>([] {
        const auto container = platform::paths::appGroupContainer(WexBase::BuildIdentity::appGroupIdentifier());
        return std::make_shared<FileKeyValueStore>(container.value_or(platform::paths::dataDirectory()) / "Library");
    });
    return *instance;
}

// MARK: - File store

struct FileKeyValueStore::State {
    explicit State(const std::filesystem::path& folder) : file(folder, "UbiquitousKeyValueStore") {}
    WexBase::UnfairLock mutex; // PreferencesFile is not thread-safe
    platform::defaults::PreferencesFile file WEX_GUARDED_BY(mutex);
};

FileKeyValueStore::FileKeyValueStore(const std::filesystem::path& folder, platform::dispatch::NotificationCenter& center)
    : KeyValueStore(center), state_(std::make_unique<State>(folder)) {}

FileKeyValueStore::~FileKeyValueStore() = default;

std::filesystem::path FileKeyValueStore::path() const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    return state_->file.path();
}

std::optional<Value> FileKeyValueStore::value(const std::string& key) const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    // Each lookup reads the contents through the file object again; found points into this local
    // dictionary, so the value is copied out before it goes.
    const Value::Dictionary contents = state_->file.read();
    const Value* found = contents.find(key);
    return found ? std::optional<Value>(*found) : std::nullopt;
}

void FileKeyValueStore::setValue(const Value& value, const std::string& key) {
    if (value.isNull()) {
        // Handled before the lock is taken, since removeValue() locks the same mutex itself.
        removeValue(key);
        return;
    }
    // Checked ahead of the lock and the update, so an unstorable value throws before the file is
    // involved.
    checkStorable(value);
    const WexBase::UnfairLockGuard lock(state_->mutex);
    state_->file.update([&](Value::Dictionary& contents) {
        contents.set(key, value);
        return true;
    });
}

void FileKeyValueStore::removeValue(const std::string& key) {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    // The result of remove() tells update() whether the contents changed; removing an absent key
    // reports no change.
    state_->file.update([&](Value::Dictionary& contents) { return contents.remove(key); });
}

std::optional<Value> FileKeyValueStore::modifyValue(const std::string& key, const Modification& change) {
    std::optional<Value> result;
    const WexBase::UnfairLockGuard lock(state_->mutex);
    // result is filled from inside the callback, because update() itself is only told whether
    // anything changed.
    state_->file.update([&](Value::Dictionary& contents) {
        bool changed = false;
        result = modified(contents, key, change, &changed);
        return changed;
    });
    return result;
}

Value::Dictionary FileKeyValueStore::dictionaryRepresentation() const {
    const WexBase::UnfairLockGuard lock(state_->mutex);
    return state_->file.read();
}

bool FileKeyValueStore::synchronize() {
    // Only a WexBase::Error from the read turns into false; other exceptions reach the caller.
    try {
        const WexBase::UnfairLockGuard lock(state_->mutex);
        (void)state_->file.read();
        return true;
    } catch (const WexBase::Error&) {
        return false;
    }
}

// MARK: - In-memory store

std::optional<Value> InMemoryKeyValueStore::value(const std::string& key) const {
    WexBase::UnfairLockGuard guard(lock_);
    const Value* found = contents_.find(key);
    return found ? std::optional<Value>(*found) : std::nullopt;
}

void InMemoryKeyValueStore::setValue(const Value& value, const std::string& key) {
    if (!value.isNull()) checkStorable(value);
    // Must be called without lock_ held, as setRemoteValue() takes it. A null value travels on as
    // nullopt and removes the key.
    setRemoteValue(value.isNull() ? std::nullopt : std::optional<Value>(value), key);
}

void InMemoryKeyValueStore::removeValue(const std::string& key) { setRemoteValue(std::nullopt, key); }

std::optional<Value> InMemoryKeyValueStore::modifyValue(const std::string& key, const Modification& change) {
    WexBase::UnfairLockGuard guard(lock_);
    // change works on a copy that replaces contents_ only at the end, so an exception from change
    // or from the check leaves the store as it was.
    Value::Dictionary contents = contents_;
    auto result = modified(contents, key, change);
    contents_ = std::move(contents);
    return result;
}

Value::Dictionary InMemoryKeyValueStore::dictionaryRepresentation() const {
    WexBase::UnfairLockGuard guard(lock_);
    return contents_;
}

bool InMemoryKeyValueStore::synchronize() {
    WexBase::UnfairLockGuard guard(lock_);
    // Counts every call, including those scripted to return false.
    ++synchronizeCount_;
    return synchronizeResult_;
}

void InMemoryKeyValueStore::postChange(std::int64_t reason, const std::vector<std::string>& keys) {
    Value::Array names(keys.begin(), keys.end());
    postExternalChange(Value::Dictionary{{kChangeReasonKey, reason}, {kChangedKeysKey, std::move(names)}});
}

// Stores the value without checking that a property list can hold it; setValue() does that check
// before coming here.
void InMemoryKeyValueStore::setRemoteValue(const std::optional<Value>& value, const std::string& key) {
    WexBase::UnfairLockGuard guard(lock_);
    if (value) {
        contents_.set(key, *value);
    } else {
        contents_.remove(key);
    }
}

void InMemoryKeyValueStore::replaceContents(Value::Dictionary contents) {
    WexBase::UnfairLockGuard guard(lock_);
    contents_ = std::move(contents);
}

void InMemoryKeyValueStore::setSynchronizeResult(bool result) {
    WexBase::UnfairLockGuard guard(lock_);
    synchronizeResult_ = result;
}

int InMemoryKeyValueStore::synchronizeCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return synchronizeCount_;
}

} // namespace platform::cloudkvs
