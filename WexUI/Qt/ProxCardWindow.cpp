/*
 * Builds and shows a small card for a device: its picture, its name and a row of battery gauges.
 * The presenter's show() creates the window when there is none, fills it through setContent(),
 * stores the click callback and only then places and shows it, so the first paint already has its
 * content. setContent() decides between light and dark, keeps the choice in dark_ for the window's
 * own paintEvent(), and hands the matching colours to the labels and to freshly built gauges.
 */
#include "WexUI/Qt/ProxCardWindow.hpp"

#include "WexUI/DeviceList/DeviceIconContainer.hpp"
#include "WexUI/WexUIConstants.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/ui/BitmapConversion.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace WexUI {

namespace {

// One colour set for the card. coloursFor() fills the fields by position, so their order must
// match both lists there.
struct Colours {
    QColor background, border, text, gaugeOutline, gaugeFill, gaugeLow, bolt;
};

Colours coloursFor(bool dark) {
    if (dark) return {"#2C2C2E", "#48484A", "#F5F5F7", "#AEAEB2", "#30D158", "#FF453A", "#FFD60A"};
    return {"#F5F5F7", "#C7C7CC", "#1D1D1F", "#6E6E73", "#34C759", "#FF3B30", "#1D1D1F"};
}

// Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
bool desktopIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

// The artwork of a selector through the icon container's own road.
class SelectorIcon final : public DeviceIconContainer {
public:
    explicit SelectorIcon(DeviceAssetSelector selector) : selector_(std::move(selector)) {}
    DeviceAssetSelector iconAssetSelector() const override { return selector_; }

private:
    DeviceAssetSelector selector_;
};

// The artwork's shape filled with the colour, at `side` pixels.
QPixmap tintedArtwork(const DeviceAssetSelector& selector, int side, const QColor& colour) {
    QImage image = platform::ui::toImage(SelectorIcon(selector).iconImage());
    if (image.isNull()) return {};
    // Keeps the proportions: a 128 by 64 picture asked for at 56 becomes 56 by 28. The target
    // format has an alpha channel, which the fill below uses as the shape.
    image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn takes the new colour but scales it by the alpha already in the image, so
    // transparent parts stay transparent and soft edges stay soft.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    // Painting has to end before the image is read for the pixmap.
    painter.end();
    return QPixmap::fromImage(image);
}

// The downloaded artwork's picture when it decodes (bytes from a file of
// the asset cache: anything else than PNG gives the glyph), else the glyph.
QPixmap artworkPicture(const ProxCardContent& content, int side, const QColor& colour) {
    if (content.artworkImage && !content.artworkImage->empty()) {
        QImage image;
        const auto& bytes = *content.artworkImage;
        if (image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG")) {
            // A downloaded picture keeps its own colours; `colour` serves the glyph alone.
            return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
    }
    return tintedArtwork(content.artwork, side, colour);
}

// A battery outline filled to its level, with a bolt while it charges.
class BatteryGauge final : public QWidget {
public:
    // The gauge keeps the battery and colours it was built with, so a new level or appearance
    // needs a new gauge, which is why setContent() rebuilds them.
    BatteryGauge(const ProxCardBattery& battery, const Colours& colours, QWidget* parent)
        : QWidget(parent), battery_(battery), colours_(colours) {
        setFixedSize(30, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel offset makes the one-pixel pen cover whole pixels. The body ends at 26.5
        // and the terminal spans 27 to 29, inside the fixed width of 30.
        const QRectF body(0.5, 0.5, 26, 13);
        painter.setPen(QPen(colours_.gaugeOutline, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(body, 3, 3);
        painter.fillRect(QRectF(27, 4.5, 2, 5), colours_.gaugeOutline);
        // A level outside 0 to 1 would draw the fill past the body or with a negative width.
        const double level = std::clamp(battery_.level, 0.0, 1.0);
        // 0.2 itself counts as low; a charging battery keeps the normal fill however empty it is.
        const bool low = level <= 0.2 && !battery_.isCharging;
        painter.setPen(Qt::NoPen);
        painter.setBrush(low ? colours_.gaugeLow : colours_.gaugeFill);
        // Starts at x 2 and is at most 23 wide, so a full battery ends at 25, inside the outline;
        // a level of 0.5 gives 11.5.
        painter.drawRoundedRect(QRectF(2, 2, 23 * level, 10), 1.5, 1.5);
        if (battery_.isCharging) {
            QPainterPath bolt;
            bolt.moveTo(15, 1);
            bolt.lineTo(8, 8);
            bolt.lineTo(13, 8);
            bolt.lineTo(11, 13);
            bolt.lineTo(18, 6);
            bolt.lineTo(13, 6);
            bolt.closeSubpath();
            painter.setBrush(colours_.bolt);
            // An edge in the card's background colour sets the bolt off from the fill beneath it.
            painter.setPen(QPen(colours_.background, 0.8));
            painter.drawPath(bolt);
        }
    }

private:
    ProxCardBattery battery_;
    Colours colours_;
};

QString percentText(const ProxCardBattery& battery) {
    const int percent = static_cast<int>(std::lround(std::clamp(battery.level, 0.0, 1.0) * 100));
    const QString value = QString::number(percent) + "%";
    return battery.label.empty() ? value : QString::fromStdString(battery.label) + " " + value;
}

} // namespace

ProxCardWindow::ProxCardWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      artwork_(new QLabel(this)), name_(new QLabel(this)), batteries_(new QHBoxLayout) {
    setObjectName("proxCard");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize);
    artwork_->setObjectName("proxCardArtwork");
    artwork_->setFixedSize(72, 72);
    artwork_->setAlignment(Qt::AlignCenter);
    artwork_->setTextFormat(Qt::PlainText);
    name_->setObjectName("proxCardName");
    // Device names come from outside: never markup.
    name_->setTextFormat(Qt::PlainText);
    QFont font = name_->font();
    font.setPixelSize(16);
    font.setBold(true);
    name_->setFont(font);
    batteries_->setSpacing(12);
    batteries_->setContentsMargins(0, 0, 0, 0);

    // The stretches above and below centre the name and the gauges vertically. batteries_ was
    // created without a parent and gets its owner from addLayout().
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch();
    column->addWidget(name_);
    column->addLayout(batteries_);
    column->addStretch();
    // Installed on the window itself, which thereby owns the nested layouts. After two margins of
    // 18, the artwork's 72 and the gap of 16, the column has 256 of the 380 pixels.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(16);
    row->addWidget(artwork_);
    row->addLayout(column, 1);
}

void ProxCardWindow::setContent(const ProxCardContent& content) {
    dark_ = content.appearance ? *content.appearance == WexCore::ProxCardAppearance::dark : desktopIsDark();
    const Colours colours = coloursFor(dark_);
    // Set on the window so that the labels inherit the text colour.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colours.text);
    setPalette(palette);
    artwork_->setPixmap(artworkPicture(content, 56, colours.text));
    name_->setText(QString::fromStdString(content.name));

    // takeAt() passes ownership of the item but not of its widget, so both are deleted. Deleting a
    // cell also deletes its gauge and label; the trailing stretch has no widget, and deleting null
    // does nothing.
    while (auto* item = batteries_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& battery : content.batteries) {
        auto* cell = new QWidget(this);
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        layout->addWidget(new BatteryGauge(battery, colours, cell));
        auto* text = new QLabel(percentText(battery), cell);
        text->setTextFormat(Qt::PlainText);
        const auto position = caseName(battery.position);
        text->setObjectName("proxCardBattery." + QString::fromUtf8(position.data(), static_cast<qsizetype>(position.size())));
        text->setProperty("charging", battery.isCharging);
        layout->addWidget(text);
        batteries_->addWidget(cell);
    }
    // Takes up the spare width so the cells stay together at the left. It is an item of the layout
    // too, removed by the loop above at the next call.
    batteries_->addStretch();
    update();
}

void ProxCardWindow::placeOnPrimaryScreen() {
    const auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // For a free area of 1920 by 1040 at the origin, x is 959 - 190 = 769 and y is 1039 - 112 - 64
    // = 863, which leaves a gap of about 64 pixels under the card.
    move(area.center().x() - width() / 2, area.bottom() - height() - 64);
}

void ProxCardWindow::paintEvent(QPaintEvent*) {
    const Colours colours = coloursFor(dark_);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), colours.background);
    painter.setPen(QPen(colours.border, 1));
    // Moved in by half a pixel so the one-pixel border lies fully inside the window instead of
    // being cut at its edge.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void ProxCardWindow::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (clicked_) clicked_();
}

ProxCardWindowPresenter::~ProxCardWindowPresenter() {
    if (window_) window_->deleteLater();
}

void ProxCardWindowPresenter::show(const ProxCardContent& content, std::function<void()> clicked) {
    // Widgets need the widget application object; a process without one shows no card.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // window_ is a QPointer, so it turns null if the window is destroyed elsewhere, and a later
    // show builds a new one.
    if (!window_) window_ = new ProxCardWindow;
    window_->setContent(content);
    window_->setClicked(std::move(clicked));
    // A card already on screen only gets its new content and callback; it is neither moved nor
    // logged again.
    if (!window_->isVisible()) {
        window_->placeOnPrimaryScreen();
        window_->show();
        static const WexFoundation::DiskLog log(WexUIConstants::subsystemName(), "ProxCardWindow");
        if (window_->isVisible()) log.log("Shows the card of " + content.deviceID);
    }
}

void ProxCardWindowPresenter::hide() {
    if (window_) window_->hide();
}

} // namespace WexUI
