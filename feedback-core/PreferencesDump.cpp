/*
 * Defines how a preferences dump is built and coded. One field table names the keys and binds them
 * to members, and both encode and decode go through it, so the two directions cannot drift apart.
 */
#include "feedback-core/PreferencesDump.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using TellkitCore::PreferencesDump;

template <>
struct WexFoundation::Coding::RecordFields<PreferencesDump> {
    using R = PreferencesDump;
    // The key strings are the stored form; renaming one changes what is written and read. The
    // underscored members are private and reachable here through the friend declaration in the
    // class.
    static constexpr auto table =
        fields(field("isUsingCloud", &R::isUsingCloud_), field("syncedDefaults", &R::syncedDefaults_),
               field("appGroupDefaults", &R::appGroupDefaults_), field("helperDefaults", &R::helperDefaults_),
               field("batteryAlerts", &R::batteryAlerts));
    // The class has no default constructor, so an empty dump is built here with batteryAlerts
    // absent.
    static PreferencesDump blank() { return PreferencesDump(false, {}, {}, {}); }
};

namespace TellkitCore {

// The initializers follow declaration order, in which the public batteryAlerts comes before the
// private members. Inside the parentheses the name means the parameter, not the member.
PreferencesDump::PreferencesDump(bool isUsingCloud, WexBase::Data syncedDefaults, WexBase::Data appGroupDefaults,
                                 WexBase::Data helperDefaults, std::optional<WexBase::Data> batteryAlerts)
    : batteryAlerts(std::move(batteryAlerts)),
      isUsingCloud_(isUsingCloud),
      syncedDefaults_(std::move(syncedDefaults)),
      appGroupDefaults_(std::move(appGroupDefaults)),
      helperDefaults_(std::move(helperDefaults)) {}

void PreferencesDump::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PreferencesDump PreferencesDump::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PreferencesDump>(decoder);
}

} // namespace TellkitCore
