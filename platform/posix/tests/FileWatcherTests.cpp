/*
 * Drives FileWatcher against real temporary folders: a test starts a watcher, registers a handler
 * with watch(), changes the file system and waits for the events that follow. Handlers run on the
 * watcher's thread and hand events to an Inbox, where the test thread waits through arrives(). The
 * cancel and stop tests hold a handler inside a promise instead, so that they can look at the
 * watcher while a delivery is under way. Tokens are declared after the objects their handlers
 * refer to and so are destroyed before them.
 */
#include "platform/posix/FileWatcher.hpp"
#include "platform/posix/PosixError.hpp"

#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>

namespace fs = std::filesystem;
using namespace platform::posix;
using namespace std::chrono_literals;

namespace {

// FileEvents::ended is not in this mask.
constexpr FileEvents kEverything = FileEvents::created | FileEvents::written | FileEvents::modified |
                                   FileEvents::attributes | FileEvents::removed | FileEvents::movedIn |
                                   FileEvents::movedOut;

// Waits until an event of the given kind for name arrived.
bool arrives(WexTesting::Inbox<FileEvent>& inbox, const std::string& name, FileEvents kind) {
    // Looks through the whole list, not just the newest event, so one that came before the wait
    // began counts too. One shared kind is enough: an event that carries several kinds at once
    // still matches.
    const auto seen = [&](const std::vector<FileEvent>& events) {
        return std::any_of(events.begin(), events.end(), [&](const FileEvent& event) {
            return event.name == name && event.events.intersects(kind);
        });
    };
    // The returned events are tested again, so the answer rests on what arrived and not on the
    // wait having ended.
    return seen(inbox.waitUntil(seen));
}

} // namespace

TEST(FileWatcher, SeesFilesCreatedWrittenRenamedAndRemovedInAFolder) {
    WexTesting::TemporaryFolder folder;
    auto watcher = FileWatcher::start();
    WexTesting::Inbox<FileEvent> inbox;
    auto token = watcher->watch(folder.path(), kEverything, [&](const FileEvent& event) { inbox.push(event); });

    // The temporary stream closes the file at the end of this statement, so the creation and the
    // finished write both lie behind the first wait.
    std::ofstream(folder.path() / "a") << "contents";
    EXPECT_TRUE(arrives(inbox, "a", FileEvents::created));
    EXPECT_TRUE(arrives(inbox, "a", FileEvents::written));
    // A rename inside one folder is seen as two events, movedOut under the old name and movedIn
    // under the new one.
    fs::rename(folder.path() / "a", folder.path() / "b");
    EXPECT_TRUE(arrives(inbox, "a", FileEvents::movedOut));
    EXPECT_TRUE(arrives(inbox, "b", FileEvents::movedIn));
    fs::remove(folder.path() / "b");
    EXPECT_TRUE(arrives(inbox, "b", FileEvents::removed));
}

TEST(FileWatcher, WatchesOneFileUntilItIsRemoved) {
    WexTesting::TemporaryFolder folder;
    const auto path = folder.path() / "watched";
    // The file has to exist before watch(), which throws for a missing path.
    std::ofstream(path) << "first";
    auto watcher = FileWatcher::start();
    WexTesting::Inbox<FileEvent> inbox;
    auto token = watcher->watch(path, FileEvents::modified | FileEvents::removed,
                                [&](const FileEvent& event) { inbox.push(event); });

    std::ofstream(path, std::ios::app) << "more";
    // Events about the watched path itself carry an empty name; only entries of a watched folder
    // are named.
    EXPECT_TRUE(arrives(inbox, "", FileEvents::modified));
    fs::remove(path);
    EXPECT_TRUE(arrives(inbox, "", FileEvents::removed));
    // The registration asked for modified and removed only, yet it is also told that it has ended.
    EXPECT_TRUE(arrives(inbox, "", FileEvents::ended));
}

// Kinds a registration did not ask for do not reach it, even when another
// registration of the same folder asks for them.
TEST(FileWatcher, EachRegistrationHearsTheKindsItAskedFor) {
    WexTesting::TemporaryFolder folder;
    auto watcher = FileWatcher::start();
    WexTesting::Inbox<FileEvent> removals;
    WexTesting::Inbox<FileEvent> everything;
    auto removalToken =
        watcher->watch(folder.path(), FileEvents::removed, [&](const FileEvent& event) { removals.push(event); });
    auto everythingToken =
        watcher->watch(folder.path(), kEverything, [&](const FileEvent& event) { everything.push(event); });

    std::ofstream(folder.path() / "a") << "contents";
    fs::remove(folder.path() / "a");
    EXPECT_TRUE(arrives(everything, "a", FileEvents::removed));
    EXPECT_TRUE(arrives(removals, "a", FileEvents::removed));
    // This asks for containment, not intersection: an event that carried removed together with
    // another kind would fail here.
    for (const auto& event : removals.values()) EXPECT_TRUE(FileEvents::removed.contains(event.events));
}

