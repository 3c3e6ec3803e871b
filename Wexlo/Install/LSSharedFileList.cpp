/*
 * Keeps a snapshot of the programs started by autostart entries and renews it on folder events.
 * Queries read the snapshot under the lock, while adding and removing change only files. The
 * snapshot catches up when the watcher's event has reached listDidChange on the main queue, so
 * containsItem does not report a new item straight after addItem.
 */
#include "Wexlo/Install/LSSharedFileList.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/loginagent/AutostartAgent.hpp"
#include "platform/loginagent/AutostartEntry.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileWatcher.hpp"

#include <system_error>

namespace Wexlo {

std::shared_ptr<LSSharedFileList> LSSharedFileList::sessionLoginItems(std::filesystem::path autostartFolder,
                                                                       std::string ownEntry) {
    if (autostartFolder.empty()) autostartFolder = platform::loginagent::AutostartAgent::defaultAutostartFolder();
    auto list = std::shared_ptr<LSSharedFileList>(new LSSharedFileList(std::move(autostartFolder), std::move(ownEntry)));
    {
        // The folder is read before the lock is taken, so the lock is held only for the swap.
        Items first;
        for (const auto& [entry, program] : list->entries()) first.insert(program);
        WexBase::UnfairLockGuard guard(list->lock_);
        list->items_ = std::move(first);
    }
    // The folder is made when missing, so that the first entry written later is seen.
    std::error_code error;
    std::filesystem::create_directories(list->folder_, error);
    // One watcher serves all lists of the process and starts with the first of them.
    static const auto watcher = platform::posix::FileWatcher::start();
    using platform::posix::FileEvents;
    try {
        // The callback holds the list weakly: the list owns the watch, and a strong reference
        // would keep the list alive through it. Events are passed on to the main queue, where the
        // new snapshot is taken.
        list->watch_ = watcher->watch(list->folder_,
                                      FileEvents::created | FileEvents::written | FileEvents::removed |
                                          FileEvents::movedIn | FileEvents::movedOut,
                                      [weak = list->weak_from_this()](const platform::posix::FileEvent&) {
                                          platform::dispatch::postToMain(
                                              weak, [](LSSharedFileList& self) { self.listDidChange(); });
                                      });
    } catch (const std::exception&) {
        // Unwatchable (no such folder, no inotify): the snapshot stays as taken.
    }
    return list;
}

LSSharedFileList::LSSharedFileList(std::filesystem::path folder, std::string ownEntry)
    : folder_(std::move(folder)), ownEntry_(std::move(ownEntry)) {}

// Reads the folder afresh on each call; one that cannot be opened gives an empty result. A program
// started by two entries appears twice here, which removeItem needs, while the Items set folds
// both into one.
std::vector<std::pair<std::filesystem::path, std::filesystem::path>> LSSharedFileList::entries() const {
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> found;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder_, error)) {
        const auto name = file.path().filename().string();
        if (name.starts_with('.') || !name.ends_with(".desktop") || name == ownEntry_) continue;
        const auto entry = platform::loginagent::readAutostartEntry(file.path());
        if (entry && !entry->switchedOff && entry->program) found.emplace_back(file.path(), *entry->program);
    }
    return found;
}

LSSharedFileList::Items LSSharedFileList::items() const {
    WexBase::UnfairLockGuard guard(lock_);
    return items_;
}

bool LSSharedFileList::containsItem(const std::filesystem::path& program) const {
    WexBase::UnfairLockGuard guard(lock_);
    return items_.contains(program);
}

void LSSharedFileList::addItem(const std::filesystem::path& program) {
    if (containsItem(program)) return;
    const auto exec = platform::loginagent::quotedExecArgument(program.string());
    const auto name = program.filename().string();
    // Nothing is written when the path cannot be quoted for Exec or has no file name, as with one
    // ending in a slash.
    if (!exec || name.empty()) return;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + *exec + "\n";
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    // For /opt/x/tool the file is login-item-tool.desktop, with Name=tool.
    platform::posix::AtomicFile::replace(folder_ / ("login-item-" + name + ".desktop"),
                                         {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644);
}

void LSSharedFileList::removeItem(const std::filesystem::path& program) {
    if (!containsItem(program)) return;
    // entries() has finished reading the folder before the first removal, so deleting does not
    // disturb a running iteration. Paths must match exactly, as nothing is canonicalized, and a
    // file that cannot be removed is passed over.
    for (const auto& [entry, started] : entries()) {
        std::error_code ignored;
        if (started == program) std::filesystem::remove(entry, ignored);
    }
}

LSSharedFileList::ChangeHandler LSSharedFileList::changeHandler() const {
    WexBase::UnfairLockGuard guard(lock_);
    return changeHandler_;
}

void LSSharedFileList::setChangeHandler(ChangeHandler handler) {
    WexBase::UnfairLockGuard guard(lock_);
    changeHandler_ = std::move(handler);
}

void LSSharedFileList::listDidChange() {
    Items snapshot;
    for (const auto& [entry, program] : entries()) snapshot.insert(program);
    ChangeHandler handler;
    {
        WexBase::UnfairLockGuard guard(lock_);
        items_ = std::move(snapshot);
        // The handler is copied so that it can run after the lock is released; it may then call
        // items() or setChangeHandler(), which take the same lock.
        handler = changeHandler_;
    }
    if (handler) handler(*this);
}

} // namespace Wexlo
