/*
 * Fills one frameless panel with the current track and shows it in the screen's corner. The
 * presenter makes the window at the first show and reuses it; each show hands the content to
 * setContent, which restyles the same labels and layouts for the compact or large style.
 * setContent also stores the appearance and style: paintEvent reads the first to draw the panel
 * behind the labels, and the presenter compares the second to decide whether the window must be
 * placed again.
 */
#include "WexUI/Qt/NowPlayingHUDWindow.hpp"

#include "WexUI/Qt/HUDLook.hpp"

#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace WexUI {

namespace {

using WexCore::NowPlayingHUDStyle;

// The artwork's PNG scaled into a square of `side` pixels, or a note on a
// tile when there is none (or the bytes are no image).
QPixmap artworkPixmap(const std::optional<WexBase::Data>& png, int side, const HUDLook::Colours& colours) {
    // A null image stands for every case without artwork: no bytes, empty bytes, or bytes that do
    // not decode as PNG.
    QImage image;
    if (png && !png->empty()) {
        image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG");
    }
    if (!image.isNull()) {
        // Expanding makes the shorter side equal to `side`, and the copy crops the rest from the
        // right or bottom: at side 56 a 200 x 100 image becomes 112 x 56 and keeps its left 56
        // columns.
        return QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                                      .copy(0, 0, side, side));
    }
    // A new QImage has uninitialised pixels, so the fill is what keeps the corners outside the
    // rounded tile clear.
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.track);
    painter.drawRoundedRect(QRectF(0, 0, side, side), side / 8.0, side / 8.0);
    // A quaver: a head and a stem with its flag.
    const double unit = side / 10.0;
    // The note is laid out on a grid of ten units, so it scales with `side`. The head spans 3 to
    // 5.4 and the stem 4.8 to 5.4, which makes their right edges meet; the flag starts at that
    // same edge.
    painter.setBrush(colours.secondaryText);
    painter.drawEllipse(QRectF(3 * unit, 6 * unit, 2.4 * unit, 1.8 * unit));
    painter.drawRect(QRectF(4.8 * unit, 2.2 * unit, 0.6 * unit, 4.8 * unit));
    QPainterPath flag;
    flag.moveTo(5.4 * unit, 2.2 * unit);
    flag.cubicTo(6.4 * unit, 2.8 * unit, 7.2 * unit, 3.4 * unit, 6.8 * unit, 4.8 * unit);
    flag.cubicTo(6.6 * unit, 3.9 * unit, 6.0 * unit, 3.6 * unit, 5.4 * unit, 3.4 * unit);
    flag.closeSubpath();
    painter.drawPath(flag);
    painter.end();
    return QPixmap::fromImage(tile);
}

// Missing and empty text both hide the label, so the layout gives it no room and the remaining
// lines close up.
void setLabelText(QLabel* label, const std::optional<std::string>& text) {
    label->setText(QString::fromStdString(text.value_or("")));
    label->setVisible(text && !text->empty());
}

} // namespace

NowPlayingHUDWindow::NowPlayingHUDWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      artwork_(new QLabel(this)), title_(new QLabel(this)), subtitle_(new QLabel(this)), detail_(new QLabel(this)),
      layout_(new QBoxLayout(QBoxLayout::LeftToRight, this)), texts_(new QBoxLayout(QBoxLayout::TopToBottom)) {
    setObjectName("nowPlayingHUD");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    artwork_->setObjectName("nowPlayingHUDArtwork");
    artwork_->setTextFormat(Qt::PlainText);
    title_->setObjectName("nowPlayingHUDTitle");
    subtitle_->setObjectName("nowPlayingHUDSubtitle");
    detail_->setObjectName("nowPlayingHUDDetail");
    // Titles and names come from the players: never markup.
    for (auto* label : {title_, subtitle_, detail_}) label->setTextFormat(Qt::PlainText);
    texts_->setSpacing(2);
    layout_->addWidget(artwork_);
    layout_->addLayout(texts_, 1);
    // This stretch and the one after the labels share the spare height, keeping the visible lines
    // centred together.
    texts_->addStretch();
    texts_->addWidget(title_);
    texts_->addWidget(subtitle_);
    texts_->addWidget(detail_);
    texts_->addStretch();
    setFixedSize(kCompactSize);
}