// cancel() waits for the handler that runs now; after it returns the
// handler never runs again. A handler may cancel its own registration.
TEST(FileWatcher, CancelWaitsForARunningHandlerAndEndsDelivery) {
    WexTesting::TemporaryFolder folder;
    auto watcher = FileWatcher::start();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<bool> returned{false};
    auto token = watcher->watch(folder.path(), FileEvents::created, [&](const FileEvent&) {
        // Only the first call blocks. A second one must not reach set_value(), which throws once
        // the promise is fulfilled.
        if (calls++ == 0) {
            entered.set_value();
            released.wait();
        }
    });
    WexTesting::Inbox<FileEvent> selfCancelled;
    // Declared ahead of the registration because the handler cancels through it. No file is
    // created until the assignment is done, so the handler finds the real token.
    WexBase::Cancellable selfToken;
    selfToken = watcher->watch(folder.path(), FileEvents::created, [&](const FileEvent& event) {
        selfCancelled.push(event);
        selfToken.cancel();
    });

    std::ofstream(folder.path() / "first") << "";
    entered.get_future().wait();
    // cancel() blocks while the handler is held, so it runs on another thread and leaves this one
    // free to release the handler.
    auto cancelling = std::async(std::launch::async, [&] {
        token.cancel();
        returned = true;
    });
    EXPECT_EQ(cancelling.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(returned);
    // Has to come before the wait below, or the handler, cancel() and this thread would wait for
    // each other forever.
    release.set_value();
    cancelling.wait();

    std::ofstream(folder.path() / "second") << "";
    EXPECT_TRUE(arrives(selfCancelled, "first", FileEvents::created));
    // A third registration proves the second event was read and delivered.
    WexTesting::Inbox<FileEvent> later;
    auto laterToken = watcher->watch(folder.path(), FileEvents::created, [&](const FileEvent& e) { later.push(e); });
    std::ofstream(folder.path() / "third") << "";
    EXPECT_TRUE(arrives(later, "third", FileEvents::created));
    // Three files were created, but both cancelled registrations heard of "first" alone.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(selfCancelled.values().size(), 1u);
}

TEST(FileWatcher, WatchingAMissingPathThrows) {
    auto watcher = FileWatcher::start();
    EXPECT_THROW((void)watcher->watch("/nonexistent/folder", FileEvents::created, [](const FileEvent&) {}),
                 PosixError);
}

// stop() waits for a running handler, ends the thread for good (watch()
// throws, tokens do nothing) and may be called again, or from a handler.
TEST(FileWatcher, StopWaitsForARunningHandlerAndEndsTheWatcher) {
    WexTesting::TemporaryFolder folder;
    auto watcher = FileWatcher::start();
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> handlerDone{false};
    auto token = watcher->watch(folder.path(), FileEvents::created, [&](const FileEvent&) {
        entered.set_value();
        released.wait();
        handlerDone = true;
    });
    std::ofstream(folder.path() / "first") << "";
    // The time limit turns a handler that never runs into a failure instead of a hang.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    // The flag is read right after stop() returns. Whether the release comes before or during
    // stop(), true means the handler had finished.
    auto stopping = std::async(std::launch::async, [&] {
        watcher->stop();
        return handlerDone.load();
    });
    release.set_value();
    EXPECT_TRUE(stopping.get()) << "stop() returned before the handler finished";
    EXPECT_TRUE(watcher->isStopped());
    EXPECT_THROW((void)watcher->watch(folder.path(), FileEvents::created, [](const FileEvent&) {}), PosixError);
    token.cancel();
    watcher->stop();

    auto other = FileWatcher::start();
    WexTesting::Inbox<bool> stoppedInside;
    auto selfStop = other->watch(folder.path(), FileEvents::created, [&](const FileEvent&) {
        // Called on the watcher's own thread, stop() cannot wait for the handler it is running in,
        // yet isStopped() must be true at once.
        other->stop();
        stoppedInside.push(other->isStopped());
    });
    std::ofstream(folder.path() / "second") << "";
    EXPECT_EQ(stoppedInside.waitFor(1), std::vector<bool>{true});
}
