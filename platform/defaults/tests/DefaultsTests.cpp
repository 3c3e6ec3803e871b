/*
 * Exercises Defaults against real files in a temporary folder, with forked children or a second
 * object on the same file in the role of other processes. Children report through their exit
 * status and, where the order matters, wait on pipes that the parent closes to start them
 * together. Changes heard on a watcher's thread are collected by Heard, whose waits are bounded,
 * while a suite's own writes are checked without waiting. The fixture gives its tests a fresh
 * folder each and deletes it afterwards.
 */
#include "platform/defaults/Defaults.hpp"
#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/DefaultsWatching.hpp"
#include "platform/dispatch/ProcessThreads.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::defaults;
using WexBase::Data;
using WexBase::Date;
using WexBase::Value;
using Change = std::pair<std::string, std::optional<Value>>;

namespace {

constexpr const char* kSuite = "T.group.org.example.Wexlo";

// Runs body in a forked child process, which exits with 0 when body returns
// true. The child uses its own Defaults objects only.
pid_t spawn(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit status 0 stands for true, 1 for false and 2 for an exception. The exception is
        // caught here because it would otherwise unwind into the child's copy of the test runner;
        // _exit also skips the fixture's TearDown, which would delete the parent's folder.
        int status = 1;
        try {
            status = body() ? 0 : 1;
        } catch (...) {
            status = 2;
        }
        ::_exit(status);
    }
    return pid;
}

int exitStatus(pid_t pid) {
    int status = 0;
    // A failed fork, a failed wait and a death by signal all give -1, which no exit status (0 to
    // 255) can equal.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

Data contentsOf(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    // A file that cannot be opened yields empty data, so comparisons with expected bytes fail
    // rather than crash.
    return Data(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of this statement, so the bytes are in the file
    // when the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and keeps the permission bits, so a private regular file
    // compares equal to 0600.
    return info.st_mode & 0777;
}

// Collects what an observer hears and waits, bounded, for more.
class Heard {
public:
    Defaults::Observer observer() {
        // The callback keeps a pointer to this object and may run on a watcher's thread. The
        // object must outlive the observation; the tests declare it before the token, which is
        // then destroyed first.
        return [this](const std::string& key, const std::optional<Value>& value) {
            const std::lock_guard lock(mutex_);
            changes_.emplace_back(key, value);
            arrived_.notify_all();
        };
    }
    // Returns at once when the change has already arrived, and false after ten seconds without it.
    // Nothing is consumed: a change heard earlier also satisfies a later wait for an equal one.
    bool waitFor(const Change& change) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::find(changes_.begin(), changes_.end(), change) != changes_.end();
        });
    }
    std::vector<Change> changes() {
        const std::lock_guard lock(mutex_);
        // A copy made under the lock, since a watcher's thread may append while the caller
        // compares.
        return changes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Change> changes_;
};

class DefaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep parallel runs and tests apart; anything left by an
        // earlier process with the same id is deleted first.
        folder_ = fs::temp_directory_path() / ("wexlo-defaults-" + std::to_string(::getpid()) + "-" + test->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Each call opens a separate object on the same file, so a second one can stand for another
    // process.
    std::shared_ptr<Defaults> openSuite() const { return Defaults::open(kSuite, folder_); }

    fs::path folder_;
};

} // namespace

// Goes both ways: the parent must drop its cached absence after the child's writes, and a new
// child must see the parent's removal and addition next to the untouched "offset".
TEST_F(DefaultsTest, WrittenByOneProcessIsSeenByAnother) {
    const auto defaults = openSuite();
    EXPECT_FALSE(defaults->value("name")); // read (and cached) before the other process writes
    // A nested dictionary with an integer, a date with half a second and raw bytes, so that
    // equality later shows that the file keeps kinds and fractions.
    const Value record = Value::Dictionary{{"level", 80}, {"at", Date{700000000.5}}, {"raw", Data{1, 2}}};

    pid_t child = spawn([&] {
        const auto own = openSuite();
        // The value comes first and the key second: this stores "Left" under "name".
        own->setValue("Left", "name");
        own->setValue(record, "record");
        own->setValue(-7, "offset");
        return true;
    });
    ASSERT_EQ(exitStatus(child), 0);
    EXPECT_EQ(defaults->stringForKey("name"), "Left");
    EXPECT_EQ(defaults->value("record"), record);
    EXPECT_EQ(defaults->integerForKey("offset"), -7);

    defaults->removeValue("name");
    defaults->setValue(true, "flag");
    child = spawn([&] {
        const auto own = openSuite();
        return !own->value("name") && own->boolForKey("flag") == true && own->integerForKey("offset") == -7;
    });
    EXPECT_EQ(exitStatus(child), 0);
}