void NowPlayingHUDWindow::setContent(const NowPlayingHUDContent& content, std::optional<bool> dark) {
    dark_ = dark.value_or(HUDLook::desktopIsDark());
    style_ = content.style;
    const bool large = style_ == NowPlayingHUDStyle::large;
    const auto colours = HUDLook::coloursFor(dark_);
    QPalette palette = this->palette();
    // The title inherits this palette from the window; the subtitle and detail get their own copy
    // with the dimmer colour.
    palette.setColor(QPalette::WindowText, colours.text);
    setPalette(palette);
    QPalette secondary = palette;
    secondary.setColor(QPalette::WindowText, colours.secondaryText);
    subtitle_->setPalette(secondary);
    detail_->setPalette(secondary);

    // The artwork fills the panel between its margins: 300 - 2 * 24 = 252 across in large, 80 - 2
    // * 12 = 56 down in compact. Change the sizes, margins and sides together.
    const int side = large ? 252 : 56;
    artwork_->setFixedSize(side, side);
    artwork_->setPixmap(artworkPixmap(content.artwork, side, colours));
    layout_->setDirection(large ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout_->setContentsMargins(large ? 24 : 12, large ? 24 : 12, large ? 24 : 16, large ? 20 : 12);
    layout_->setSpacing(large ? 14 : 12);
    layout_->setAlignment(artwork_, large ? Qt::AlignHCenter : Qt::AlignVCenter);
    const auto alignment = large ? Qt::AlignHCenter : Qt::AlignLeft;
    for (auto* label : {title_, subtitle_, detail_}) label->setAlignment(alignment | Qt::AlignVCenter);
    // One font object is altered and applied three times, so the order matters: bold is cleared
    // before the subtitle and stays cleared for the detail.
    QFont font = title_->font();
    font.setPixelSize(large ? 17 : 14);
    font.setBold(true);
    title_->setFont(font);
    font.setBold(false);
    font.setPixelSize(large ? 14 : 13);
    subtitle_->setFont(font);
    font.setPixelSize(12);
    detail_->setFont(font);

    setLabelText(title_, content.title);
    setLabelText(subtitle_, content.subtitle);
    setLabelText(detail_, large ? content.album : std::optional(content.applicationName));
    setFixedSize(large ? kLargeSize : kCompactSize);
    update();
}

void NowPlayingHUDWindow::placeOnPrimaryScreen() {
    const auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. With an area 1920 wide from 0 and a 340
    // wide window, x is 1919 - 340 - 16 + 1 = 1564, leaving 16 pixels free.
    move(area.right() - width() - 16 + 1, area.top() + 16);
}

void NowPlayingHUDWindow::paintEvent(QPaintEvent*) {
    HUDLook::paintPanel(*this, dark_);
}

NowPlayingHUDWindowPresenter::~NowPlayingHUDWindowPresenter() {
    if (window_) window_->deleteLater();
}

void NowPlayingHUDWindowPresenter::show(const NowPlayingHUDContent& content) {
    // Widgets need the widget application object; a process without one shows no HUD.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The QPointer turns null if the window is destroyed elsewhere, so the next show makes a new
    // one.
    if (!window_) window_ = new NowPlayingHUDWindow;
    // Must be read before setContent stores the new style. A new style changes the width, and
    // without a new placement the right edge would shift: going from 340 to 300 would widen the
    // gap by 40 pixels.
    const bool restyled = window_->hudStyle() != content.style;
    window_->setContent(content);
    if (!window_->isVisible() || restyled) {
        window_->placeOnPrimaryScreen();
        window_->show();
    }
}

void NowPlayingHUDWindowPresenter::hide() {
    if (window_) window_->hide();
}

} // namespace WexUI
