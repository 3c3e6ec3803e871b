/*
 * Sends the widget host's requests over the bus and checks what it answers. Each request first
 * looks up the current owner of the host's name and addresses that owner, so a host that restarted
 * is found again. Requests that need an answer go through call(), which blocks until the reply or
 * a timeout, while the reloads block only for the look-up. A missing owner, a late reply or an
 * unexpected one comes back as false or an empty optional.
 */
#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"

#include <future>
#include <variant>

namespace WexUI {

using platform::xpc::XPCObject;

namespace {

// A text of the host's answer, at most this long (kinds, ids and raw values are short).
constexpr std::size_t kMaximumText = 256;

// A missing key, a value that is no text, an empty text and one above 256 bytes all give the same
// empty result.
std::optional<std::string> shortText(const XPCObject::Dictionary& entries, const std::string& key) {
    const auto found = entries.find(key);
    if (found == entries.end()) return std::nullopt;
    auto text = found->second.stringValue();
    if (!text || text->empty() || text->size() > kMaximumText) return std::nullopt;
    return text;
}

// An entry is taken whole or not at all. Absent intentValues leave the widget's map empty, but
// intentValues of the wrong kind drop the widget.
std::optional<DesktopWidget> desktopWidget(const XPCObject& entry) {
    const auto* entries = entry.dictionaryEntries();
    if (!entries) return std::nullopt;
    auto id = shortText(*entries, "id");
    auto kind = shortText(*entries, "kind");
    auto family = shortText(*entries, "family");
    if (!id || !kind || !family) return std::nullopt;
    DesktopWidget widget{std::move(*id), std::move(*kind), std::move(*family), {}};
    const auto values = entries->find("intentValues");
    if (values != entries->end()) {
        const auto* stored = values->second.dictionaryEntries();
        if (!stored) return std::nullopt;
        for (const auto& [parameter, raw] : *stored) {
            auto text = raw.stringValue();
            // Unlike id, kind and family, an empty parameter name or value is accepted here, and
            // only the length is limited.
            if (!text || parameter.size() > kMaximumText || text->size() > kMaximumText) return std::nullopt;
            widget.intentValues.emplace(parameter, std::move(*text));
        }
    }
    return widget;
}

} // namespace

WidgetManagerClient::WidgetManagerClient(Options options) : options_(std::move(options)) {
    // hostName() dereferences the host without a check, so it has to be filled in here.
    if (!options_.host) options_.host = WexFoundation::XPCServiceID::desktopWidgetsUI();
}

// Hiding asks nothing of the host. Showing makes up to two blocking requests, one for the list and
// one to configure its first widget.
void WidgetManagerClient::setConfigurationUIVisible(bool visible) {
    if (!visible) return;
    const auto widgets = desktopWidgets();
    if (!widgets || widgets->empty() || !showConfiguration(widgets->front().id)) {
        WexUILog::modernWidget().log("Widget configuration interface not shown: the widget host shows no widget to configure");
    }
}

std::string WidgetManagerClient::hostName() {
    // The bus connection is made by the first request that needs it.
    if (!options_.transport) options_.transport = platform::xpc::Transport::sessionBus();
    const auto timeout = options_.timeout;
    // Shared with the callback, which may still run after the wait below has given up.
    auto owner = std::make_shared<std::promise<std::string>>();
    auto answer = owner->get_future();
    options_.transport->resolveName(options_.host->name(), false, timeout, [owner](auto result) {
        const auto* name = std::get_if<std::string>(&result);
        // A failed look-up becomes an empty name, which callers treat as no owner.
        owner->set_value(name ? *name : std::string());
    });
    if (answer.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) return {};
    return answer.get();
}

// The look-up and the call each wait up to the timeout plus one second, so a timeout of 5 s can
// block for 12 s in total. It must not run on the thread that delivers the transport's callbacks,
// which could then not fill the promise being waited for.
std::optional<XPCObject::Array> WidgetManagerClient::call(const std::string& member, XPCObject::Array arguments) {
    const auto name = hostName();
    if (name.empty()) return std::nullopt;
    auto replied = std::make_shared<std::promise<std::optional<XPCObject::Array>>>();
    auto answer = replied->get_future();
    options_.transport->call(name, platform::xpc::kServiceObjectPath, member, std::move(arguments), options_.timeout,
                             [replied](auto result) {
                                 auto* values = std::get_if<XPCObject::Array>(&result);
                                 // An empty array is still a reply and stays distinct from the
                                 // empty optional that stands for a failure.
                                 replied->set_value(values ? std::optional(std::move(*values)) : std::nullopt);
                             });
    if (answer.wait_for(options_.timeout + std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    return answer.get();
}

bool WidgetManagerClient::resetWidgets() {
    const auto values = call("ResetWidgets", {});
    // False covers both a host that refused and one that gave no usable answer.
    return values && !values->empty() && values->front().boolValue().value_or(false);
}

bool WidgetManagerClient::reloadAllTimelines() {
    const auto name = hostName();
    if (name.empty()) return false;
    // hostName() has to come first, as it also creates the transport used here. The true below
    // says that the message was handed over, not that the timelines were reloaded.
    options_.transport->send(name, platform::xpc::kServiceObjectPath, "ReloadAllTimelines", {});
    return true;
}

bool WidgetManagerClient::reloadTimelines(const std::string& kind) {
    const auto name = hostName();
    if (name.empty()) return false;
    options_.transport->send(name, platform::xpc::kServiceObjectPath, "ReloadTimelines", {XPCObject::string(kind)});
    return true;
}

std::optional<std::vector<DesktopWidget>> WidgetManagerClient::desktopWidgets() {
    const auto values = call("Widgets", {});
    if (!values || values->empty() || !values->front().arrayElements()) return std::nullopt;
    std::vector<DesktopWidget> widgets;
    for (const auto& entry : *values->front().arrayElements()) {
        // An unreadable entry is skipped without failing the list: three entries, one of them
        // without an id, give two widgets. An empty list therefore differs from the empty optional
        // returned for an unusable answer.
        if (auto widget = desktopWidget(entry)) widgets.push_back(std::move(*widget));
    }
    return widgets;
}

bool WidgetManagerClient::showConfiguration(const std::string& instanceId) {
    const auto values = call("ShowConfiguration", {XPCObject::string(instanceId)});
    return values && !values->empty() && values->front().boolValue().value_or(false);
}

std::optional<bool> WidgetManagerClient::setWidgetsShown(bool shown) {
    const auto values = call("SetWidgetsShown", {XPCObject::boolean(shown)});
    if (!values || values->empty()) return std::nullopt;
    // This is the host's own answer, which need not equal the requested value.
    return values->front().boolValue();
}

// Callers must look inside the optional: a host that answers false still gives an optional that
// tests true.
std::optional<bool> WidgetManagerClient::areWidgetsShown() {
    const auto values = call("WidgetsShown", {});
    if (!values || values->empty()) return std::nullopt;
    return values->front().boolValue();
}

} // namespace WexUI
