/*
 * Adapts WexUI's device list client to the dump's source interface: both virtual calls forward to
 * the one client built in the constructor, and each fetched view model passes through keyedForm()
 * in list order.
 */
#include "Wexlo/Diagnostics/DeviceListClientSource.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

namespace Wexlo {

DeviceListClientSource::DeviceListClientSource(WexCore::DeviceFeedsClient::Options feeds)
    : client_({WexUI::DeviceTreeFilter::headsets, WexUI::DeviceTreeFilter::mobileDevices, WexUI::DeviceTreeFilter::accessories},
              WexUI::DeviceTreeFilterGroupBehavior{}, false, std::move(feeds)) {}

void DeviceListClientSource::start() { client_.start(); }

DeviceListSource::Fetched DeviceListClientSource::fetchFilteredDevices() {
    auto fetched = client_.fetchFilteredDevices();
    // The client's error type is swapped for the interface's empty FetchError, so no detail of the
    // failure goes further.
    if (std::holds_alternative<WexUI::DeviceListClient::FetchError>(fetched)) return FetchError{};
    std::vector<WexBase::Value> rows;
    for (const auto& row : std::get<std::vector<WexUI::DeviceListViewModel>>(fetched)) rows.push_back(keyedForm(row));
    return rows;
}

WexBase::Value DeviceListClientSource::keyedForm(const WexUI::DeviceListViewModel& row) {
    WexBase::Value::Dictionary form;
    form.set("device", WexFoundation::Coding::toValue(row.device()));
    // Without a battery position the key is absent, not null.
    if (const auto battery = row.displayedBattery()) form.set("displayedBattery", static_cast<std::int64_t>(*battery));
    form.set("nameWithPart", row.nameWithPart());
    return form;
}

} // namespace Wexlo
