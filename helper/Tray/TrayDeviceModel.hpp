#pragma once

// The rows of the tray's device list, bound to the live devices store: one
// row per listed device of this computer (not another computer's), its text the tray's line for it (HelperTray::deviceLine)
// under the name its naming gives (TrayDeviceNaming.hpp: the registry's).
//
// GUARANTEES
// - Rows are ordered by feed (headsets, mobile devices, accessories), then by
//   name, then by identifier, so the list does not jump when a battery
//   level changes.
// - A found device inserts its row, a lost one removes it; a changed device
//   updates its row alone (dataChanged for that row, and only when its text
//   changed), or moves it when its place in the order changed. Signal-only
//   changes touch nothing.
// - bind() fills the rows from the store's snapshot and then follows its
//   changes, handed to the main queue; changes the snapshot already holds
//   (by revision) are skipped. Not thread-safe otherwise: used on the main
//   queue only. Changes posted after the model has gone are dropped.
// - setNaming() names the rows from then on and follows the naming's
//   changes on the main queue: a renamed device's row takes its new text
//   (moving when its place changed), a device no longer listed loses its
//   row, one listed again gets it back; the other rows stay as they are.
//
//   TrayDeviceModel model;
//   model.bind(coordinator.liveDevices());
//   listView.setModel(&model);

#include "helper/Tray/TrayDeviceNaming.hpp"

#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Cancellable.hpp"

#include <QAbstractListModel>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace WexloHelper {

class TrayDeviceModel final : public QAbstractListModel {
public:
    // The row's device identifier, as a QString.
    static constexpr int identifierRole = Qt::UserRole + 1;

    TrayDeviceModel();
    ~TrayDeviceModel() override;

    void bind(std::shared_ptr<const WexCore::LiveDevicesStore> store);
    void setNaming(TrayDeviceNaming naming);
    // The rows again under the naming's present answers.
    void namingChanged();
    // Rows from a snapshot, as bind() starts; later changes up to its revision are skipped.
    void reset(const WexCore::LiveDevicesStore::Snapshot& snapshot);
    void apply(const WexCore::LiveDeviceChange& change);

    // The store's revision the rows show.
    std::uint64_t revision() const { return revision_; }
    // The listed devices, in row order.
    std::vector<WexFoundation::Device> devices() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        WexCore::DeviceFeedKind feed;
        WexFoundation::Device device;
        std::string name;
        std::string line;
    };
    struct Binding;

    Row rowFor(WexCore::DeviceFeedKind feed, const WexFoundation::Device& device) const;
    bool isListed(const WexFoundation::Device& device) const;
    // Brings the device's row in line with the device and the naming.
    void place(WexCore::DeviceFeedKind feed, const WexFoundation::Device& device);
    // Where a row with this key belongs among the others.
    int placeFor(const Row& row) const;
    int rowOf(const std::string& identifier) const;
    void insert(Row row);
    void remove(int at);

    // Every device of the store, listed or not, by identifier.
    std::map<std::string, WexCore::LiveDevice> devices_;
    std::vector<Row> rows_;
    TrayDeviceNaming naming_;
    WexBase::Cancellable namingObservation_;
    std::uint64_t revision_ = 0;
    std::shared_ptr<Binding> binding_;
    WexBase::Cancellable observation_;
};

} // namespace WexloHelper
