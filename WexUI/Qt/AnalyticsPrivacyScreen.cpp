/*
 * Stacks a local document view over a right-aligned button and passes the button's click to the
 * caller's callback; the screen does not close itself.
 */
#include "WexUI/Qt/AnalyticsPrivacyScreen.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace WexUI {

AnalyticsPrivacyScreen::AnalyticsPrivacyScreen(const std::filesystem::path& document, std::function<void()> dismiss,
                                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("analyticsPrivacyScreen"));
    document_ = new QTextBrowser(this);
    document_->setObjectName(QStringLiteral("analyticsPrivacyDocument"));
    // Links leave for the browser; the view shows only the bundle's document.
    document_->setOpenLinks(false);
    // fromLocalFile() keeps characters such as # in the path from being read as parts of a URL.
    document_->setSource(QUrl::fromLocalFile(QString::fromStdString(document.string())));
    done_ = new QPushButton(QString::fromStdString(WexFoundation::LocalizedStrings::loc_CloseButtonTitle()), this);
    done_->setObjectName(QStringLiteral("analyticsPrivacyDone"));
    // The connection owns the callback and ends with the screen, its context object. An empty
    // callback makes the click do nothing.
    connect(done_, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(document_, 1);
    layout->addWidget(done_, 0, Qt::AlignRight);
    resize(640, 560);
}

} // namespace WexUI
