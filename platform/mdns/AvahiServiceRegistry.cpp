/*
 * Publishes and browses mDNS services through Avahi's client library, whose callbacks run on a
 * poll thread owned by Impl. connect() creates poll and client and starts the thread last;
 * publish() and browse() then take the poll lock, give Avahi a heap record as callback data and
 * file it in a map under its own address. While browsing, browsed() starts a resolver for a
 * sighting, resolved() stores the result by interface and protocol, and report() merges these into
 * one service for the BrowseDelivery. The returned Cancellable shares ownership of Impl and takes
 * the record out again.
 */
#include "platform/mdns/AvahiServiceRegistry.hpp"

#include "platform/mdns/BrowseDelivery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/address.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <set>
#include <tuple>

namespace platform::mdns {

namespace {

using Kind = ServiceRegistryError::Kind;

// These three codes mean that the daemon or the bus to it is gone, which avahiError() turns into
// daemonUnavailable; other codes become failed.
bool meansNoDaemon(int error) {
    return error == AVAHI_ERR_NO_DAEMON || error == AVAHI_ERR_DBUS_ERROR || error == AVAHI_ERR_DISCONNECTED;
}

ServiceRegistryError avahiError(int error, const std::string& what) {
    return ServiceRegistryError(meansNoDaemon(error) ? Kind::daemonUnavailable : Kind::failed,
                                what + ": " + avahi_strerror(error));
}

// Holds Avahi's threaded-poll lock for a scope. Never taken on the poll's
// own thread: our handlers run on the registry's queue, not there.
class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    // A copy would unlock the poll a second time.
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

// The caller must free the list with avahi_string_list_free(). Each add returns a new head, hence
// the reassignment; an empty record stays null, which is Avahi's empty list.
AvahiStringList* makeTxt(const TxtRecord& txt) {
    AvahiStringList* list = nullptr;
    for (const auto& [key, value] : txt) list = avahi_string_list_add_pair(list, key.c_str(), value.c_str());
    return list;
}

TxtRecord readTxt(AvahiStringList* list) {
    TxtRecord txt;
    for (; list; list = avahi_string_list_get_next(list)) {
        char* key = nullptr;
        char* value = nullptr;
        size_t size = 0;
        if (avahi_string_list_get_pair(list, &key, &value, &size) != 0) continue;
        // The first value of a repeated key wins: "path=/a" followed by "path=/b" gives "/a". A
        // key without "=" has a null value and becomes an empty string. Passing size keeps bytes
        // after an embedded zero.
        txt.try_emplace(key, value ? std::string(value, size) : std::string());
        // get_pair allocates both strings with Avahi's allocator, so they must go back through
        // avahi_free().
        avahi_free(key);
        avahi_free(value);
    }
    return txt;
}

} // namespace

// Everything below is touched with the poll lock held or on the poll thread.
struct AvahiServiceRegistry::Impl {
    // Callback data of one entry group. Avahi keeps its raw address, so it must neither move nor
    // die before the group is freed. The announcement is a copy because a collision rewrites its
    // name.
    struct Publication {
        Impl* impl;
        AvahiEntryGroup* group = nullptr;
        ServiceAnnouncement announcement;
    };
    struct Browse {
        // A plain pointer, since Impl owns this record; a shared one would keep Impl alive in a
        // cycle.
        Impl* impl;
        std::string type;
        std::shared_ptr<BrowseDelivery> delivery;
        AvahiServiceBrowser* browser = nullptr;
        // Resolvers still waiting for an answer: browsed() adds them, resolved() takes them out.
        // Freeing the browser does not free them, so cancelling needs this list.
        std::set<AvahiServiceResolver*> resolvers;
        // Instance → (interface, protocol) → what that resolution gave.
        std::map<std::string, std::map<std::pair<int, int>, ResolvedService>> instances;

        // Reports what every interface resolved for one instance as one
        // service, or its loss once nothing is left.
        void report(const std::string& name) {
            const auto instance = instances.find(name);
            if (instance == instances.end()) return;
            // The last interface has withdrawn the instance. Until then a removal only shrinks the
            // merged service, which is sent as an update.
            if (instance->second.empty()) {
                instances.erase(instance);
                delivery->remove(name);
                return;
            }
            // The TXT record comes from the first entry in map order, that is the lowest interface
            // index, and the host name from the first entry that has one.
            ResolvedService merged{name, {}, {}, instance->second.begin()->second.txt};
            // Equal endpoints are listed once: an instance resolved on interfaces 2 and 3 to the
            // same endpoint gives one, to different endpoints two.
            for (const auto& [key, part] : instance->second) {
                if (merged.hostName.empty()) merged.hostName = part.hostName;
                for (const auto& endpoint : part.endpoints)
                    if (std::find(merged.endpoints.begin(), merged.endpoints.end(), endpoint) == merged.endpoints.end())
                        merged.endpoints.push_back(endpoint);
            }
            delivery->update(std::move(merged));
        }
    };

    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    dispatch::DispatchQueue queue{"AvahiServiceRegistry"};
    // Keyed by the record's own address, which is also Avahi's callback data, so a Cancellable can
    // find its entry and see whether it is still there.
    std::map<Publication*, std::unique_ptr<Publication>> publications;
    std::map<Browse*, std::unique_ptr<Browse>> browses;

