#pragma once

// Key-value settings of a process (the standard defaults) and named suites
// shared by several processes (the app group's suite among them).
//
// STORAGE: each suite is one binary property list, "<name>.plist", in
// platform::paths::preferencesDirectory() (folder 0700, files 0600); see
// PreferencesFile for how it is written and read. The standard defaults are
// the suite named by the process's domain: the bundle identifier the process
// set at start-up with setStandardDomain(), else its executable name.
//
// CONSISTENCY: reads see the file as it is now (a cheap stat per read tells
// whether another process replaced it). A write is a read-modify-write of
// its keys (one, or several with setValues()) under the suite's file lock,
// so two processes writing different keys lose nothing. A write that cannot be stored (the folder is
// not writable, say) is reported with one error line and kept in this
// process; it is stored with the next write that succeeds.
// SHARED VALUES: a change that depends on a key's current value (an entry
// added to a stored list or map) goes through modifyValue(), which computes
// it from the value read from the file under the suite's lock: two
// processes changing different entries of one key lose nothing. Never
// write back a whole value computed from an earlier read.
//
// VALUES: anything a property list holds (no null anywhere inside; setting
// null removes the key). A lookup falls back to the registered defaults.
// Typed getters read a value of another kind as absent; doubleForKey() alone
// also reads integers.
//
// OBSERVATION: observers hear of every change of a key's value, including
// removal (the value then is the registered default, or absent), once and in
// the order the changes were seen. A change made through this object is
// delivered on the writing thread before the write returns; changes of other
// processes (and of other objects on the same file) on the one watcher
// thread (inotify) that serves every observed suite of the process, started
// by the first observe(). A suite whose folder is removed and made again is
// watched again. A token (WexBase::Cancellable)
// ends its registration when cancelled or destroyed: no new delivery starts
// after that, though one already running on another thread may finish. When a thread is delivering
// already, it delivers the new changes too (a write from inside a callback
// is heard after that callback returns). Callbacks run with no lock of this
// object held and may read or write it. Registering defaults notifies nobody.
//
// ARGUMENTS: the standard defaults also hold the argument domain, the pairs
// "-key value" of the process's command line: such a key reads as the
// command line gives it, over the stored and registered values (writes are
// stored but stay hidden while the argument stands). Values "YES"/"true" and
// "NO"/"false" (any case) read as Booleans, decimal integers as integers,
// anything else as text. Long options ("--name...") are not read.
//
// THREAD SAFETY: every operation may be called from any thread.
//
//   auto& defaults = Defaults::standard();
//   defaults.setValue(true, "WMDisableDiskLog");
//   if (defaults.boolForKey("WMDisableDiskLog").value_or(false)) ...
//   auto token = wexloGroupDefaults().observe("isHelperAppEnabled", [](const auto& key, const auto& value) { ... });

#include "WexBase/Cancellable.hpp"
#include "WexBase/Value.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::defaults {

using WexBase::Value;

class Defaults : public std::enable_shared_from_this<Defaults> {
public:
    using Path = std::filesystem::path;
    // Keys with their new values; nullopt removes the key.
    using KeyChanges = std::vector<std::pair<std::string, std::optional<Value>>>;
    // The key that changed and its value now (nullopt when it has none).
    using Observer = std::function<void(const std::string& key, const std::optional<Value>& value)>;

    // The process's standard defaults, created on first use.
    static Defaults& standard();
    // The process-wide object of a named suite, created on first use; nullptr
    // when the name cannot name a file (empty, ".", "..", holds "/" or NUL,
    // longer than 200 bytes). The standard domain's suite is standard().
    static Defaults* suite(const std::string& name);
    // suite(name), or standard() when the suite cannot be opened.
    static Defaults& suiteOrStandard(const std::string& name);

    // Sets the standard domain (the bundle identifier); call at start-up,
    // before the first use of standard(). An invalid name is ignored.
    static void setStandardDomain(const std::string& domain);
    static std::string standardDomain();

