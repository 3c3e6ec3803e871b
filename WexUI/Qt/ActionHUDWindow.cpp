/*
 * Paints the HUD panel and feeds it content. The presenter makes the window at the first show,
 * hands it each new content and places it when it is about to appear. setContent() stores the
 * appearance in dark_ and pushes texts, colours and level into the child widgets; the paint events
 * later read that state. The level reaches the bar as a dynamic property, its colours through a
 * setter. The HUDLook helpers defined here choose light or dark and draw the panel behind the
 * labels.
 */
#include "WexUI/Qt/ActionHUDWindow.hpp"

#include "WexUI/Qt/HUDLook.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

namespace WexUI {

namespace {

// A rounded track filled to the "level" property.
class LevelBar final : public QWidget {
public:
    explicit LevelBar(QWidget* parent) : QWidget(parent) { setFixedHeight(6); }
    void setColours(const HUDLook::Colours& colours) { colours_ = colours; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QRectF track(0, 0, width(), height());
        painter.setBrush(colours_.track);
        painter.drawRoundedRect(track, 3, 3);
        // A property that was never set reads as 0, so the bar then shows its empty track.
        const double level = std::clamp(property("level").toDouble(), 0.0, 1.0);
        if (level <= 0) return;
        painter.setBrush(colours_.fill);
        // The fill is never narrower than it is high, so its rounded ends keep their shape. The
        // track is 252 wide (300 less two margins of 24): level 0.5 fills 126, while 0.01 would
        // give 2.52 and is raised to 6.
        painter.drawRoundedRect(QRectF(0, 0, std::max(track.width() * level, track.height()), track.height()), 3, 3);
    }

private:
    // Light colours stand in until the first setColours().
    HUDLook::Colours colours_ = HUDLook::coloursFor(false);
};

} // namespace

// Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
bool HUDLook::desktopIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

void HUDLook::paintPanel(QWidget& window, bool dark) {
    const auto colours = coloursFor(dark);
    QPainter painter(&window);
    painter.fillRect(window.rect(), colours.background);
    painter.setPen(QPen(colours.border, 1));
    // The half-pixel inset keeps the one-pixel border inside: for 300 by 84 it runs from 0.5 to
    // 299.5 and 83.5. Without it the right and bottom lines would fall just outside the window.
    painter.drawRect(QRectF(window.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

ActionHUDWindow::ActionHUDWindow()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      title_(new QLabel(this)), subtitle_(new QLabel(this)), level_(new LevelBar(this)) {
    setObjectName("actionHUD");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize);
    // Names come from outside: never markup.
    for (auto* label : {title_, subtitle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    title_->setObjectName("actionHUDTitle");
    subtitle_->setObjectName("actionHUDSubtitle");
    level_->setObjectName("actionHUDLevel");
    QFont font = title_->font();
    font.setPixelSize(15);
    font.setBold(true);
    title_->setFont(font);
    font.setPixelSize(13);
    font.setBold(false);
    subtitle_->setFont(font);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 12, 24, 12);
    column->setSpacing(6);
    // This stretch and the one at the end keep the texts centred vertically when the subtitle or
    // the bar is hidden.
    column->addStretch();
    column->addWidget(title_);
    column->addWidget(subtitle_);
    column->addWidget(level_);
    column->addStretch();
}

void ActionHUDWindow::setContent(const ActionHUDContent& content, std::optional<bool> dark) {
    // An explicit choice wins over the desktop's; paintEvent() reads the stored result.
    dark_ = dark.value_or(HUDLook::desktopIsDark());
    const auto colours = HUDLook::coloursFor(dark_);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colours.text);
    setPalette(palette);
    // The title inherits its text colour from the window's palette, so the dimmer subtitle needs a
    // palette of its own.
    QPalette secondary = palette;
    secondary.setColor(QPalette::WindowText, colours.secondaryText);
    subtitle_->setPalette(secondary);

    title_->setText(QString::fromStdString(content.title));
    subtitle_->setText(QString::fromStdString(content.subtitle));
    // The window's name says what it shows, for the desktop's assistive tools.
    QStringList texts;
    for (const auto* text : {&content.title, &content.subtitle}) {
        if (!text->empty()) texts << QString::fromStdString(*text);
    }
    setWindowTitle(texts.join(", "));
    subtitle_->setVisible(!content.subtitle.empty());
    // The cast holds because the constructor makes level_ a LevelBar; the header knows it only as
    // a QWidget, since the class is local here.
    static_cast<LevelBar*>(level_)->setColours(colours);
    level_->setProperty("level", content.level.value_or(0.0));
    // No level hides the bar, whereas a level of 0 shows an empty track.
    level_->setVisible(content.level.has_value());
    // Neither the bar's setter nor its dynamic property asks for a repaint; updating the whole
    // window repaints the bar too.
    update();
}

void ActionHUDWindow::placeOnPrimaryScreen() {
    const auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // On a free area 1920 wide starting at 0,0 the centre is 959, so the window goes to x 809, y
    // 48.
    move(area.center().x() - width() / 2, area.top() + 48);
}

void ActionHUDWindow::paintEvent(QPaintEvent*) {
    HUDLook::paintPanel(*this, dark_);
}

ActionHUDWindowPresenter::~ActionHUDWindowPresenter() {
    if (window_) window_->deleteLater();
}

void ActionHUDWindowPresenter::show(const ActionHUDContent& content) {
    // Widgets need the widget application object; a process without one shows no HUD.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // The guarded pointer turns null if the window is destroyed elsewhere, and a new one is then
    // made here.
    if (!window_) window_ = new ActionHUDWindow;
    window_->setContent(content);
    // A visible window changes its content in place; a hidden one is placed again, so it follows a
    // change of primary screen.
    if (!window_->isVisible()) {
        window_->placeOnPrimaryScreen();
        window_->show();
    }
}

void ActionHUDWindowPresenter::hide() {
    if (window_) window_->hide();
}

} // namespace WexUI
