#pragma once
// Pane content of a given fitting height.
#include <QWidget>

namespace WexloSettingsTesting {

class SizedContent : public QWidget {
public:
    explicit SizedContent(int height) : height_(height) { setObjectName(QStringLiteral("sizedContent")); }
    QSize sizeHint() const override { return {570, height_}; }

private:
    int height_;
};

} // namespace WexloSettingsTesting
