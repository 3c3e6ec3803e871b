#pragma once

// One release offered by an update feed: the build it brings, what the user
// is shown, and the file to download with its Ed25519 signature.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WexSoftwareUpdate {

struct AppcastFile {
    // https (http only on this computer, as platform::http allows).
    std::string url{};
    // The file's exact length in bytes.
    std::uint64_t length = 0;
    // The Ed25519 signature by the build's update key of the release's
    // statement: its build, version, length and the file's SHA-512 digest
    // (UpdateFileVerifier::signedStatement).
    std::vector<std::uint8_t> signature{};

    friend bool operator==(const AppcastFile&, const AppcastFile&) = default;
};

struct AppcastItem {
    // Compared with the running build's number; only higher ones are offered.
    std::int64_t buildNumber = 0;
    std::string displayVersion{};
    std::optional<std::string> releaseNotesURL{};
    std::optional<std::string> fullReleaseNotesURL{};
    // Absent only in feeds that offer nothing to download (tests, the null backend).
    std::optional<AppcastFile> file{};

    friend bool operator==(const AppcastItem&, const AppcastItem&) = default;
};

// A loaded feed: its items in the feed's order (the newest first, by
// convention; nothing here relies on it).
struct Appcast {
    std::vector<AppcastItem> items{};

    friend bool operator==(const Appcast&, const Appcast&) = default;
};

} // namespace WexSoftwareUpdate
