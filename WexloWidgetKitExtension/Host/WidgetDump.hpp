#pragma once

// "wexlo-widgets --dump <kind> <family> [--config JSON]": one widget's
// current timeline entry as JSON, with its reload policy.
//
// The arguments are outside input: an unknown kind or family, or a
// configuration that is not an object of the kind's known keys and values,
// is refused with a message naming what is wrong (WidgetDumpError).
//
// Configurations: BatteriesWidget {"showPercentage": bool};
// NowPlayingWidget {"backgroundStyle": "artwork"|"system",
// "skipInterval": "15"|"30"}. Keys left out take the defaults.

#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"
#include "WexloWidgetKitExtension/Timelines/WidgetTimeline.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/Value.hpp"

#include <string>
#include <vector>

namespace WexloWidgetKitExtension {

class WidgetDumpError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct WidgetDumpRequest {
    std::string kind;
    std::string family;
    WexBase::Value configuration = WexBase::Value::Dictionary{};

    // The arguments after "--dump", kind and family checked. Throws WidgetDumpError.
    static WidgetDumpRequest parse(const std::vector<std::string>& arguments);
};

// A widget's timeline as the host keeps it: the first entry as a value and
// as the root view that draws it, the reload policy and the last entry's date.
struct WidgetTimelineValue {
    WexBase::Value entry;
    TimelineReloadPolicy policy;
    WexBase::Date lastEntryDate;
    WidgetRootView rootView;
};

// The kind's timeline for the configuration (the form --config takes), from
// the installed service provider. Throws WidgetDumpError for an unknown kind
// or a configuration the kind does not take.
WidgetTimelineValue loadWidgetTimeline(const std::string& kind, WidgetFamily family, const WexBase::Value& configuration);

// {"kind", "family", "entry", "reload"} for the widget; its timeline comes
// from the installed service provider. Throws WidgetDumpError.
WexBase::Value dumpWidget(const WidgetDumpRequest& request);
// The same for a timeline already loaded for the request.
WexBase::Value dumpValue(const WidgetDumpRequest& request, const WidgetTimelineValue& loaded);

} // namespace WexloWidgetKitExtension
