/*
 * Derives the path and display name of a row from the variant it holds, with `name` building on
 * `filePath`.
 */
#include "feedback-ui/Form/ReportAttachmentItem.hpp"

#include <filesystem>

namespace TellkitUI {

std::optional<std::string> ReportAttachmentItem::filePath() const {
    const auto* file = attachment();
    if (!file || !file->contents.fileURL()) return std::nullopt;
    auto path = file->contents.fileURL()->filePath();
    if (!path) return std::nullopt;
    // Tidied as text without touching the disk: "/a/./b/../c.png" becomes "/a/c.png".
    return std::filesystem::path(*path).lexically_normal().string();
}

std::string ReportAttachmentItem::name() const {
    if (isDiagnostics()) return "Wexlo Diagnostics";
    if (auto path = filePath()) return std::filesystem::path(*path).filename().string();
    // The diagnostics case has returned above, so attachment() is not null here; the id stands in
    // when there is no path.
    return attachment()->id;
}

} // namespace TellkitUI
