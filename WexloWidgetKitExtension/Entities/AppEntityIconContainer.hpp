#pragma once

// Entities that carry a device icon: a symbol name, PNG bytes, or neither.
// The display image prefers the symbol (tinted with the label colour), then
// the picture drawn as a template, then nothing.

#include "platform/intents/DisplayRepresentation.hpp"

#include "WexBase/Data.hpp"

#include <optional>
#include <string>

namespace WexloWidgetKitExtension {

class AppEntityIconContainer {
public:
    virtual ~AppEntityIconContainer() = default;
    virtual std::optional<platform::intents::DisplayImage> displayRepresentationImage() const;
    virtual const std::optional<WexBase::Data>& iconAssetData() const = 0;
    virtual const std::optional<std::string>& iconAssetSystemImageName() const = 0;
};

} // namespace WexloWidgetKitExtension
