#pragma once

// The battery-alert export file: compact JSON holding a compatibility version
// (always written as 1, not stored) and the exported entries, written in one
// fixed form so that files already exported compare equal ("\/" for "/",
// whole reals as integers) with members in this order:
//
//   {"compatibilityVersion":1,"contents":{"compatible":{"_0":[{"targetData":{...},"alertConfiguration":{...}}]}}}
//
// Reading valid JSON never throws: a document that cannot be used reads as
// incompatible, and read() says why: a version of 2 or more is newerVersion,
// anything else that does not read (wrong shape, missing or non-integer
// version, one bad entry) is damaged. Text that is not JSON throws
// ValueFormatError.

#include "WexFoundation/BatteryAlerts/ExportedBatteryAlertConfiguration.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

// Writing an export whose contents are incompatible: "Can't export invalid contents".
class BatteryAlertsExportEncodingError : public Error {
public:
    BatteryAlertsExportEncodingError();
    // Where the invalid value sits: {"contents"}.
    const Coding::CodingPath& codingPath() const { return codingPath_; }

private:
    Coding::CodingPath codingPath_;
};

struct BatteryAlertsExport {
    static constexpr std::int64_t currentCompatibilityVersion = 1;

    // Keyed form: {"incompatible": {}} or {"compatible": {"_0": [entries]}}.
    class Contents {
    public:
        static Contents incompatible() { return Contents(std::nullopt); }
        static Contents compatible(std::vector<ExportedBatteryAlertConfiguration> entries) {
            return Contents(std::move(entries));
        }

        bool isCompatible() const { return entries_.has_value(); }
        // The entries, in export order, of compatible contents; null for incompatible.
        const std::vector<ExportedBatteryAlertConfiguration>* entries() const {
            return entries_ ? &*entries_ : nullptr;
        }

        void encode(Coding::KeyedEncoder& encoder) const;
        static Contents decode(Coding::KeyedDecoder& decoder);
        friend bool operator==(const Contents&, const Contents&) = default;

    private:
        explicit Contents(std::optional<std::vector<ExportedBatteryAlertConfiguration>> entries)
            : entries_(std::move(entries)) {}

        std::optional<std::vector<ExportedBatteryAlertConfiguration>> entries_;
    };

    enum class IncompatibleReason { newerVersion, damaged };

    struct Reading;

    Contents contents;

    // The file's text. Throws BatteryAlertsExportEncodingError for
    // incompatible contents and ValueFormatError for a value JSON cannot hold.
    std::string jsonText() const;

    // Reads a file's text; throws ValueFormatError only for text that is not JSON.
    static Reading read(std::string_view text);

    // The document in a keyed container (the root object): encoding throws
    // like jsonText(); decoding reads as read() does and never throws.
    void encode(Coding::KeyedEncoder& encoder) const;
    static BatteryAlertsExport decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const BatteryAlertsExport&, const BatteryAlertsExport&) = default;

private:
    static Reading readRoot(const Coding::KeyedDecoder& decoder);
};

struct BatteryAlertsExport::Reading {
    BatteryAlertsExport document;
    // Why the document is incompatible; none when it is compatible.
    std::optional<IncompatibleReason> incompatibleReason;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::BatteryAlertsExport::Contents> {
    std::size_t operator()(const WexFoundation::BatteryAlertsExport::Contents& contents) const noexcept;
};

template <>
struct std::hash<WexFoundation::BatteryAlertsExport> {
    std::size_t operator()(const WexFoundation::BatteryAlertsExport& document) const noexcept;
};
