/*
 * Shows one document in a window-modal dialog and keeps control of what its links do. The
 * constructor fills in missing callbacks, builds the browser and the two buttons, then loads the
 * document through setURL(). A clicked link reaches followLink(), which makes it absolute, asks
 * the policy and then calls a callback, loads the page or logs the refusal.
 */
#include "Wexlo/Documentation/DocumentationSheet.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/workspace/OpenURL.hpp"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace Wexlo {

namespace {

// Built on the first call and kept for the rest of the program.
const WexFoundation::DiskLog& sheetLog() {
    static const WexFoundation::DiskLog log = WexUI::WexUILog::onboarding().prefixed("DocumentationSheet");
    return log;
}

// The height without the space that panels and docks reserve; none when no screen is connected.
std::optional<double> primaryScreenAvailableHeight() {
    const auto* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry().height();
}

// A round icon button with its title as hover help and accessible name.
QPushButton* roundButton(const std::string& title, const char* iconName, const QString& fallbackGlyph, QWidget* parent) {
    auto* button = new QPushButton(parent);
    const auto text = QString::fromStdString(title);
    const auto icon = QIcon::fromTheme(QString::fromLatin1(iconName));
    // A theme without this icon gives a null icon, and the button would be blank without the
    // glyph.
    if (icon.isNull()) button->setText(fallbackGlyph);
    else button->setIcon(icon);
    button->setToolTip(text);
    button->setAccessibleName(text);
    // The style's radius of 18 is half of this side, which makes the circle; change both together.
    button->setFixedSize(36, 36);
    button->setStyleSheet(QStringLiteral("QPushButton { border-radius: 18px; font-weight: bold; font-size: 16px; }"));
    return button;
}

} // namespace

// 65 % of the available height, but at least 540: a height of 1000 gives 650, while 800 would give
// 520 and is raised to 540. Without a screen the result is 720.
int DocumentationSheet::minimumHeight(std::optional<double> screenAvailableHeight) {
    if (!screenAvailableHeight) return 720;
    return static_cast<int>(std::lround(std::max(540.0, 0.65 * *screenAvailableHeight)));
}

// The policy reads the folder from options_, not from the moved-from parameter, so options_ has to
// be declared before policy_ in the class.
DocumentationSheet::DocumentationSheet(DocumentationDocument document, Options options, QWidget* parent)
    : QDialog(parent), document_(std::move(document)), options_(std::move(options)),
      policy_(options_.documentationFolder) {
    if (!options_.openURL) {
        // The sheet's own worker: it ends once the sheet and its last launch are gone.
        options_.openURL = [worker = platform::dispatch::DispatchQueue("OpenURL")](std::string_view url) {
            return platform::workspace::openURL(url, worker);
        };
    }
    // Must be set before the minimum size below is computed, which calls it.
    if (!options_.screenAvailableHeight) options_.screenAvailableHeight = primaryScreenAvailableHeight;
    setWindowModality(Qt::WindowModal);
    setSizeGripEnabled(true);
    setMinimumSize(640, minimumHeight(options_.screenAvailableHeight()));

    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("documentBrowser"));
    // Nothing is opened by the browser itself; links are decided below.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);
    connect(browser_, &QTextBrowser::anchorClicked, this, &DocumentationSheet::followLink);

    openInBrowser_ = roundButton(WexloStrings::loc_OpenInBrowserButtonTitle(), "internet-web-browser", QStringLiteral("↗"), this);
    openInBrowser_->setObjectName(QStringLiteral("openInBrowserButton"));
    // Push buttons in a dialog are auto-default, so this one would take over the Enter key when
    // focused. Turning that off leaves Enter to the close button.
    openInBrowser_->setAutoDefault(false);
    close_ = roundButton(WexFoundation::LocalizedStrings::loc_CloseButtonTitle(), "dialog-ok", QStringLiteral("✓"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setDefault(true);
    connect(openInBrowser_, &QPushButton::clicked, this, [this] {
        // The document's own file, not the page shown now.
        options_.openURL(QUrl::fromLocalFile(QString::fromStdString(document_.url.string())).toString().toStdString());
        // The sheet closes whatever openURL returns.
        accept();
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);

    // The buttons float over the page's top right corner.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_, 0, 0);
    auto* row = new QHBoxLayout();
    row->setSpacing(16);
    row->setContentsMargins(16, 16, 16, 16);
    row->addWidget(openInBrowser_);
    row->addWidget(close_);
    // Shares cell 0,0 with the browser, so the two overlap. The buttons were created after the
    // browser and therefore stack above it; created earlier, they would be covered.
    layout->addLayout(row, 0, 0, Qt::AlignTop | Qt::AlignRight);

    setURL(document_.url);
}

// Without a URL the browser is hidden and the remembered one forgotten, so the same file loads
// again when it is next set.
void DocumentationSheet::setURL(const std::optional<std::filesystem::path>& url) {
    if (!url) {
        browser_->hide();
        loadedURL_.reset();
        return;
    }
    browser_->show();
    // Pages reached through links don't change loadedURL_, so setting the same file again keeps
    // the page the reader has moved to.
    if (url != loadedURL_) {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(url->string())));
    }
    loadedURL_ = url;
}

void DocumentationSheet::followLink(const QUrl& link) {
    const auto absolute = browser_->source().resolved(link).toString(QUrl::FullyEncoded).toStdString();
    const auto decision = policy_.decide(absolute);
    if (const auto* onboarding = std::get_if<DocumentationLinkPolicy::OpenOnboardingLink>(&decision)) {
        // This callback has no default; without one the click does nothing.
        if (options_.openOnboardingLink) options_.openOnboardingLink(onboarding->link);
    } else if (const auto* web = std::get_if<DocumentationLinkPolicy::OpenInBrowser>(&decision)) {
        options_.openURL(web->url);
    } else if (const auto* file = std::get_if<DocumentationLinkPolicy::ShowInSheet>(&decision)) {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(file->file.string())));
    } else {
        // std::get throws for any alternative but Refuse, so a new kind of decision needs its own
        // branch above.
        sheetLog().warningLog("Refused link " + absolute + ": " + std::get<DocumentationLinkPolicy::Refuse>(decision).reason);
    }
}

} // namespace Wexlo
