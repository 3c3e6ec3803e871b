#pragma once

// A device's picture in Qt Quick: the artwork WexUI resolves for a device
// icon container's asset selector (DeviceIconContainer::iconImage), scaled
// to fit the item and tinted with `color`. The artwork comes from the
// project's own glyphs, never the desktop's icon theme, so pictures look the
// same on every machine.
//
// `prominent` (off by default) sets the picture on a faint disc of its
// colour, for a device shown large on its own (the mobile pairing view);
// list rows leave it off.
//
// QML: `DeviceIconView { kind: <DeviceKind as int>; color: ... }` from the
// "Wexlo.DeviceIcons" module that registerDeviceIconView() adds (with
// PairingSymbol, PairingSymbolItem.hpp).
//
//   auto* view = new DeviceIconView;
//   view->setDevice(DeviceDescriptionIcon(description), Battery::Position::main);

#include "WexUI/DeviceList/DeviceIconContainer.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <QColor>
#include <QQuickPaintedItem>

namespace Wexlo {

// A stored device record as a device icon container: its kind, model and colour.
class DeviceDescriptionIcon : public WexUI::DeviceIconContainer {
public:
    explicit DeviceDescriptionIcon(const WexFoundation::DeviceDescription& device);
    WexUI::DeviceAssetSelector iconAssetSelector() const override { return selector_; }

private:
    WexUI::DeviceAssetSelector selector_;
};

class DeviceIconView : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY selectorChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool prominent READ prominent WRITE setProminent NOTIFY prominentChanged)

public:
    explicit DeviceIconView(QQuickItem* parent = nullptr);

    // Shows the artwork of `device` for the battery at `position`.
    void setDevice(const WexUI::DeviceIconContainer& device, WexFoundation::Battery::Position position);
    const WexUI::DeviceAssetSelector& selector() const { return selector_; }

    int kind() const { return static_cast<int>(selector_.kind); }
    // An unknown kind is ignored.
    void setKind(int kind);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    bool prominent() const { return prominent_; }
    void setProminent(bool prominent);

    void paint(QPainter* painter) override;

signals:
    void selectorChanged();
    void colorChanged();
    void prominentChanged();

private:
    WexUI::DeviceAssetSelector selector_;
    QColor color_{Qt::black};
    bool prominent_ = false;
};

// Makes DeviceIconView known to QML engines as "Wexlo.DeviceIcons" 1.0; once.
void registerDeviceIconView();

} // namespace Wexlo
