#pragma once

// A document in a resizable, window-modal sheet: the page in a text
// browser, and two round icon buttons at the top right: "Open in Browser"
// (the document's file in the desktop's handler, then the sheet closes)
// and "Close" (the default button: Return presses it).
//
// GUARANTEES
// - The browser opens nothing itself: every link goes through
//   DocumentationLinkPolicy; refused links are logged and nothing happens.
// - setURL() loads a URL only when it differs from the one last loaded.
// - Minimum size: 640 wide; minimumHeight() high.
//
//   auto* sheet = new DocumentationSheet(document, {.documentationFolder = manager.documentationFolder(),
//                                                   .openOnboardingLink = deepLinks}, window);
//   sheet->open();

#include "Wexlo/Documentation/DocumentationDocument.hpp"
#include "Wexlo/Documentation/DocumentationLinkPolicy.hpp"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class QPushButton;
class QTextBrowser;
class QUrl;

namespace Wexlo {

class DocumentationSheet : public QDialog {
    Q_OBJECT
public:
    struct Options {
        std::filesystem::path documentationFolder{};
        // The application's deep-link entry, filled by the settings shell.
        std::function<void(const OnboardingLink&)> openOnboardingLink{};
        // Default: platform::workspace::openURL on a worker of the sheet's own.
        std::function<bool(std::string_view url)> openURL{};
        // The available height of the screen, in points; default: the
        // primary screen's, none without a screen.
        std::function<std::optional<double>()> screenAvailableHeight{};
    };

    DocumentationSheet(DocumentationDocument document, Options options, QWidget* parent = nullptr);

    // The larger of 540 and 0.65 × the screen's available height; 720
    // without a screen.
    static int minimumHeight(std::optional<double> screenAvailableHeight);

    const DocumentationDocument& document() const { return document_; }
    // Shows `url` (hidden when none); the same URL as the last one loads nothing.
    void setURL(const std::optional<std::filesystem::path>& url);
    QTextBrowser* browser() const { return browser_; }

private:
    void followLink(const QUrl& link);

    DocumentationDocument document_;
    Options options_;
    DocumentationLinkPolicy policy_;
    QTextBrowser* browser_ = nullptr;
    QPushButton* openInBrowser_ = nullptr;
    QPushButton* close_ = nullptr;
    std::optional<std::filesystem::path> loadedURL_;
};

} // namespace Wexlo
