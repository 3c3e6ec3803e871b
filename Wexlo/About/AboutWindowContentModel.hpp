#pragma once

// The card's content for QML: the record's texts, the link groups, and
// whether the live picture and the text column show. Built once per content
// view; the switches are read at each call, that is each time the view's
// body is built.
//
// GUARANTEES
// - Every text is plain text; links are pressed by index, so QML can only
//   open the groups' own links (AboutWindowLinks checks them again).
// - showsLivePicture(): false under reduce motion or reduced transparency.
//   showsText(): false while WUIShowAboutWindowNodeAnimationOnly is on.

#include "Wexlo/About/AboutWindowEnvironment.hpp"
#include "Wexlo/About/AboutWindowModel.hpp"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <vector>

namespace Wexlo {

class AboutWindowContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString copyright READ copyright CONSTANT)
    Q_PROPERTY(QString separator READ separator CONSTANT)
    // Each group: {id, horizontal (bool), links: [title, ...]}.
    Q_PROPERTY(QVariantList linkGroups READ linkGroups CONSTANT)
    Q_PROPERTY(bool liquidGlass READ liquidGlass CONSTANT)
    // The application's own icon, for AppIconView.
    Q_PROPERTY(QVariant appIconSource READ appIconSource CONSTANT)

public:
    // `groups` as AboutWindowLinks made them; their links open through it.
    AboutWindowContentModel(const AboutWindowEnvironment& environment, AboutWindowModel info,
                            std::vector<AboutLinkGroup> groups, QObject* parent = nullptr);

    QString title() const;
    QString versionLine() const;
    QString copyright() const;
    QString separator() const;
    QVariantList linkGroups() const;
    bool liquidGlass() const { return environment_.supportsLiquidGlass; }
    QVariant appIconSource() const;

    Q_INVOKABLE bool showsLivePicture() const;
    Q_INVOKABLE bool showsText() const;
    // Opens the link at `link` of group `group`; false when out of range or refused.
    Q_INVOKABLE bool openLink(int group, int link) const;

    const AboutWindowEnvironment& environment() const { return environment_; }

private:
    const AboutWindowEnvironment environment_;
    const AboutWindowModel info_;
    const std::vector<AboutLinkGroup> groups_;
};

} // namespace Wexlo