// If a writer replaced the file from a stale copy, keys the other one had stored in between would
// vanish and the total would fall short.
TEST_F(DefaultsTest, ConcurrentWritersInTwoProcessesLoseNoKey) {
    const auto defaults = openSuite();
    defaults->setValue("kept", "existing");
    constexpr int kKeysPerWriter = 40;

    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    const auto writer = [&](const std::string& prefix) {
        return spawn([&, prefix] {
            ::close(gate[1]);
            // The read returns 0 only when every write end of the pipe is closed. That is why the
            // child closes its inherited copy of gate[1] first; with it open, the child would wait
            // for itself.
            char ignored;
            (void)::read(gate[0], &ignored, 1); // returns when the parent closes the pipe
            const auto own = openSuite();
            for (int i = 0; i < kKeysPerWriter; ++i) own->setValue(i, prefix + std::to_string(i));
            return true;
        });
    };
    const pid_t first = writer("a");
    const pid_t second = writer("b");
    ::close(gate[0]);
    ::close(gate[1]); // both start now
    ASSERT_EQ(exitStatus(first), 0);
    ASSERT_EQ(exitStatus(second), 0);

    const auto all = defaults->dictionaryRepresentation();
    // Two writers with 40 keys each and the "existing" key of the parent make 81.
    EXPECT_EQ(all.size(), 2u * kKeysPerWriter + 1);
    EXPECT_EQ(defaults->stringForKey("existing"), "kept");
    for (int i = 0; i < kKeysPerWriter; ++i) {
        EXPECT_EQ(defaults->integerForKey("a" + std::to_string(i)), i);
        EXPECT_EQ(defaults->integerForKey("b" + std::to_string(i)), i);
    }
}

TEST_F(DefaultsTest, ObserversHearChangesOfAnotherProcessUntilCancelled) {
    const auto defaults = openSuite();
    Heard volume, everything;
    auto volumeToken = defaults->observe("volume", volume.observer());
    const auto allToken = defaults->observeAll(everything.observer());

    pid_t child = spawn([&] {
        const auto own = openSuite();
        own->setValue(7, "volume");
        own->setValue("x", "other");
        return true;
    });
    ASSERT_EQ(exitStatus(child), 0);
    // The child has finished writing, but the changes arrive later on a watcher's thread, hence
    // the bounded waits.
    ASSERT_TRUE(everything.waitFor({"volume", Value(7)}));
    ASSERT_TRUE(everything.waitFor({"other", Value("x")}));
    // The observer of one key hears that key alone, although "other" changed as well.
    EXPECT_EQ(volume.changes(), (std::vector<Change>{{"volume", Value(7)}}));

    volumeToken.cancel();
    child = spawn([&] {
        openSuite()->removeValue("volume");
        return true;
    });
    ASSERT_EQ(exitStatus(child), 0);
    ASSERT_TRUE(everything.waitFor({"volume", std::nullopt}));
    // The removal reached the observer of all keys, while the cancelled one still has its single
    // change from before.
    EXPECT_EQ(volume.changes().size(), 1u);
}

TEST_F(DefaultsTest, CorruptFileIsMovedAsideAndSuiteStartsEmpty) {
    const Data arrayRoot = WexBase::ValuePropertyList::write(Value::Array{1}, WexBase::PropertyListFormat::binary);
    const Data binary = WexBase::ValuePropertyList::write(Value::Dictionary{{"a", 1}},
                                                                WexBase::PropertyListFormat::binary);
    // Four kinds of damage: bytes in no known format, a valid list with the wrong root, a binary
    // list cut short by 3 bytes, and an empty file. The explicit length 22 keeps the zero byte
    // inside the first string: 19 characters of text, the zero, the 0xff byte and the literal's
    // own terminator.
    const std::string cases[] = {
        std::string("not a property list\0\xff", 22),
        std::string(arrayRoot.begin(), arrayRoot.end()),
        std::string(binary.begin(), binary.end() - 3),
        "",
    };
    int index = 0;
    for (const auto& bytes : cases) {
        SCOPED_TRACE(index);
        // A folder per case, so that the moved files counted below come from this case alone.
        const fs::path folder = folder_ / std::to_string(index++);
        fs::create_directories(folder);
        const fs::path file = folder / (std::string(kSuite) + ".plist");
        writeFile(file, bytes);

        ::testing::internal::CaptureStderr();
        const auto defaults = Defaults::open(kSuite, folder);
        EXPECT_FALSE(defaults->value("a"));
        EXPECT_TRUE(defaults->dictionaryRepresentation().empty());
        const std::string errors = ::testing::internal::GetCapturedStderr();
        // Two accesses give a single report, because after the move there is no file left to
        // complain about.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find("moved aside"), std::string::npos) << errors;

        EXPECT_FALSE(fs::exists(file));
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            // The rest of the name is a time stamp, so only its fixed part can be looked for.
            if (entry.path().filename().string().find(".plist.corrupt-") != std::string::npos) kept.push_back(entry.path());
        }
        ASSERT_EQ(kept.size(), 1u);
        // The unusable bytes are kept exactly as they were.
        EXPECT_EQ(contentsOf(kept[0]), Data(bytes.begin(), bytes.end()));

        // The suite stays usable after the move, and a second object proves that the new value
        // reached the disk.
        defaults->setValue(1, "fresh");
        EXPECT_EQ(Defaults::open(kSuite, folder)->integerForKey("fresh"), 1);
    }
}

