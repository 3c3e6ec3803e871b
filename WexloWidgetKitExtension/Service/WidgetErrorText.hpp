#pragma once

// The text a widget's log line and error entry give for a failed request:
// our errors' description, else what the exception says.

#include "WexBase/Error.hpp"

#include <exception>
#include <string>

namespace WexloWidgetKitExtension {

inline std::string widgetErrorText(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const WexBase::Error*>(&error)) return ours->errorDescription();
    return error.what();
}

} // namespace WexloWidgetKitExtension
