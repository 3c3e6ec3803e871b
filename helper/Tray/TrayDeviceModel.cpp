/*
 * Turns device changes into the smallest matching row changes of a Qt list model. A snapshot fills
 * devices_ and rows_ together; later changes arrive through the main queue in apply(), which
 * updates devices_ and then lets place() compare the device's present row with a fresh one to
 * insert, remove, move or repaint it. devices_ also holds devices that are not listed, so a change
 * of naming can bring their rows back without asking the store. rows_ stays sorted by orderKey,
 * which lets placeFor() find a spot in one scan.
 */
#include "helper/Tray/TrayDeviceModel.hpp"

#include "helper/Tray/HelperTray.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <tuple>

namespace WexloHelper {

// What a change posted to the main queue finds: the model while it lives.
struct TrayDeviceModel::Binding {
    // Set to null on the main queue when the model goes or binds anew; closures already posted
    // share this object and check it before use.
    TrayDeviceModel* model = nullptr;
};

namespace {

// The identifier comes last, so two devices with the same feed and name still have a fixed order.
auto orderKey(WexCore::DeviceFeedKind feed, const std::string& name, const WexFoundation::Device& device) {
    return std::make_tuple(feed, name, device.id);
}

} // namespace

TrayDeviceModel::TrayDeviceModel() : binding_(std::make_shared<Binding>(Binding{this})) {}

TrayDeviceModel::~TrayDeviceModel() {
    observation_.cancel();
    namingObservation_.cancel();
    binding_->model = nullptr;
}

void TrayDeviceModel::bind(std::shared_ptr<const WexCore::LiveDevicesStore> store) {
    observation_.cancel();
    // Changes already posted for the former store hold the old binding, so they find null here and
    // are dropped.
    binding_->model = nullptr;
    binding_ = std::make_shared<Binding>(Binding{this});
    // Observed first, so nothing falls between the snapshot and the changes.
    observation_ = store->observe([binding = binding_](const WexCore::LiveDeviceChange& change) {
        if (change.signalOnly) return;
        // The change is captured by value, as the reference is only good during the store's call.
        platform::dispatch::postToMain([binding, change] {
            if (binding->model) binding->model->apply(change);
        });
    });
    reset(store->snapshot());
}

void TrayDeviceModel::setNaming(TrayDeviceNaming naming) {
    namingObservation_.cancel();
    naming_ = std::move(naming);
    if (naming_.observe) {
        namingObservation_ = naming_.observe([binding = binding_] {
            platform::dispatch::postToMain([binding] {
                if (binding->model) binding->model->namingChanged();
            });
        });
    }
    namingChanged();
}

void TrayDeviceModel::namingChanged() {
    // place() alters rows_ but not devices_, so this iteration stays valid.
    for (const auto& [identifier, entry] : devices_) place(entry.feed, entry.device);
}

void TrayDeviceModel::reset(const WexCore::LiveDevicesStore::Snapshot& snapshot) {
    beginResetModel();
    rows_.clear();
    devices_.clear();
    for (const auto& entry : snapshot.devices) {
        devices_[entry.device.id] = entry;
        if (isListed(entry.device)) rows_.push_back(rowFor(entry.feed, entry.device));
    }
    std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) {
        return orderKey(a.feed, a.name, a.device) < orderKey(b.feed, b.name, b.device);
    });
    revision_ = snapshot.revision;
    endResetModel();
}

void TrayDeviceModel::apply(const WexCore::LiveDeviceChange& change) {
    // Revisions up to the snapshot's are already in the rows: after a snapshot of revision 5,
    // change 5 is skipped and change 6 applied.
    if (change.signalOnly || change.revision <= revision_) return;
    revision_ = change.revision;
    const auto& identifier = change.device().id;
    if (change.kind == WexCore::LiveDeviceChange::Kind::lost) {
        devices_.erase(identifier);
        if (const int at = rowOf(identifier); at >= 0) remove(at);
        return;
    }
    // Any kind but lost needs change.current to be set.
    devices_[identifier] = {change.feed, *change.current};
    place(change.feed, *change.current);
}

void TrayDeviceModel::place(WexCore::DeviceFeedKind feed, const WexFoundation::Device& device) {
    const int at = rowOf(device.id);
    if (!isListed(device)) {
        if (at >= 0) remove(at);
        return;
    }
    auto row = rowFor(feed, device);
    if (at < 0) return insert(std::move(row));
    if (orderKey(rows_[at].feed, rows_[at].name, rows_[at].device) != orderKey(row.feed, row.name, row.device)) {
        // The old row goes first, so that placeFor() measures the new place without it.
        remove(at);
        return insert(std::move(row));
    }
    // Compared before the move below; the row takes the new device even when its text is the same
    // and no signal is sent.
    const bool textChanged = rows_[at].line != row.line;
    rows_[at] = std::move(row);
    if (textChanged) Q_EMIT dataChanged(index(at), index(at), {Qt::DisplayRole});
}

std::vector<WexFoundation::Device> TrayDeviceModel::devices() const {
    std::vector<WexFoundation::Device> listed;
    listed.reserve(rows_.size());
    for (const auto& row : rows_) listed.push_back(row.device);
    return listed;
}

int TrayDeviceModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant TrayDeviceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    // List views show a row's text as it is, never as markup.
    if (role == Qt::DisplayRole) return QString::fromStdString(row.line);
    if (role == identifierRole) return QString::fromStdString(row.device.id);
    return {};
}

TrayDeviceModel::Row TrayDeviceModel::rowFor(WexCore::DeviceFeedKind feed, const WexFoundation::Device& device) const {
    auto name = naming_.displayName ? naming_.displayName(device) : device.defaultDisplayName();
    auto line = HelperTray::deviceLine(device, name);
    return Row{feed, device, std::move(name), std::move(line)};
}

bool TrayDeviceModel::isListed(const WexFoundation::Device& device) const {
    // Another computer's devices are listed under that computer (HelperTray::showComputers).
    if (device.isFromMultiHostService()) return false;
    return !naming_.isListed || naming_.isListed(device);
}

int TrayDeviceModel::placeFor(const Row& row) const {
    const auto key = orderKey(row.feed, row.name, row.device);
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& other) {
        // The first row that sorts after the key marks the spot; if none does, the result is
        // rows_.size() and the row is appended.
        return key < orderKey(other.feed, other.name, other.device);
    });
    return static_cast<int>(found - rows_.begin());
}

int TrayDeviceModel::rowOf(const std::string& identifier) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.device.id == identifier; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

void TrayDeviceModel::insert(Row row) {
    // Qt must be told the position before rows_ changes, so it is worked out first.
    const int at = placeFor(row);
    beginInsertRows({}, at, at);
    rows_.insert(rows_.begin() + at, std::move(row));
    endInsertRows();
}

void TrayDeviceModel::remove(int at) {
    beginRemoveRows({}, at, at);
    rows_.erase(rows_.begin() + at);
    endRemoveRows();
}

} // namespace WexloHelper
