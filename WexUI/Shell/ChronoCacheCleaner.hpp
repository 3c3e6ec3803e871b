#pragma once

// Clears the widget host's cache of last entries (<cache>/widgets/), so
// that the widgets start from fresh timelines. Nothing outside that folder
// is touched.
//
// GUARANTEES
// - cleanChronoCache() removes the folder's entries, never the folder's
//   parent or anything a symbolic link in it points to; a missing folder is
//   no failure. It throws WexBase::Error naming the first entry that cannot
//   be removed.
//
//   ChronoCacheCleaner().cleanChronoCache();   // the widget host's cache folder

#include <filesystem>
#include <memory>

namespace WexUI {

class ChronoCacheCleaner {
public:
    // Default folder: platform::paths::cacheDirectory() / "widgets".
    explicit ChronoCacheCleaner(std::filesystem::path folder = {});
    virtual ~ChronoCacheCleaner() = default;

    virtual void cleanChronoCache();
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

} // namespace WexUI
