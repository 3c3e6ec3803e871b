#pragma once

// What the widget host process runs on, built once in main: the settings
// store, device knowledge and registry, the preferences (handed to the
// provider), the headset widget's inbox and display store, the
// playback-state override store and the service provider, these four
// installed as their shared instances (the widgets' intents and timelines
// are made by the intents layer and reach them so), then the widget bundle.
// The provider reads installed artwork through an artwork manager of its own
// (never downloading).
// Ending the runtime takes them down in reverse order, the provider (and its
// connections to the helper) first.

#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <memory>

namespace WexloWidgetKitExtension {

class WidgetHostRuntime {
public:
    WidgetHostRuntime();
    ~WidgetHostRuntime();
    WidgetHostRuntime(const WidgetHostRuntime&) = delete;
    WidgetHostRuntime& operator=(const WidgetHostRuntime&) = delete;

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    struct Services;
    std::unique_ptr<Services> services_;
};

} // namespace WexloWidgetKitExtension
