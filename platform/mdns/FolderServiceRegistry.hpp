#pragma once

// A registry for tests across processes: each publication is one JSON file
// in `folder`/<type>/, written atomically and removed when its token ends;
// browsing rescans the folder every 100 ms. A file whose publishing process
// has died counts as gone, so a killed peer is lost like one that left the
// network. Services resolve to the addresses given at construction
// (default 127.0.0.1 and ::1). Files that do not read are skipped.

#include "platform/mdns/ServiceRegistry.hpp"

#include <filesystem>
#include <memory>

namespace platform::mdns {

class FolderServiceRegistry final : public ServiceRegistry {
public:
    explicit FolderServiceRegistry(std::filesystem::path folder, std::vector<std::string> addresses = {"127.0.0.1", "::1"});
    ~FolderServiceRegistry() override;

    WexBase::Cancellable publish(const ServiceAnnouncement& announcement) override;
    WexBase::Cancellable browse(const std::string& serviceType, BrowseHandlers handlers) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::mdns
