#pragma once

// A device as the batteries widget lists it: its identifier, kind, every
// identifier it is known by, its artwork and its name.

#include "WexUI/DeviceList/DeviceIconContainer.hpp"
#include "WexUI/DeviceList/DeviceTree.hpp"

#include <set>
#include <string>
#include <vector>

namespace WexUI {

class BatteriesWidgetDevice : public DeviceIconContainer {
public:
    BatteriesWidgetDevice(std::string id, WexFoundation::DeviceKind kind, std::set<std::string> identifiers,
                          DeviceAssetSelector assetSelector, std::string name);

    // Every device of the tree, in its order; identifiers: the device's id
    // and its counterpart's; the name as the device gives it.
    static std::vector<BatteriesWidgetDevice> fetchAll(const DeviceTree& tree);

    const std::string& id() const { return id_; }
    WexFoundation::DeviceKind kind() const { return kind_; }
    const std::set<std::string>& identifiers() const { return identifiers_; }
    const std::string& name() const { return name_; }
    DeviceAssetSelector iconAssetSelector() const override { return assetSelector_; }

    friend bool operator==(const BatteriesWidgetDevice& a, const BatteriesWidgetDevice& b) {
        return a.id_ == b.id_ && a.kind_ == b.kind_ && a.identifiers_ == b.identifiers_ &&
               a.assetSelector_ == b.assetSelector_ && a.name_ == b.name_;
    }

private:
    std::string id_;
    WexFoundation::DeviceKind kind_;
    std::set<std::string> identifiers_;
    DeviceAssetSelector assetSelector_;
    std::string name_;
};

} // namespace WexUI