TEST_F(DefaultsTest, WrongKindsReadAsAbsentAndRegisteredDefaultsFillIn) {
    const auto defaults = openSuite();
    defaults->registerDefaults({{"interval", 60}, {"name", "Default"}});
    defaults->setValue("Mine", "name");
    defaults->setValue(Data{1}, "blob");
    defaults->setValue(2.5, "ratio");
    defaults->setValue(Value::Array{1}, "list");
    defaults->setValue(Value::Dictionary{{"a", 1}}, "map");
    defaults->setValue(true, "flag");

    // These lines test whether the optional is empty, not the value in it: a stored value of
    // another kind reads as absent and is not converted. Even true is no integer, and 2.5 is not
    // rounded.
    EXPECT_FALSE(defaults->boolForKey("name"));
    EXPECT_FALSE(defaults->integerForKey("ratio"));
    EXPECT_FALSE(defaults->integerForKey("flag"));
    EXPECT_FALSE(defaults->stringForKey("interval"));
    EXPECT_FALSE(defaults->dataForKey("list"));
    EXPECT_FALSE(defaults->arrayForKey("map"));
    EXPECT_FALSE(defaults->dictionaryForKey("blob"));
    EXPECT_FALSE(defaults->doubleForKey("name"));

    EXPECT_EQ(defaults->boolForKey("flag"), true);
    EXPECT_EQ(defaults->doubleForKey("ratio"), 2.5);
    EXPECT_EQ(defaults->doubleForKey("interval"), 60.0); // integers read as doubles too
    EXPECT_EQ(defaults->dataForKey("blob"), Data{1});
    EXPECT_EQ(defaults->arrayForKey("list"), Value::Array{1});
    EXPECT_EQ(defaults->dictionaryForKey("map"), (Value::Dictionary{{"a", 1}}));

    // The stored value covers the registered one until it is removed; then "Default" shows
    // through.
    EXPECT_EQ(defaults->stringForKey("name"), "Mine");
    defaults->removeValue("name");
    EXPECT_EQ(defaults->stringForKey("name"), "Default");
    EXPECT_EQ(defaults->integerForKey("interval"), 60);
    EXPECT_FALSE(openSuite()->value("interval")); // registered defaults are not stored

    // An array holding a null Value has no property list form. The write throws, and the value is
    // not kept in memory either.
    EXPECT_THROW(defaults->setValue(Value::Array{Value()}, "bad"), WexBase::ValueFormatError);
    EXPECT_FALSE(defaults->value("bad"));
}

TEST_F(DefaultsTest, OwnChangesAreHeardBeforeTheWriteReturns) {
    const auto defaults = openSuite();
    defaults->registerDefaults({{"name", "Default"}});
    Heard heard;
    const auto token = defaults->observe("name", heard.observer());

    defaults->setValue("Other", "name");
    // Compared without waiting: a suite's own change must have been delivered by the time setValue
    // returns.
    EXPECT_EQ(heard.changes(), (std::vector<Change>{{"name", Value("Other")}}));
    defaults->removeValue("name"); // falls back to the registered default
    defaults->setValue("Default", "name"); // the value does not change: nothing to hear
    // The removal is heard as "Default", not as an absence, because observers get the value now in
    // force. The write after it leaves that value equal, so the list ends at two entries.
    EXPECT_EQ(heard.changes(), (std::vector<Change>{{"name", Value("Other")}, {"name", Value("Default")}}));

    // A write from inside a callback is heard after that callback returns.
    std::vector<std::string> order;
    const auto nested = defaults->observeAll([&](const std::string& key, const std::optional<Value>&) {
        order.push_back(key);
        // Writing from within a notification must neither hang nor get lost; a suite that held a
        // plain mutex while it called its observers would deadlock here.
        if (key == "first") defaults->setValue(1, "second");
    });
    defaults->setValue(1, "first");
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

TEST_F(DefaultsTest, FilesArePrivateAndWrittenWhole) {
    // This folder does not exist yet, so the first write has to create it, with access for the
    // owner only.
    const fs::path folder = folder_ / "Preferences";
    Defaults::open(kSuite, folder)->setValue(1, "k");

    const fs::path file = folder / (std::string(kSuite) + ".plist");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder / (std::string(kSuite) + ".plist.lock")), 0600u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Exactly the suite file and its lock file: no temporary is left after a write. The names are
    // sorted first because directory order is unspecified.
    EXPECT_EQ(names, (std::vector<std::string>{std::string(kSuite) + ".plist", std::string(kSuite) + ".plist.lock"}));

    const Data bytes = contentsOf(file);
    // The signature at the start of a binary property list.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
    EXPECT_EQ(WexBase::ValuePropertyList::read(bytes), (Value::Dictionary{{"k", 1}}));
}

