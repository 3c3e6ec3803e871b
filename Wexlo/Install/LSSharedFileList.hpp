#pragma once

// The user's session login items: the programs the desktop starts at login
// from the visible entries of the autostart folder ($XDG_CONFIG_HOME/autostart).
// Our own helper's entry is never listed, added or removed here (the login
// agent owns it).
//
// GUARANTEES
// - items() is the last snapshot: the programs of entries that are not
//   hidden. A change in the folder takes a new snapshot on the main queue,
//   then calls the change handler there.
// - addItem() writes an entry for a program not listed yet; removeItem()
//   removes, for a listed program, every entry that starts it (a fresh
//   look at the folder), and nothing for a program not in the snapshot.
//
//   auto items = LSSharedFileList::sessionLoginItems(folder, ownEntry);
//   items->removeItem(helperPath);

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace Wexlo {

class LSSharedFileList : public std::enable_shared_from_this<LSSharedFileList> {
public:
    using Items = std::set<std::filesystem::path>;
    using ChangeHandler = std::function<void(LSSharedFileList&)>;

    // The list over `autostartFolder` (default: the user's), leaving out the
    // entry file named `ownEntry`; watches the folder.
    static std::shared_ptr<LSSharedFileList> sessionLoginItems(std::filesystem::path autostartFolder = {},
                                                               std::string ownEntry = {});

    Items items() const;
    bool containsItem(const std::filesystem::path& program) const;
    void addItem(const std::filesystem::path& program);
    void removeItem(const std::filesystem::path& program);

    ChangeHandler changeHandler() const;
    void setChangeHandler(ChangeHandler handler);

private:
    LSSharedFileList(std::filesystem::path folder, std::string ownEntry);
    void listDidChange();
    // The entries that start programs, by entry file.
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> entries() const;

    const std::filesystem::path folder_;
    const std::string ownEntry_;
    mutable WexBase::UnfairLock lock_;
    Items items_ WEX_GUARDED_BY(lock_);
    ChangeHandler changeHandler_ WEX_GUARDED_BY(lock_);
    WexBase::Cancellable watch_;
};

} // namespace Wexlo
