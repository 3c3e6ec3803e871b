#pragma once

// Lists the devices the widget configuration offers and turns stored
// identifiers back into entities. Reads the provider's device tree afresh on
// each call; keeps nothing.

#include "WexloWidgetKitExtension/WidgetDeviceEntity.hpp"

#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

class WidgetDeviceEntityQuery : public platform::intents::EntityQuery<WidgetDeviceEntity>, public AppIntentsServiceConsumer {
public:
    // Every device whose identifiers share one with the request, once, in
    // the device list's order; a failed fetch gives none.
    std::vector<WidgetDeviceEntity> entities(const std::vector<std::string>& identifiers) const override;
    // Every device, in the list's order.
    std::vector<WidgetDeviceEntity> suggestedEntities() const override;

private:
    std::vector<WexUI::BatteriesWidgetDevice> fetchAll() const;
};

} // namespace WexloWidgetKitExtension