// A writer killed between writing its temporary file and the rename leaves
// the temporary behind; the next write of the suite removes it, but not the
// temporary of a writer that is still at work.
TEST_F(DefaultsTest, NextWriteRemovesTemporariesOfKilledWritersOnly) {
    using platform::posix::AtomicFile;
    const fs::path file = folder_ / (std::string(kSuite) + ".plist");
    const auto temporaries = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            const auto name = entry.path().filename().string();
            if (AtomicFile::isTemporaryOf(name, file.filename().string())) names.push_back(name);
        }
        return names;
    };
    // The live writer reports over "ready" that its temporary exists and then blocks on "proceed",
    // so the order of events does not depend on timing.
    int proceed[2];
    int ready[2];
    ASSERT_EQ(::pipe(proceed), 0);
    ASSERT_EQ(::pipe(ready), 0);
    // Mid-write, until told to go on.
    const pid_t live = spawn([&] {
        ::close(proceed[1]); // so that the parent's close ends the read
        auto temporary = AtomicFile::create(file);
        temporary.write("partial");
        char byte = 0;
        // The read ends with 0 bytes when the parent closes its end, which counts as success here.
        // Returning from the body then destroys the uncommitted temporary.
        return ::write(ready[1], "r", 1) == 1 && ::read(proceed[0], &byte, 1) >= 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    // Killed mid-write.
    const pid_t killed = spawn([&] {
        auto temporary = AtomicFile::create(file);
        temporary.write("partial");
        ::raise(SIGKILL);
        return false;
    });
    int status = 0;
    ASSERT_EQ(::waitpid(killed, &status, 0), killed);
    // The status is examined directly, since exitStatus() gives the same -1 for a signal as for a
    // failed wait.
    ASSERT_TRUE(WIFSIGNALED(status));
    // One from the live writer and one from the killed one. The killed writer called create() as
    // well, and that left the live writer's temporary alone.
    ASSERT_EQ(temporaries().size(), 2u);

    openSuite()->setValue(1, "k");
    const auto left = temporaries();
    ASSERT_EQ(left.size(), 1u);
    // The survivor's name carries the live writer's process id between dots, which shows that the
    // right one was removed.
    EXPECT_NE(left[0].find("." + std::to_string(live) + "."), std::string::npos) << left[0];
    EXPECT_EQ(openSuite()->integerForKey("k"), 1);

    ::close(proceed[1]);
    // The killed child's copy of proceed[1] went with it, so the parent's close was the last one
    // and the live writer can finish.
    EXPECT_EQ(exitStatus(live), 0);
    // A temporary that was never committed disappears with its AtomicFile object.
    EXPECT_TRUE(temporaries().empty());
    for (const int fd : {proceed[0], ready[0], ready[1]}) ::close(fd);
}

TEST_F(DefaultsTest, FailedWriteIsKeptInProcessAndStoredByTheNextWrite) {
    const fs::path blocked = folder_ / "blocked"; // a file where the folder should be
    writeFile(blocked, "x");
    // Opening succeeds even though a plain file is in the way of the folder; the trouble shows up
    // with the first write.
    const auto defaults = Defaults::open(kSuite, blocked);

    ::testing::internal::CaptureStderr();
    defaults->setValue(1, "first");
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("stays in this process"), std::string::npos) << errors;
    // The value that could not be stored is still served from memory.
    EXPECT_EQ(defaults->integerForKey("first"), 1);

    fs::remove(blocked);
    // With the obstacle gone this write creates the folder and stores "first" along with "second",
    // as a separate object confirms.
    defaults->setValue(2, "second");
    const auto reader = Defaults::open(kSuite, blocked);
    EXPECT_EQ(reader->integerForKey("first"), 1);
    EXPECT_EQ(reader->integerForKey("second"), 2);
}

TEST_F(DefaultsTest, ProcessWideSuitesAndTheStandardDomain) {
    WexTesting::ScopedEnvironment environment;
    // Set before standard() is first called here, so that the standard file lands in the test's
    // folder.
    environment.set("WEXLO_HOME", folder_.string());
    Defaults::setStandardDomain("org.example.tool");
    EXPECT_EQ(Defaults::standardDomain(), "org.example.tool");
    EXPECT_EQ(Defaults::standard().name(), "org.example.tool");
    EXPECT_EQ(Defaults::standard().path(), platform::paths::preferencesDirectory() / "org.example.tool.plist");
    // Asking for a suite by the name of the standard domain gives the standard object itself, not
    // a second one on the same file.
    EXPECT_EQ(Defaults::suite("org.example.tool"), &Defaults::standard());

    ::testing::internal::CaptureStderr();
    Defaults::setStandardDomain("org.example.late"); // too late: the standard defaults stay
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("stay in use"), std::string::npos);
    EXPECT_EQ(Defaults::standard().name(), "org.example.tool");

    Defaults* suite = Defaults::suite("org.example.suite");
    ASSERT_NE(suite, nullptr);
    // Asking twice gives the same object, so a name stands for one suite throughout the process.
    EXPECT_EQ(Defaults::suite("org.example.suite"), suite);
    // Names that are refused: empty, the two dot names, one with a slash, one with a zero byte and
    // one of 201 characters. The three ways in answer differently: suite() gives null,
    // suiteOrStandard() falls back to the standard defaults and open() throws.
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(201, 'x')}) {
        EXPECT_EQ(Defaults::suite(bad), nullptr) << bad;
        EXPECT_EQ(&Defaults::suiteOrStandard(bad), &Defaults::standard());
        EXPECT_THROW(Defaults::open(bad, folder_), DefaultsError);
    }
}

