#pragma once

// A status symbol drawn from the bundled SVGs: the glyph ("checkmark",
// "xmark", "questionmark") knocked out of a circle filled in the status
// colour. A painted item rendering through QSvgRenderer, so the symbol
// follows the colour without an image per colour.

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

namespace Wexlo {

class StatusSymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit StatusSymbolItem(QQuickItem* parent = nullptr);

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

    // The resource of a symbol's glyph; empty for an unknown name.
    static QString resourceOf(const QString& symbol);

signals:
    void symbolChanged();
    void colorChanged();

private:
    QString symbol_;
    QColor color_ = Qt::black;
};

} // namespace Wexlo
