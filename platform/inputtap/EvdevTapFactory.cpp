#include "platform/inputtap/EvdevTapFactory.hpp"

#include "platform/inputtap/EvdevEventTap.hpp"

namespace platform::inputtap {

EvdevTapFactory::EvdevTapFactory(EvdevTapOptions options) : options_(std::move(options)) {}

std::shared_ptr<EventTap> EvdevTapFactory::create(TapPlacement placement, EventTap::Callback callback) {
    // A desktop-session key grab (X11) is not built: only the devices.
    if (placement != TapPlacement::hid) return nullptr;
    return EvdevEventTap::open(options_, std::move(callback));
}

bool EvdevTapFactory::hasAccess(const EvdevTapOptions& options) { return EvdevEventTap::hasAccess(options); }

} // namespace platform::inputtap
