#pragma once

// One picture tile of the card and HUD style pickers: a 73 x 70 radio-like
// button that draws a picture of the card (or HUD) over the current desktop
// picture in a 50-high rounded box, with its title under it.
//
// GUARANTEES
// - The picture is "ProxCardPreview-<style>-<position>" of the controls'
//   resources; a missing one draws nothing (an empty image), never fails.
// - Chosen: the box's rim is the accent colour (QPalette::Highlight) in the
//   active window, grey otherwise; not chosen: no rim, a faint shadow.
// - A focus border (4 wide, the rim colour at half alpha) shows only while
//   the enabled tile has keyboard focus (Tab) in the active window.
// - Disabled: pictures in shades of grey; clicks, Space and the accessible
//   press do nothing.
// - Accessible as a radio button named by its title, or by its chosen label
//   ("Classic, Selected") when chosen, of the set the context picks.
//
//   auto* tile = new ProxCardStylePreviewView(row);
//   tile->setProxCardStyle(ProxCardPreviewStyle::large);
//   tile->handleAccessibilityPress = [](ProxCardStylePreviewView& pressed) { choose(pressed); };

#include "Wexlo/Controls/ProxCardPreviewPosition.hpp"
#include "Wexlo/Controls/ProxCardPreviewStyle.hpp"

#include <QAbstractButton>
#include <QImage>

#include <functional>

class QLabel;

namespace Wexlo {

class MacWallpaperViewWrapper;

class ProxCardStylePreviewView : public QAbstractButton {
    Q_OBJECT
public:
    enum class SelectionContext : int { size = 0, position = 1 };
    static constexpr qreal radius = 8;
    static constexpr qreal selectionBorderSize = 1.5;
    static constexpr int pictureHeight = 50;

    explicit ProxCardStylePreviewView(QWidget* parent = nullptr);

    SelectionContext context() const { return context_; }
    void setContext(SelectionContext context);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    ProxCardPreviewStyle proxCardStyle() const { return style_; }
    void setProxCardStyle(ProxCardPreviewStyle style);
    ProxCardPreviewPosition proxCardPosition() const { return position_; }
    void setProxCardPosition(ProxCardPreviewPosition position);

    // What pressing the tile (Space, the accessible press) does.
    std::function<void(ProxCardStylePreviewView&)> handleAccessibilityPress = [](ProxCardStylePreviewView&) {};

    // Calls handleAccessibilityPress when enabled; says whether it did.
    bool accessibilityPerformPress();
    QString accessibilityLabel() const;
    QString title() const;

    // The picture named for the style and position (null when missing), and
    // the one for a name.
    QImage picture() const;
    static QImage picture(const QString& name);

    // The rim colour now: accent, grey, or none (invalid) when not chosen.
    QColor selectionColor() const;
    bool showsFocusRing() const;

    QWidget* previewContainer() const { return previewContainer_; }
    MacWallpaperViewWrapper* wallpaperView() const { return wallpaperView_; }
    QLabel* label() const { return label_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshAppearance();

    SelectionContext context_ = SelectionContext::size;
    bool selected_ = false;
    ProxCardPreviewStyle style_ = ProxCardPreviewStyle::small;
    ProxCardPreviewPosition position_ = ProxCardPreviewPosition::right;
    bool keyboardFocus_ = false;
    QWidget* previewContainer_;
    MacWallpaperViewWrapper* wallpaperView_;
    QWidget* imageView_;
    QWidget* focusRing_;
    QLabel* label_;
};

} // namespace Wexlo