TEST_F(DefaultsTest, SeveralKeysAreWrittenInOneUpdateThatAnotherProcessSeesWhole) {
    const auto defaults = openSuite();
    defaults->setValue("old", "removed");
    Heard heard;
    const auto token = defaults->observeAll(heard.observer());

    // A reader in another process polls until the first key appears; the
    // second must be there in the same file.
    const pid_t reader = spawn([&] {
        const auto own = openSuite();
        for (int attempt = 0; attempt < 20000; ++attempt) {
            // As soon as the first key shows up, the second must be there and the old one gone; a
            // file holding only part of the update would make the child return false.
            if (own->value("signature")) return own->value("value") == Value(true) && !own->value("removed");
            ::usleep(100);
        }
        return false;
    });
    // The whole batch is one replacement of the file; an empty optional removes its key.
    defaults->setValues({{"signature", Value(Data{1, 2, 3})}, {"value", Value(true)}, {"removed", std::nullopt}});
    EXPECT_EQ(exitStatus(reader), 0);
    // One change for each key, in the order in which they were given.
    EXPECT_EQ(heard.changes(), (std::vector<Change>{{"signature", Value(Data{1, 2, 3})}, {"value", Value(true)},
                                                    {"removed", std::nullopt}}));

    // A value the file cannot hold refuses the whole update.
    EXPECT_THROW(defaults->setValues({{"value", Value(false)}, {"bad", Value(Value::Array{Value()})}}),
                 WexBase::ValueFormatError);
    EXPECT_EQ(openSuite()->value("value"), Value(true));
    EXPECT_EQ(heard.changes().size(), 3u);
}

TEST_F(DefaultsTest, OneWatcherThreadServesEverySuiteAndARemadeFolderIsWatchedAgain) {
    const fs::path otherFolder = folder_ / "other";
    fs::create_directories(otherFolder);
    const auto first = openSuite();
    const auto second = Defaults::open("second", otherFolder);
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    Heard firstHeard, secondHeard;
    const auto firstToken = first->observeAll([&, observer = firstHeard.observer()](const auto& key, const auto& value) {
        {
            const std::lock_guard lock(mutex);
            // Records which thread delivers the change; the lock is needed because both callbacks
            // share the list.
            threads.push_back(std::this_thread::get_id());
        }
        observer(key, value);
    });
    const auto secondToken = second->observeAll([&, observer = secondHeard.observer()](const auto& key, const auto& value) {
        {
            const std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        }
        observer(key, value);
    });
    // Written through separate objects, so the observed suites learn of it from the watcher and
    // not from a write of their own.
    openSuite()->setValue(1, "a");
    Defaults::open("second", otherFolder)->setValue(2, "b");
    ASSERT_TRUE(firstHeard.waitFor({"a", Value(1)}));
    ASSERT_TRUE(secondHeard.waitFor({"b", Value(2)}));
    {
        const std::lock_guard lock(mutex);
        // One delivery per suite so far, and both must come from the same thread.
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
    }

    // The whole folder goes (the key with it) and is made again, deeper
    // levels first missing too; a write there is heard.
    fs::remove_all(otherFolder);
    // The loss is awaited before the folder is made again; otherwise removal and new write might
    // be noticed as one step and the absence never heard.
    ASSERT_TRUE(secondHeard.waitFor({"b", std::nullopt}));
    fs::create_directories(otherFolder);
    Defaults::open("second", otherFolder)->setValue(3, "b");
    ASSERT_TRUE(secondHeard.waitFor({"b", Value(3)}));

    // Takes both suites' folders at once, since the other one lies below this one.
    fs::remove_all(folder_);
    ASSERT_TRUE(firstHeard.waitFor({"a", std::nullopt}));
    fs::create_directories(otherFolder); // the suite's folder and the other below it, in one go
    openSuite()->setValue(4, "a");
    Defaults::open("second", otherFolder)->setValue(5, "b");
    EXPECT_TRUE(firstHeard.waitFor({"a", Value(4)}));
    EXPECT_TRUE(secondHeard.waitFor({"b", Value(5)}));
}

