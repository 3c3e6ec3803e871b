/*
 * Parses the source as GitHub-style Markdown, with HTML parsing off, into a temporary document and
 * returns that document's HTML.
 */
#include "platform/ui/Markdown.hpp"

#include <QTextDocument>

namespace platform::ui {

QString markdown(std::string_view source) {
    QTextDocument document;
    // The view need not be null-terminated, so its length goes along.
    document.setMarkdown(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())),
                         QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                         QTextDocument::MarkdownNoHTML));
    return document.toHtml();
}

} // namespace platform::ui