    // Stopping the poll first ends its thread, so no callback can run during the rest and no lock
    // is needed. The records outlive the client because members are destroyed after this body. The
    // null checks serve a connect() that threw halfway.
    ~Impl() {
        if (poll) avahi_threaded_poll_stop(poll);
        for (auto& [key, browse] : browses) browse->delivery->cancel();
        if (client) avahi_client_free(client); // frees its groups, browsers and resolvers
        if (poll) avahi_threaded_poll_free(poll);
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* impl = static_cast<Impl*>(userdata);
        // Avahi first calls this from inside avahi_client_new(), while impl->client is still null;
        // a failure at that point is reported by connect() instead.
        if (state != AVAHI_CLIENT_FAILURE || !impl->client) return;
        const auto error = avahiError(avahi_client_errno(client), "The mDNS daemon connection failed");
        // Only browses have a handler to tell; a publication has none.
        for (auto& [key, browse] : impl->browses) browse->delivery->fail(error);
    }

    // Fills an emptied group again with the current announcement and commits it; until the commit
    // the daemon announces nothing.
    static void addService(Publication& publication) {
        auto* txt = makeTxt(publication.announcement.txt);
        const auto& a = publication.announcement;
        avahi_entry_group_add_service_strlst(publication.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                             a.instanceName.c_str(), a.serviceType.c_str(), nullptr, nullptr, a.port, txt);
        avahi_string_list_free(txt);
        avahi_entry_group_commit(publication.group);
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* publication = static_cast<Publication*>(userdata);
        // The group is null while avahi_entry_group_new() is still running and may already call
        // back; there is nothing to rename then.
        if (state != AVAHI_ENTRY_GROUP_COLLISION || !publication->group) return;
        // Avahi suggests the next name, for instance "Printer" becomes "Printer #2", and a further
        // collision counts on from there because the new name is stored.
        char* renamed = avahi_alternative_service_name(publication->announcement.instanceName.c_str());
        publication->announcement.instanceName = renamed;
        avahi_free(renamed);
        // Drops the entries under the old name, which would otherwise be committed again beside
        // the new one.
        avahi_entry_group_reset(group);
        addService(*publication);
    }

    // Ends one resolution, found or failed. A resolver is used for a single answer: it leaves the
    // set first, so that cancelling cannot free it again, and is freed on the last line.
    static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char* name, const char*, const char*, const char* hostName,
                         const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* browse = static_cast<Browse*>(userdata);
        browse->resolvers.erase(resolver);
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX];
            avahi_address_snprint(text, sizeof text, address);
            ServiceEndpoint endpoint{text, 0, port};
            // Tests for fe80::/10, where the top ten bits are fixed: a second byte of 0x9a gives
            // 0x9a & 0xc0 = 0x80 and matches, 0xc0 gives 0xc0 and doesn't. Such an address is only
            // usable together with its interface, hence the scope id.
            const bool linkLocal = address->proto == AVAHI_PROTO_INET6 && address->data.ipv6.address[0] == 0xfe &&
                                   (address->data.ipv6.address[1] & 0xc0) == 0x80;
            if (linkLocal) endpoint.scopeID = static_cast<std::uint32_t>(interface);
            // Replaces an earlier result for the same interface and protocol, so resolving again
            // does not pile up old endpoints.
            browse->instances[name][{interface, protocol}] = {name, hostName ? hostName : "", {endpoint}, readTxt(txt)};
            browse->report(name);
        } else if (event == AVAHI_RESOLVER_FAILURE) {
            const int error = avahi_client_errno(browse->impl->client);
            // A service that went away while being resolved times out: not a failure.
            if (error != AVAHI_ERR_TIMEOUT) browse->delivery->fail(avahiError(error, "Resolving a service failed"));
        }
        avahi_service_resolver_free(resolver);
    }

    // Avahi reports an instance separately for each interface and protocol it is seen on, so one
    // service can bring several NEW and REMOVE events; the pair given here is the key under which
    // resolved() files its result.
    static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata) {
        auto* browse = static_cast<Browse*>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (auto* resolver = avahi_service_resolver_new(browse->impl->client, interface, protocol, name, type, domain,
                                                            AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), resolved, browse))
                browse->resolvers.insert(resolver);
            break;
        case AVAHI_BROWSER_REMOVE: {
            auto instance = browse->instances.find(name);
            // Nothing resolved is on record under this name, so there is no loss to report.
            if (instance == browse->instances.end()) break;
            instance->second.erase({interface, protocol});
            browse->report(name);
            break;
        }
        case AVAHI_BROWSER_FAILURE:
            browse->delivery->fail(avahiError(avahi_client_errno(browse->impl->client), "Browsing for services failed"));
            break;
        // The remaining events, cache exhausted and all for now, only tell how far the search has
        // got.
        default:
            break;
        }
    }
};