    // The argument domain of this process's command line, read once.
    static const Value::Dictionary& argumentDomain();
    // The argument domain of a command line (the program's name first).
    static Value::Dictionary parseArgumentDomain(const std::vector<std::string>& commandLine);
    // Whether the command line sets `key`, so that it overrides this object's
    // value (standard defaults only; always false for other suites).
    bool objectIsForcedByArgument(std::string_view key) const;

    // A separate object on the suite file "<folder>/<name>.plist" (tests and
    // tools; the system uses standard() and suite()). Throws DefaultsError
    // for a name that cannot name a file.
    static std::shared_ptr<Defaults> open(const std::string& name, const Path& folder);

    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    const std::string& name() const { return name_; }
    Path path() const;

    std::optional<Value> value(std::string_view key) const;
    // Throws ValueFormatError for a value a property list cannot hold (null
    // inside an array, text that is not UTF-8 ...); nothing changes then.
    void setValue(const Value& value, const std::string& key);
    void removeValue(const std::string& key);
    // Writes several keys in one read-modify-write under the suite's lock, so
    // other processes see all of the changes or none. A null value removes
    // its key; a key named twice takes its last value. Throws
    // ValueFormatError, before anything changes, as setValue() does.
    void setValues(const KeyChanges& changes);
    // Stores value under key unless the suite holds one already, deciding
    // under the suite's file lock, so that of several processes asking at
    // once exactly one stores its value. Returns the value in force: the one
    // found, else value. When the write fails, value is kept in this process
    // as a failed setValue() is (reported, stored with a later write), so
    // this process never creates a second one. Throws ValueFormatError, before
    // anything changes, as setValue() does. Registered defaults do not count.
    Value addValueIfAbsent(const Value& value, const std::string& key);
    // The key's new value from its current one; nullopt removes the key.
    using Modification = std::function<std::optional<Value>(const std::optional<Value>& current)>;
    // A cross-process read-modify-write of one key: under the suite's file
    // lock, reads the file as it is now (never a copy kept in this process),
    // calls change with the key's stored value (nullopt: none; registered
    // defaults do not count) and stores what it returns (nothing is written
    // when that equals the stored value). Returns the value now stored.
    // Changes of this process not stored yet are stored with it. change runs
    // under the suite's locks: it must not use this object. Throws what
    // change throws, ValueFormatError for a result a property list cannot
    // hold, and DefaultsError when the file cannot be read or written; then
    // nothing changes (nothing is kept in this process either: the caller
    // decides on a new read). Observers hear of the change as of a write.
    std::optional<Value> modifyValue(const std::string& key, const Modification& change);

    // Deletes the suite's file under its lock: every stored key goes, as by
    // removeValue() (observers here hear of each, other processes through
    // their watch), changes not stored yet included; registered defaults
    // stay. Throws DefaultsError when the file cannot be deleted (nothing
    // changes then).
    void removePersistentDomain();

    std::optional<bool> boolForKey(std::string_view key) const;
    std::optional<std::int64_t> integerForKey(std::string_view key) const;
    std::optional<double> doubleForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<WexBase::Data> dataForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;

    // Values that lookups fall back to; not stored. Later registrations of a
    // key replace earlier ones.
    void registerDefaults(const Value::Dictionary& defaults);
    // Every key's value, registered defaults included.
    Value::Dictionary dictionaryRepresentation() const;

    WexBase::Cancellable observe(std::string key, Observer observer);
    WexBase::Cancellable observeAll(Observer observer);
    // Whether observers hear of the changes of other processes: true once
    // observe() has set up the suite's watch, false before that and when the
    // watch could not be set up.
    bool observesOtherProcesses() const;

private:
    struct State;
    Defaults(std::string name, Path folder);
    void store(KeyChanges changes);
    WexBase::Cancellable addObserver(std::optional<std::string> key, Observer observer);
    void folderWentAway();
    void deliverExternalChanges();
    // Delivers queued changes until none are left (one thread at a time).
    void drain();
    void deliver(const std::vector<std::pair<std::string, std::optional<Value>>>& changes) const;

    const std::string name_;
    std::unique_ptr<State> state_;
};

} // namespace platform::defaults
