/*
 * Passes services between processes through a shared folder. publish() writes a record with the
 * name, port, TXT and process id, and its token deletes the file. Each browse() starts a thread
 * that reads the type's folder again and again, reports every readable record to a BrowseDelivery
 * and removes the names missing since the last pass. The delivery drops the repeats, so the
 * scanner need not compare contents itself.
 */
#include "platform/mdns/FolderServiceRegistry.hpp"

#include "platform/mdns/BrowseDelivery.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "WexBase/Hex.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValueJSON.hpp"

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace platform::mdns {

namespace {

constexpr auto kRescanInterval = std::chrono::milliseconds(100);

// Signal 0 only tests for existence. EPERM means the process exists but belongs to another user,
// so it counts as alive. Zero and negative ids are refused first, because kill() would take them
// as process groups.
bool processIsAlive(std::int64_t pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// The service in one file, or none when it does not read or its process is gone.
std::optional<ResolvedService> readService(const std::filesystem::path& file, const std::vector<std::string>& addresses) {
    try {
        std::ifstream stream(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        const auto value = WexBase::ValueJSON::read(std::string_view(text));
        const auto* name = value["name"].stringValue();
        const auto port = value["port"].integerValue();
        const auto pid = value["pid"].integerValue();
        const auto* txt = value["txt"].dictionaryValue();
        // The range check comes before the narrowing cast below: a port of 65536 would otherwise
        // wrap to 0.
        if (!name || !port || *port <= 0 || *port > 65535 || !pid || !txt || !processIsAlive(*pid)) return std::nullopt;
        ResolvedService service{*name, "localhost", {}, {}};
        for (const auto& address : addresses) service.endpoints.push_back({address, 0, static_cast<std::uint16_t>(*port)});
        // TXT entries whose value is not a string are left out; the service itself is still
        // reported.
        for (const auto& key : txt->keys())
            if (const auto* entry = (*txt->find(key)).stringValue()) service.txt[key] = *entry;
        return service;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// Scanner threads hold this state too, so a browse can outlive the registry object. The folder and
// addresses are read without a lock and must not change after construction.
struct FolderServiceRegistry::State {
    std::filesystem::path folder;
    std::vector<std::string> addresses;
    dispatch::DispatchQueue queue{"FolderServiceRegistry"};
};

FolderServiceRegistry::FolderServiceRegistry(std::filesystem::path folder, std::vector<std::string> addresses)
    : state_(std::make_shared<State>(State{std::move(folder), std::move(addresses)})) {}

FolderServiceRegistry::~FolderServiceRegistry() = default;

WexBase::Cancellable FolderServiceRegistry::publish(const ServiceAnnouncement& announcement) {
    // Has to run before the type becomes part of a path: a valid type contains no slash, so it
    // names exactly one subfolder.
    requireValidServiceType(announcement.serviceType);
    const auto folder = state_->folder / announcement.serviceType;
    WexBase::Value::Dictionary txt;
    for (const auto& [key, value] : announcement.txt) txt.set(key, value);
    const WexBase::Value record = WexBase::Value::Dictionary{{"name", announcement.instanceName},
                                                             {"port", static_cast<std::int64_t>(announcement.port)},
                                                             {"pid", static_cast<std::int64_t>(::getpid())},
                                                             {"txt", std::move(txt)}};
    // Instance names are any text: the file is named by its hexadecimal form.
    std::string hexName;
    // The cast keeps bytes of non-ASCII text within 0 to 255 where char is signed. The name "A1"
    // gives the file 4131.json.
    for (const char c : announcement.instanceName) WexBase::appendHexByte(hexName, static_cast<std::uint8_t>(c));
    const auto file = folder / (hexName + ".json");
    try {
        std::filesystem::create_directories(folder);
        const auto text = WexBase::ValueJSON::write(record);
        posix::AtomicFile::replace(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0644);
    } catch (const std::exception& error) {
        throw ServiceRegistryError(ServiceRegistryError::Kind::failed, std::string("Publishing failed: ") + error.what());
    }
    // The token needs only the path. The error_code overload keeps a file that is already gone
    // from throwing while the token ends.
    return WexBase::Cancellable([file] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    });
}

WexBase::Cancellable FolderServiceRegistry::browse(const std::string& serviceType, BrowseHandlers handlers) {
    requireValidServiceType(serviceType);
    auto delivery = std::make_shared<BrowseDelivery>(state_->queue, std::move(handlers));
    auto scanner = std::make_shared<std::jthread>([state = state_, serviceType, delivery](std::stop_token stop) {
        std::set<std::string> present;
        WexBase::UnfairLock lock;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
            std::set<std::string> now;
            std::error_code error;
            // If the folder does not exist yet, the iterator starts at its end and the pass counts
            // as empty, so browsing may begin before anything is published.
            for (const auto& entry : std::filesystem::directory_iterator(state->folder / serviceType, error)) {
                if (entry.path().extension() != ".json") continue;
                if (auto service = readService(entry.path(), state->addresses)) {
                    // Names come from the record, not from the file name, and are copied before
                    // the service is moved away on the next line.
                    now.insert(service->instanceName);
                    delivery->update(std::move(*service));
                }
            }
            // With {A, B} present before and {B} now, only A is removed. A record that stops being
            // readable is lost the same way.
            for (const auto& name : present)
                if (!now.contains(name)) delivery->remove(name);
            present = std::move(now);
            std::unique_lock<WexBase::UnfairLock> sleeping(lock);
            // Nothing notifies this wait and its predicate is always false, so it ends on the
            // timeout or on a stop request. The lock guards no data; the wait just requires one.
            wake.wait_for(sleeping, stop, kRescanInterval, [] { return false; });
        }
    });
    return WexBase::Cancellable([scanner, delivery] {
        // The stop request comes first so that the join does not wait out the rescan interval.
        // Updates the scanner still queues after cancel() find the flag set and do nothing. The id
        // check keeps the thread from joining itself.
        scanner->request_stop();
        delivery->cancel();
        if (scanner->get_id() != std::this_thread::get_id()) scanner->join();
    });
}

} // namespace platform::mdns