// A throw on the way destroys impl, whose destructor releases whatever was made so far.
std::shared_ptr<AvahiServiceRegistry> AvahiServiceRegistry::connect() {
    auto impl = std::make_shared<Impl>();
    impl->poll = avahi_threaded_poll_new();
    if (!impl->poll) throw ServiceRegistryError(Kind::failed, "The mDNS event loop could not be made.");
    int error = 0;
    // The poll has not started: the callback cannot run before client is set.
    impl->client = avahi_client_new(avahi_threaded_poll_get(impl->poll), AvahiClientFlags(0), Impl::clientChanged, impl.get(), &error);
    if (!impl->client) throw avahiError(error, "The mDNS daemon could not be reached");
    // Started last, so that client and callback data are complete before the poll thread first
    // runs.
    if (avahi_threaded_poll_start(impl->poll) < 0) throw ServiceRegistryError(Kind::failed, "The mDNS event loop did not start.");
    return std::shared_ptr<AvahiServiceRegistry>(new AvahiServiceRegistry(std::move(impl)));
}

WexBase::Cancellable AvahiServiceRegistry::publish(const ServiceAnnouncement& announcement) {
    requireValidServiceType(announcement.serviceType);
    // Declared before the record, so that on a throw the record is destroyed while the lock is
    // still held.
    PollLock lock(impl_->poll);
    auto publication = std::make_unique<Impl::Publication>(Impl::Publication{impl_.get(), nullptr, announcement});
    auto* key = publication.get();
    publication->group = avahi_entry_group_new(impl_->client, Impl::groupChanged, key);
    if (!publication->group) throw avahiError(avahi_client_errno(impl_->client), "Publishing the service failed");
    auto* txt = makeTxt(announcement.txt);
    const int added = avahi_entry_group_add_service_strlst(publication->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                           AvahiPublishFlags(0), announcement.instanceName.c_str(),
                                                           announcement.serviceType.c_str(), nullptr, nullptr,
                                                           announcement.port, txt);
    avahi_string_list_free(txt);
    // A failed add skips the commit and its code is carried on, so one check covers both steps.
    const int committed = added < 0 ? added : avahi_entry_group_commit(publication->group);
    if (committed < 0) {
        // The record holds only a raw pointer, so the group must be freed by hand before its
        // callback data goes.
        avahi_entry_group_free(publication->group);
        throw avahiError(committed, "Publishing the service failed");
    }
    impl_->publications.emplace(key, std::move(publication));
    // Holding impl keeps the Avahi client running even if the registry object is gone. A repeated
    // call finds no entry and does nothing.
    return WexBase::Cancellable([impl = impl_, key] {
        PollLock lock(impl->poll);
        const auto found = impl->publications.find(key);
        if (found == impl->publications.end()) return;
        avahi_entry_group_free(found->second->group);
        impl->publications.erase(found);
    });
}

WexBase::Cancellable AvahiServiceRegistry::browse(const std::string& serviceType, BrowseHandlers handlers) {
    requireValidServiceType(serviceType);
    // Shared between the record and the Cancellable, which still needs it after the record has
    // been erased.
    auto delivery = std::make_shared<BrowseDelivery>(impl_->queue, std::move(handlers));
    {
        PollLock lock(impl_->poll);
        auto browse = std::make_unique<Impl::Browse>(Impl::Browse{impl_.get(), serviceType, delivery, nullptr, {}, {}});
        auto* key = browse.get();
        browse->browser = avahi_service_browser_new(impl_->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType.c_str(),
                                                    nullptr, AvahiLookupFlags(0), Impl::browsed, key);
        if (!browse->browser) throw avahiError(avahi_client_errno(impl_->client), "Browsing for services failed");
        impl_->browses.emplace(key, std::move(browse));
        return WexBase::Cancellable([impl = impl_, key, delivery] {
            {
                PollLock lock(impl->poll);
                const auto found = impl->browses.find(key);
                if (found != impl->browses.end()) {
                    // Pending resolvers carry the record's address as callback data, so they and
                    // the browser must be freed before it is erased. The lock keeps callbacks out
                    // meanwhile.
                    for (auto* resolver : found->second->resolvers) avahi_service_resolver_free(resolver);
                    avahi_service_browser_free(found->second->browser);
                    impl->browses.erase(found);
                }
            }
            // Runs after the inner scope has released the poll lock, so cancel() is not called
            // while holding it.
            delivery->cancel();
        });
    }
}

} // namespace platform::mdns
