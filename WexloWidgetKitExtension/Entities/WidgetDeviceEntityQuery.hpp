#pragma once

// Lists the devices the widget configuration offers and turns stored
// identifiers back into entities. Reads the provider's device tree afresh on
// each call; keeps nothing.

#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntity.hpp"

#include <optional>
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
    // The ids of entities(identifiers), or none when the device list cannot
    // be fetched (the host then keeps a widget's stored ids rather than
    // losing them while the helper is away).
    std::optional<std::vector<std::string>> resolvedIdentifiers(const std::vector<std::string>& identifiers) const;

private:
    std::optional<std::vector<WexUI::BatteriesWidgetDevice>> fetchAll() const;
    std::vector<WidgetDeviceEntity> entitiesIn(const std::vector<WexUI::BatteriesWidgetDevice>& devices,
                                               const std::vector<std::string>& identifiers) const;
};

} // namespace WexloWidgetKitExtension