namespace {

// Set when the thread that made it ends: thread-local objects are destroyed
// as their thread ends, before a join of it returns.
struct ThreadEnd {
    // Shared with the test, so the flag stays valid whether the thread or the test's scope ends
    // first.
    std::shared_ptr<std::atomic<bool>> ended;
    ~ThreadEnd() {
        // The pointer is empty until the callback fills it in, so an object without a flag reports
        // nothing.
        if (ended) ended->store(true);
    }
};

} // namespace

// A runtime's watcher: suites that start observing while it is installed
// hear other processes through its thread; its threads' stop joins that
// thread and the suites let go of it (observing again then watches nothing,
// silently); once it ends, the process's own watcher serves them again.
TEST_F(DefaultsTest, AWatcherOwnedByProcessThreadsServesTheSuitesUntilItsStop) {
    // Opened outside the block below, so the same suite lives through the watcher's start, stop
    // and end.
    const auto suite = openSuite();
    auto watcherEnded = std::make_shared<std::atomic<bool>>(false);
    {
        platform::dispatch::ProcessThreads threads;
        const DefaultsWatching watching{threads};
        Heard heard;
        const auto token = suite->observeAll([&, observer = heard.observer()](const auto& key, const auto& value) {
            // Created on the watcher's thread at the first delivery and destroyed when that thread
            // ends, which then sets the flag.
            thread_local ThreadEnd end;
            end.ended = watcherEnded;
            observer(key, value);
        });
        EXPECT_TRUE(suite->observesOtherProcesses());
        openSuite()->setValue(1, "a");
        ASSERT_TRUE(heard.waitFor({"a", Value(1)}));

        threads.stop();
        // Read right after stop(), without waiting: only a joined thread is certain to have
        // destroyed its thread-local objects by now.
        EXPECT_TRUE(*watcherEnded) << "the watcher's thread was not joined";
        EXPECT_FALSE(suite->observesOtherProcesses());
        // Observing after the stop is accepted, but no watch comes of it while the stopped watcher
        // is still installed.
        const auto again = suite->observeAll([](const auto&, const auto&) {});
        EXPECT_FALSE(suite->observesOtherProcesses());
    }
    Heard later;
    const auto token = suite->observeAll(later.observer());
    // With the block left, a new observation is served again, and the write below from another
    // object must be heard.
    EXPECT_TRUE(suite->observesOtherProcesses());
    openSuite()->setValue(2, "a");
    EXPECT_TRUE(later.waitFor({"a", Value(2)}));
}

TEST(DefaultsArguments, CommandLinePairsBecomeTypedValues) {
    // The word after a key is its value even when it begins with a dash: "-Count" takes "-12" and
    // gives the integer -12. "12a" is not a number throughout and stays a string, and
    // "--gtest_filter=X" does not take "-WMStaging" as its value.
    const auto domain = Defaults::parseArgumentDomain(
        {"program", "--gtest_filter=X", "-WMStaging", "YES", "-Off", "false", "-Count", "-12", "-Name", "12a", "loose", "-Last"});
    // find() gives null for an absent key; the empty Value in its place lets the comparison fail
    // instead of following a null pointer.
    EXPECT_EQ(domain.find("WMStaging") ? *domain.find("WMStaging") : Value(), Value(true));
    EXPECT_EQ(domain.find("Off") ? *domain.find("Off") : Value(), Value(false));
    EXPECT_EQ(domain.find("Count") ? *domain.find("Count") : Value(), Value(std::int64_t{-12}));
    EXPECT_EQ(domain.find("Name") ? *domain.find("Name") : Value(), Value("12a"));
    // A key without a value after it, and words that are no key, are not read.
    EXPECT_EQ(domain.find("Last"), nullptr);
    EXPECT_EQ(domain.find("loose"), nullptr);
}

// The child half: the test program started again with "-WMArgumentKey YES".
TEST(DefaultsArguments, ChildSeesTheArgumentOverStoredValues) {
    if (std::getenv("WEXLO_DEFAULTS_ARGUMENT_CHILD") == nullptr) GTEST_SKIP() << "runs as a child only";
    auto& standard = Defaults::standard();
    // Stores the opposite of the argument, so the true read below can come only from the command
    // line.
    standard.setValue(false, "WMArgumentKey");
    EXPECT_TRUE(standard.objectIsForcedByArgument("WMArgumentKey"));
    EXPECT_EQ(standard.boolForKey("WMArgumentKey"), true);
    EXPECT_FALSE(standard.objectIsForcedByArgument("WMOtherKey"));
    const auto suite = Defaults::open("Other", platform::paths::preferencesDirectory());
    // Arguments cover the standard defaults alone; a named suite ignores them.
    EXPECT_FALSE(suite->objectIsForcedByArgument("WMArgumentKey"));
}

