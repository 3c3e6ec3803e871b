/*
 * Hands the about card's texts, link groups and display switches to QML as Qt types. Links travel
 * to QML as titles only; a press comes back as two indexes, which are looked up in the stored
 * groups and passed to the environment's links object. The groups are constant, so an index keeps
 * its meaning for the model's lifetime.
 */
#include "Wexlo/About/AboutWindowContentModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "feedback-ui/AppIconView.hpp"

#include <QVariantMap>

namespace Wexlo {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

AboutWindowContentModel::AboutWindowContentModel(const AboutWindowEnvironment& environment, AboutWindowModel info,
                                                 std::vector<AboutLinkGroup> groups, QObject* parent)
    : QObject(parent), environment_(environment), info_(std::move(info)), groups_(std::move(groups)) {}

QString AboutWindowContentModel::title() const { return text(info_.title); }
QString AboutWindowContentModel::versionLine() const { return text(info_.versionLine()); }
QString AboutWindowContentModel::copyright() const { return text(info_.copyright); }
QString AboutWindowContentModel::separator() const { return text(WexloStrings::loc_AboutWindowLinkSeparator()); }

QVariantList AboutWindowContentModel::linkGroups() const {
    QVariantList groups;
    for (const auto& group : groups_) {
        QVariantList titles;
        for (const auto& link : group.links) titles.append(text(link.title));
        // A group without links gets a new random id at each read, so such an id cannot be used to
        // recognise the group later.
        groups.append(QVariantMap{{"id", text(group.id())},
                                  {"horizontal", group.placement == AboutLinkGroup::Placement::horizontal},
                                  {"links", titles}});
    }
    return groups;
}

QVariant AboutWindowContentModel::appIconSource() const {
    return QVariant::fromValue(TellkitUI::AppIconView::IconSource::current());
}

bool AboutWindowContentModel::showsLivePicture() const {
    // The moving picture is left out for those who asked for less motion or
    // less transparency: the card then shows its text alone.
    return !environment_.reduceMotion() && !environment_.reducedTransparency();
}

bool AboutWindowContentModel::showsText() const { return !environment_.nodeAnimationOnly(); }

bool AboutWindowContentModel::openLink(int group, int link) const {
    // The negative check must precede the cast, which would turn -1 into a huge unsigned number.
    // With two groups, 0 and 1 pass and 2 is refused.
    if (group < 0 || static_cast<std::size_t>(group) >= groups_.size() || !environment_.links) return false;
    const auto& links = groups_[static_cast<std::size_t>(group)].links;
    if (link < 0 || static_cast<std::size_t>(link) >= links.size()) return false;
    // The result is the links object's own answer, so an index in range can still give false.
    return environment_.links->open(links[static_cast<std::size_t>(link)]);
}

} // namespace Wexlo
