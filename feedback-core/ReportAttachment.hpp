#pragma once

// One file that goes with a feedback report: a file the user picked (read
// when the report is sent) or the bytes a diagnosis step produced. Its `id`
// is the name without the extension and identifies it in lists. No stored
// form.

#include "feedback-core/URL.hpp"

#include "WexBase/Data.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace TellkitCore {

struct ReportAttachment {
    // A file never equals a payload, whatever the file holds.
    struct Contents {
        enum class Tag { file = 0, payload = 1 };

        static Contents file(URL url) { return Contents{std::move(url)}; }
        static Contents payload(WexBase::Data bytes) { return Contents{std::move(bytes)}; }

        Tag tag() const { return static_cast<Tag>(value.index()); }
        const URL* fileURL() const { return std::get_if<URL>(&value); }
        const WexBase::Data* bytes() const { return std::get_if<WexBase::Data>(&value); }

        std::variant<URL, WexBase::Data> value;

        friend bool operator==(const Contents&, const Contents&) = default;
    };

    ReportAttachment(std::string id, Contents contents, std::string fileExtension)
        : id(std::move(id)), contents(std::move(contents)), fileExtension(std::move(fileExtension)) {}

    std::string id;
    Contents contents;
    // Without the dot.
    std::string fileExtension;

    friend bool operator==(const ReportAttachment&, const ReportAttachment&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::ReportAttachment::Contents> {
    std::size_t operator()(const TellkitCore::ReportAttachment::Contents& contents) const noexcept;
};

template <>
struct std::hash<TellkitCore::ReportAttachment> {
    std::size_t operator()(const TellkitCore::ReportAttachment& attachment) const noexcept;
};
