#pragma once

// A symbol of the mobile pairing badge or of a device kind in the chooser,
// drawn from the project's own SVGs (symbols/: checkmark, xmark, lock,
// cable-slash, wifi, watch; the kinds' audio-headphones, phone, computer,
// input-mouse) in `color`.
// `drawProgress` (0 to 1) reveals the symbol from its leading edge, for the
// checkmark that draws itself in; an unknown name draws nothing.
//
// QML: `PairingSymbol { symbol: "lock"; color: "red" }` from "Wexlo.DeviceIcons".

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>

#include <memory>

class QSvgRenderer;

namespace Wexlo {

class PairingSymbolItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol NOTIFY symbolChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal drawProgress READ drawProgress WRITE setDrawProgress NOTIFY drawProgressChanged)

public:
    explicit PairingSymbolItem(QQuickItem* parent = nullptr);
    ~PairingSymbolItem() override;

    QString symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QColor color() const { return color_; }
    void setColor(const QColor& color);
    qreal drawProgress() const { return drawProgress_; }
    void setDrawProgress(qreal progress);

    void paint(QPainter* painter) override;

    // The resource of a symbol; empty for an unknown name.
    static QString resourceOf(const QString& symbol);

signals:
    void symbolChanged();
    void colorChanged();
    void drawProgressChanged();

private:
    QString symbol_;
    QColor color_ = Qt::black;
    qreal drawProgress_ = 1;
    std::unique_ptr<QSvgRenderer> renderer_;
};

} // namespace Wexlo
