#pragma once

// One battery-alert rule for one battery part: the threshold level (a
// fraction of full charge, on the scale of Battery::level(); no range is
// enforced, but it must be a finite number), whether the rule is on, and when
// it was last changed. Setting a different threshold or the other Boolean
// moves updatedAt to the current time; setting an equal value leaves it.
//
// Keyed form: "v" the threshold, "e" whether it is on, "u" updatedAt; all
// three required. A threshold that is not finite fails decoding
// (dataCorrupted) and throws InvalidAlertNumberError when set.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <cstddef>
#include <functional>

namespace WexFoundation {

class BatteryAlertPartDefinition {
public:
    // updatedAt becomes modifiedAt. Throws InvalidAlertNumberError for a
    // threshold that is not finite.
    BatteryAlertPartDefinition(double value, bool isEnabled, Date modifiedAt);

    Date updatedAt() const { return updatedAt_; }
    double value() const { return value_.value(); }
    // Throws InvalidAlertNumberError for a threshold that is not finite.
    void setValue(double value);
    bool isEnabled() const { return isEnabled_; }
    void setIsEnabled(bool isEnabled);

    void encode(Coding::KeyedEncoder& encoder) const;
    static BatteryAlertPartDefinition decode(Coding::KeyedDecoder& decoder);

    // 0 equals -0.
    friend bool operator==(const BatteryAlertPartDefinition&, const BatteryAlertPartDefinition&) = default;

private:
    friend struct Coding::RecordFields<BatteryAlertPartDefinition>;

    Date updatedAt_;
    FiniteDouble value_;
    bool isEnabled_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::BatteryAlertPartDefinition> {
    std::size_t operator()(const WexFoundation::BatteryAlertPartDefinition& definition) const noexcept;
};
