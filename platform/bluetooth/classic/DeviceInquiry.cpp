/*
 * Converts inquiry statuses to names and raw numbers back to statuses, and builds the start
 * error's message from those names.
 */
#include "platform/bluetooth/classic/DeviceInquiry.hpp"

#include <fmt/format.h>

namespace platform::bluetooth::classic {

namespace {

// The lookup below accepts only what is listed here, so a new enum case must be added here as well
// as in name().
constexpr InquiryStatus kInquiryStatuses[] = {
    InquiryStatus::success, InquiryStatus::aborted, InquiryStatus::notReady,
    InquiryStatus::inProgress, InquiryStatus::failed,
};

} // namespace

std::optional<InquiryStatus> inquiryStatusFromRawValue(std::int32_t raw) {
    for (const auto status : kInquiryStatuses) {
        if (rawValue(status) == raw) return status;
    }
    return std::nullopt;
}

const char* name(InquiryStatus status) {
    switch (status) {
    case InquiryStatus::success: return "success";
    case InquiryStatus::aborted: return "aborted";
    case InquiryStatus::notReady: return "notReady";
    case InquiryStatus::inProgress: return "inProgress";
    case InquiryStatus::failed: return "failed";
    }
    return "unknown";
}

// The cast to InquiryStatus holds because Code takes its values from that enum: notReady reads
// "The inquiry did not start: notReady (3)".
InquiryStartError::InquiryStartError(Code code)
    : WexBase::Error(fmt::format("The inquiry did not start: {} ({})", name(static_cast<InquiryStatus>(code)),
                                 static_cast<std::int32_t>(code))),
      code_(code) {}

} // namespace platform::bluetooth::classic
