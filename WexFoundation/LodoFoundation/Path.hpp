#pragma once

// A file-system path value and the operations the system adds to it: bundle
// inspection, emptiness and size queries, path arithmetic, permission changes,
// the "-" convention for standard input and output, and existence checks
// that fail with readable texts.
//
// The value is the path text; nothing is normalised. Components split at "/",
// with a leading "/" as a component of its own ("/a/b" is "/", "a", "b").
// Existence and folder tests follow symbolic links.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexFoundation/LodoFoundation/FailureMode.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LodoFoundation {

class Path {
public:
    struct BundleVersionInfo {
        std::string version;
        std::string build;
        friend bool operator==(const BundleVersionInfo&, const BundleVersionInfo&) = default;
    };

    Path() = default;
    explicit Path(std::string text) : text_(std::move(text)) {}

    // The absolute, percent-decoded path of a "file:" URL (with an empty or
    // "localhost" host). Text without a scheme is taken as a path and made
    // absolute. Any other URL has no path.
    static std::optional<Path> fromURL(std::string_view url);

    // "app", "bundle", "appex", "framework".
    static const std::set<std::string>& bundleExtensions();
    // "-": standard input or output.
    static const Path& stdio();

    const std::string& string() const { return text_; }
    bool isEmpty() const { return text_.empty(); }

    // --- The path value's own operations.
    std::vector<std::string> components() const;
    std::string lastComponent() const;
    std::string lastComponentWithoutExtension() const;
    // The text after the last "." of the last component (not for ".x" names).
    std::optional<std::string> extension() const;
    // A right side starting with "/" replaces the left side.
    Path joining(const Path& relative) const;
    bool exists() const;
    bool isDirectory() const;
    // One level, in the listing's order; empty when the folder cannot be listed.
    std::vector<Path> children() const;

    // --- Queries (none fails).
    bool isBundle() const;
    bool isAppBundle() const;
    // From the bundle's Info.plist (Contents/Info.plist, or Info.plist at
    // its top): CFBundleExecutable under Contents/MacOS (or the top).
    std::optional<Path> executablePath() const;
    std::optional<BundleVersionInfo> bundleVersionInfo() const;
    std::optional<std::string> bundleIdentifier() const;
    // A folder whose only children, if any, are ".DS_Store" files.
    bool isEmptyDirectory() const;
    // Bytes of a file; none for folders and unreadable items.
    std::optional<std::int64_t> fileSize() const;
    // All components but the last; "/" and "a" give the empty path.
    Path removingLastComponent() const;
    // The user's home folder written as "~".
    Path abbreviatingWithTilde() const;
    // The trimmed text is exactly "-".
    bool isTTY() const;

    // --- New paths (none fails).
    // The path without the base as leading prefix: /a/b/c relative to /a is
    // b/c, to "/" it is a/b/c; the base itself gives the empty path; a path
    // that does not start with the base is returned unchanged.
    Path relative(const Path& base) const;
    // /d/photo.jpg with "-2" gives /d/photo-2.jpg.
    Path appendingSuffix(std::string_view suffix) const;
    // /d/report.pdf with "zip" gives /d/report.pdf.zip.
    Path appendingExtension(std::string_view extension) const;

    // --- Operations on the file system (each throws on failure).
    // Joins the relative part and creates it (with missing parents) unless it
    // is a folder already; a system error when that fails.
    Path creatingSubpath(const Path& relative) const;
    // The whole file's contents; a system error when it cannot be read.
    WexFoundation::Data mappedIfSafe() const;
    // Sets the permission bits; a system error when that fails.
    void chmod(std::uint16_t mode) const;
    // The path and everything below it, symbolic links neither followed nor
    // changed. TextError "chmod: Failed to enumerate files at "<path>"." when
    // the path cannot be listed; then per item: `closed` throws the first
    // system error, `open` writes "WARN: chmod: Failed to change permission
    // for "<item>". <reason>" to standard error and goes on.
    void chmodRecursive(std::uint16_t mode, FailureMode failureMode) const;

    // Each passes for the standard-stream marker "-" and throws TextError
    // otherwise, e.g. File doesn't exist at "<path>".
    void validateFileExists() const;
    void validateDirectoryExists() const;
    void validateExists() const;
    void validateNotExists() const;

    friend bool operator==(const Path&, const Path&) = default;
    friend auto operator<=>(const Path&, const Path&) = default;

private:
    std::string text_;
};

} // namespace LodoFoundation