TEST(DefaultsArguments, StandardDefaultsReadTheCommandLine) {
    // The child is started with the argument, so the check that it is absent would fail there.
    if (std::getenv("WEXLO_DEFAULTS_ARGUMENT_CHILD") != nullptr) GTEST_SKIP();
    EXPECT_FALSE(Defaults::standard().objectIsForcedByArgument("WMArgumentKey"));
    // A home of its own keeps the value stored by the child out of the user's real preferences.
    const fs::path home = fs::temp_directory_path() / ("wexlo-defaults-arguments-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("WEXLO_DEFAULTS_ARGUMENT_CHILD", "1", 1);
        ::setenv("WEXLO_HOME", home.c_str(), 1);
        // The link resolves to the running test program, which is started again with a filter for
        // the child half. execl returns only on failure, and then the child leaves with 127.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--gtest_filter=DefaultsArguments.ChildSeesTheArgumentOverStoredValues",
                "-WMArgumentKey", "YES", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A failed expectation makes the child's test run exit with a non-zero status, so 0 carries
    // its verdict back.
    EXPECT_EQ(exitStatus(pid), 0);
    fs::remove_all(home);
}

// Several processes that each create a value unless one is stored end up
// with one value among them; a later call keeps it, and a value this process
// failed to store is not replaced by a second one.
TEST_F(DefaultsTest, AddValueIfAbsentStoresExactlyOneValueAmongProcesses) {
    // "gate" releases all creators together, and "results" brings back the value each of them was
    // given.
    int gate[2];
    int results[2];
    ASSERT_EQ(::pipe(gate), 0);
    ASSERT_EQ(::pipe(results), 0);
    std::vector<pid_t> creators;
    for (int index = 0; index < 4; ++index) {
        creators.push_back(spawn([&, index] {
            ::close(gate[1]);
            char ignored;
            (void)::read(gate[0], &ignored, 1);
            // Returns the value in force afterwards: the creator's own if it came first, otherwise
            // the one already stored.
            const auto inForce = openSuite()->addValueIfAbsent(Value("creator-" + std::to_string(index)), "id");
            const std::string text = inForce.stringValue() ? *inForce.stringValue() + "\n" : "?\n";
            // A write this short to a pipe is atomic, so the lines of the four creators cannot
            // mix.
            return ::write(results[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]);
    for (const pid_t creator : creators) ASSERT_EQ(exitStatus(creator), 0);
    ::close(results[1]);
    std::string answers;
    char buffer[256];
    // Ends when read returns 0, which needs every write end closed: the creators have exited and
    // the parent has closed its own.
    for (ssize_t count; (count = ::read(results[0], buffer, sizeof buffer)) > 0;) answers.append(buffer, count);
    ::close(results[0]);

    const auto stored = openSuite()->stringForKey("id");
    ASSERT_TRUE(stored);
    std::string expected;
    // All four answers must be the same line, so the order in which the creators finished does not
    // matter.
    for (int index = 0; index < 4; ++index) expected += *stored + "\n";
    EXPECT_EQ(answers, expected) << "every process must get the one stored value";
    EXPECT_EQ(openSuite()->addValueIfAbsent(Value("late"), "id"), Value(*stored));

    const fs::path blocked = folder_ / "blocked";
    writeFile(blocked, "x");
    const auto unwritable = Defaults::open(kSuite, blocked);
    ::testing::internal::CaptureStderr();
    // The folder cannot be made, so the value lives in this process only; the second call must
    // still find it and not put "second" in its place.
    EXPECT_EQ(unwritable->addValueIfAbsent(Value("first"), "id"), Value("first"));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(unwritable->addValueIfAbsent(Value("second"), "id"), Value("first"));
    EXPECT_EQ(unwritable->stringForKey("id"), "first");
    // An empty Value cannot be stored and is refused with an exception, not kept in memory like
    // the value above.
    EXPECT_THROW(unwritable->addValueIfAbsent(Value(), "other"), WexBase::ValueFormatError);
}

TEST_F(DefaultsTest, ModifyValueChangesTheStoredValueNotACopyAndStoresNothingOnFailure) {
    const auto defaults = openSuite();
    Heard heard;
    const auto token = defaults->observe("list", heard.observer());
    defaults->setValue(Value::Array{"a"}, "list");
    // Another object on the file stands for another process: this one's copy is stale.
    openSuite()->setValue(Value::Array{"a", "b"}, "list");
    std::optional<Value> seen;
    const auto appended = [&](const std::optional<Value>& current) -> std::optional<Value> {
        seen = current;
        // An absent value or one that is no array starts an empty list.
        Value::Array list = current && current->arrayValue() ? *current->arrayValue() : Value::Array{};
        list.push_back("c");
        return Value(std::move(list));
    };
    // This object last wrote ["a"], while the file now holds ["a", "b"]. Working on the stale copy
    // would give ["a", "c"] and lose "b".
    EXPECT_EQ(defaults->modifyValue("list", appended), Value(Value::Array{"a", "b", "c"}));
    EXPECT_EQ(seen, Value(Value::Array{"a", "b"}));
    EXPECT_EQ(openSuite()->value("list"), Value(Value::Array{"a", "b", "c"}));
    // Looks for the change among all those heard, since the other object's write may or may not
    // have been announced separately before it.
    EXPECT_TRUE(heard.waitFor(Change("list", Value(Value::Array{"a", "b", "c"}))));

    // A change that throws, or a result no property list holds, stores nothing.
    const auto before = contentsOf(defaults->path());
    EXPECT_THROW(defaults->modifyValue("list", [](const auto&) -> std::optional<Value> { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_THROW(defaults->modifyValue("list", [](const auto&) { return std::optional<Value>(Value::Array{Value()}); }),
                 WexBase::ValueFormatError);
    EXPECT_EQ(contentsOf(defaults->path()), before);
    // An unchanged value writes nothing; none removes the key.
    EXPECT_EQ(defaults->modifyValue("list", [](const auto& current) { return current; }), Value(Value::Array{"a", "b", "c"}));
    EXPECT_EQ(contentsOf(defaults->path()), before);
    // An empty result removes the key, and the call returns the same emptiness.
    EXPECT_EQ(defaults->modifyValue("list", [](const auto&) { return std::optional<Value>(); }), std::nullopt);
    EXPECT_FALSE(openSuite()->value("list"));

    // A suite that cannot be written keeps nothing in the process.
    const fs::path blocked = folder_ / "blocked";
    writeFile(blocked, "x");
    const auto unwritable = Defaults::open(kSuite, blocked);
    // Differs from setValue, which keeps a value it could not store: here the caller gets the
    // exception and the process keeps no trace of the change.
    EXPECT_THROW(unwritable->modifyValue("list", appended), DefaultsError);
    EXPECT_FALSE(unwritable->value("list"));
}

TEST_F(DefaultsTest, ModifyValueOfSeveralProcessesLosesNoEntry) {
    constexpr int kEntriesPerWriter = 40;
    const auto defaults = openSuite();
    EXPECT_FALSE(defaults->value("entries")); // a copy the writers make stale
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> writers;
    // Three writers whose prefixes keep their entries apart: a0 to a39, b0 to b39 and c0 to c39.
    for (const std::string prefix : {"a", "b", "c"}) {
        writers.push_back(spawn([&, prefix] {
            ::close(gate[1]);
            char ignored;
            (void)::read(gate[0], &ignored, 1);
            const auto own = openSuite();
            for (int i = 0; i < kEntriesPerWriter; ++i) {
                own->modifyValue("entries", [&](const std::optional<Value>& current) -> std::optional<Value> {
                    // All entries share one dictionary under one key, so each step has to start
                    // from the stored dictionary; starting from an old copy would drop what the
                    // others added.
                    Value::Dictionary entries = current && current->dictionaryValue() ? *current->dictionaryValue()
                                                                                       : Value::Dictionary{};
                    entries.set(prefix + std::to_string(i), i);
                    return Value(std::move(entries));
                });
            }
            return true;
        }));
    }
    ::close(gate[0]);
    ::close(gate[1]); // all start now
    for (const pid_t writer : writers) ASSERT_EQ(exitStatus(writer), 0);
    const auto entries = defaults->dictionaryForKey("entries");
    ASSERT_TRUE(entries);
    // 3 writers with 40 entries each make 120.
    EXPECT_EQ(entries->size(), 3u * kEntriesPerWriter);
}

TEST_F(DefaultsTest, RemovedDomainLeavesNoFileAndEveryoneHearsItsKeysGo) {
    const auto defaults = openSuite();
    // The registered 3 lies beneath the stored 7 and must come to light when the file goes.
    defaults->registerDefaults({{"volume", 3}});
    defaults->setValues({{"volume", Value(7)}, {"name", Value("Left")}});
    const auto other = openSuite();
    Heard here, there;
    const auto hereToken = defaults->observeAll(here.observer());
    const auto thereToken = other->observeAll(there.observer());
    // Makes sure the second object has the stored value before the file is deleted.
    ASSERT_EQ(other->integerForKey("volume"), 7);

    defaults->removePersistentDomain();
    EXPECT_FALSE(fs::exists(defaults->path()));
    EXPECT_TRUE(here.waitFor({"name", std::nullopt}));
    // Heard as 3 and not as an absence, because the registered default takes over.
    EXPECT_TRUE(here.waitFor({"volume", Value(3)})) << "registered defaults stay";
    EXPECT_TRUE(there.waitFor({"name", std::nullopt})) << "another object on the file hears it through its watch";
    EXPECT_FALSE(other->value("name"));

    // Nothing left to delete is no failure; a later write makes the file again.
    defaults->removePersistentDomain();
    pid_t child = spawn([&] {
        openSuite()->removePersistentDomain();
        return true;
    });
    ASSERT_EQ(exitStatus(child), 0);
    defaults->setValue(1, "fresh");
    EXPECT_EQ(openSuite()->integerForKey("fresh"), 1);
    // The new file holds only what was written after the deletion; no key returns from a copy in
    // memory.
    EXPECT_FALSE(openSuite()->value("name"));
}
