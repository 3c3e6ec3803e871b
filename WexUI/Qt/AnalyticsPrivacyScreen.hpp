#pragma once
// The analytics privacy sheet: the licence document (a local file of the
// application's bundle) and a Done button that runs the dismiss action.
#include <QWidget>

#include <filesystem>
#include <functional>

class QPushButton;
class QTextBrowser;

namespace WexUI {

class AnalyticsPrivacyScreen : public QWidget {
    Q_OBJECT
public:
    AnalyticsPrivacyScreen(const std::filesystem::path& document, std::function<void()> dismiss, QWidget* parent = nullptr);

    QTextBrowser* documentView() const { return document_; }
    QPushButton* doneButton() const { return done_; }

private:
    QTextBrowser* document_;
    QPushButton* done_;
};

} // namespace WexUI
