#pragma once

// A media application as the launcher lists it: its desktop-file id, its
// display name, the desktop entry's file and when it was last used.
//
// Equality and hashing take all four fields, so two records of one
// application that differ in any field are different values.
// Keyed form: "id", "name", "url" (a "file://" URL, escaped), "lastUsedDate"
// (a date), written in that order and all required on reading; other keys
// are ignored.

#include "WexFoundation/Coding/Forward.hpp"

#include "WexBase/Date.hpp"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::workspace {
struct DesktopEntry;
}

namespace WexNowPlaying {

struct NowPlayingAppRecord {
    std::string id;
    std::string name;
    std::filesystem::path url;
    WexBase::Date lastUsedDate;

    static NowPlayingAppRecord make(std::string id, std::string name, std::filesystem::path url,
                                    WexBase::Date lastUsedDate);
    // The record of a desktop entry (the application's "bundle"): its file,
    // identifier and best name; last used when its program was last read,
    // else distantPast(). Throws LodoFoundation::TextError "Bundle is missing
    // a bundle identifier" for an entry without one.
    static NowPlayingAppRecord make(const platform::workspace::DesktopEntry& bundle);
    // The entry's Name when there is an entry with one, else the file name
    // without ".desktop". Never fails.
    static std::string bestName(const platform::workspace::DesktopEntry* bundle, const std::filesystem::path& url);
    // The earliest date there is (1 January of year 1): never used.
    static WexBase::Date distantPast();

    // NowPlayingAppRecord(<id>, "<name>", <path>)
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingAppRecord decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingAppRecord&, const NowPlayingAppRecord&) = default;
};

// "file://" and the absolute path, every byte but unreserved ones and "/"
// escaped; and back (none for anything but a local file URL).
std::string fileURLString(const std::filesystem::path& path);
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url);

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::NowPlayingAppRecord> {
    std::size_t operator()(const WexNowPlaying::NowPlayingAppRecord& record) const noexcept;
};
