/*
 * Paints a device's picture in one colour. The setters change the selector, colour or disc flag,
 * and only a real change emits its signal and asks for a repaint. Painting then resolves the
 * artwork from the current selector, fits it to the item, recolours it through its alpha and draws
 * it centred. Nothing is cached between paints, so the fields alone decide the result.
 */
#include "Wexlo/DeviceEnrollment/DeviceIconView.hpp"

#include "Wexlo/DeviceEnrollment/PairingSymbolItem.hpp"

#include "platform/ui/BitmapConversion.hpp"

#include <QPainter>
#include <QQmlEngine>

#include <algorithm>
#include <mutex>

namespace Wexlo {

namespace {

using WexFoundation::DeviceKind;

// The artwork behind a selector, through the container's own road.
class SelectorIcon : public WexUI::DeviceIconContainer {
public:
    explicit SelectorIcon(WexUI::DeviceAssetSelector selector) : selector_(std::move(selector)) {}
    WexUI::DeviceAssetSelector iconAssetSelector() const override { return selector_; }

private:
    WexUI::DeviceAssetSelector selector_;
};

// The check relies on headset having the lowest number and mac the highest; a kind added outside
// that range is refused until the bounds move.
bool isKnownKind(int kind) {
    return kind >= static_cast<int>(DeviceKind::headset) && kind <= static_cast<int>(DeviceKind::mac);
}

} // namespace

// A record without a colour code selects with 0.
DeviceDescriptionIcon::DeviceDescriptionIcon(const WexFoundation::DeviceDescription& device)
    : selector_{.kind = device.kind, .model = device.model, .colorCode = device.colorCode.value_or(0)} {}

DeviceIconView::DeviceIconView(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void DeviceIconView::setDevice(const WexUI::DeviceIconContainer& device, WexFoundation::Battery::Position position) {
    auto selector = device.iconAssetSelector();
    // The position is set before the comparison, so the same device at another battery position
    // counts as a change.
    selector.position = position;
    if (selector == selector_) return;
    selector_ = std::move(selector);
    emit selectorChanged();
    update();
}

void DeviceIconView::setKind(int kind) {
    // Leaving early on an equal kind also keeps a two-way QML binding from looping. Only the kind
    // is replaced; the rest of the selector stays.
    if (!isKnownKind(kind) || kind == this->kind()) return;
    selector_.kind = static_cast<DeviceKind>(kind);
    emit selectorChanged();
    update();
}

void DeviceIconView::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void DeviceIconView::setProminent(bool prominent) {
    if (prominent == prominent_) return;
    prominent_ = prominent;
    emit prominentChanged();
    update();
}

void DeviceIconView::paint(QPainter* painter) {
    const QImage artwork = platform::ui::toImage(SelectorIcon(selector_).iconImage());
    if (artwork.isNull() || width() <= 0 || height() <= 0) return;
    // Example: 100x50 artwork in a 40x40 item fits to 40x20; when prominent, the 0.6 factor makes
    // it 24x12 inside a disc 40 wide.
    QSizeF fitted(artwork.size());
    fitted.scale(size(), Qt::KeepAspectRatio);
    if (prominent_) {
        const qreal side = std::min(width(), height());
        QColor disc = color_;
        disc.setAlphaF(0.12F);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(disc);
        painter->drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
        // The picture within the disc.
        fitted.scale(fitted * 0.6, Qt::KeepAspectRatio);
    }
    QImage tinted = artwork.scaled(fitted.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The artwork's alpha is the shape; the view's colour fills it.
    QPainter tint(&tinted);
    // SourceIn keeps the colour only where the artwork is opaque, in proportion to its alpha, so
    // transparent parts stay transparent.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(tinted.rect(), color_);
    // The painter must finish with the image before another painter draws it.
    tint.end();
    const QPointF origin((width() - tinted.width()) / 2, (height() - tinted.height()) / 2);
    painter->drawImage(origin, tinted);
}

void registerDeviceIconView() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<DeviceIconView>("Wexlo.DeviceIcons", 1, 0, "DeviceIconView");
        qmlRegisterType<PairingSymbolItem>("Wexlo.DeviceIcons", 1, 0, "PairingSymbol");
    });
}

} // namespace Wexlo
