/*
 * Turns signals into JSON texts on the caller's thread and posts them from a worker queue. send()
 * renders a text and queues it under the lock, then startFlushIfIdle() schedules flush(), which
 * takes one text at a time and posts it without the lock. A post that may succeed later puts its
 * text back at the front and arms a timer; until that fires, new signals only queue. The flags
 * flushing and retryPending keep at most one flush or timer going, and generation tells a flush
 * that its signal was discarded while in flight.
 */
#include "platform/analytics/RelayClient.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/http/Session.hpp"
#include "platform/http/URLError.hpp"
#include "platform/log/Logger.hpp"

#include <nlohmann/json.hpp>

#include <deque>
#include <stop_token>
#include <string_view>

namespace platform::analytics {

namespace {

const platform::log::Logger& relayLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("analytics"), "RelayClient");
    return log;
}

// The host of an absolute URL, lower-cased, without user information or port.
std::string relayHostOf(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is cut at the bracket rather than at the
    // first colon: "[::1]:8080" gives "[::1]".
    if (!authority.empty() && authority.front() == '[') return std::string(authority.substr(0, authority.find(']') + 1));
    std::string host(authority.substr(0, authority.find(':')));
    for (auto& c : host) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

// Both sent and refused finish a signal; only unreachable makes flush() keep it for another try.
enum class PostResult { sent, refused, unreachable };

} // namespace

bool isPermittedRelayURL(const std::string& url) {
    if (!platform::http::isPermittedURL(url)) return false;
    const std::string host = relayHostOf(url);
    return host != "invalid" && !(host.size() > 8 && host.ends_with(".invalid"));
}

// The state is shared apart from the client because worker blocks can outlive it. They hold it
// weakly and do nothing once it is gone.
struct RelayClient::Impl : std::enable_shared_from_this<Impl> {
    explicit Impl(RelayOptions options)
        : options(options),
          worker(WexBase::BuildIdentity::identifier("analytics.relay"),
                 platform::dispatch::QueueOptions{.qualityOfService = platform::dispatch::QualityOfService::utility,
                                                  .clock = options.clock}),
          session({.maximumBodySize = 64 * 1024, .maximumConcurrentTransfers = 1}) {}

    const RelayOptions options;
    platform::dispatch::DispatchQueue worker;
    platform::http::Session session;

    mutable WexBase::UnfairLock lock;
    std::shared_ptr<Configuration> configuration WEX_GUARDED_BY(lock);
    std::optional<std::string> defaultUser WEX_GUARDED_BY(lock);
    std::deque<std::string> pending WEX_GUARDED_BY(lock);
    // Counts losses to the queue limit only, not signals refused by the relay or discarded.
    std::uint64_t dropped WEX_GUARDED_BY(lock) = 0;
    // True from the moment a flush is scheduled, not just while it runs, so two quick sends cannot
    // schedule two.
    bool flushing WEX_GUARDED_BY(lock) = false;
    bool retryPending WEX_GUARDED_BY(lock) = false;
    // Moves on with every discard, so a signal in flight then is not put back.
    std::uint64_t generation WEX_GUARDED_BY(lock) = 0;
    std::stop_source inFlight WEX_GUARDED_BY(lock);

    void startFlushIfIdle() WEX_REQUIRES(lock) {
        if (flushing || retryPending || pending.empty()) return;
        flushing = true;
        worker.async([weak = weak_from_this()] {
            if (const auto self = weak.lock()) self->flush();
        });
    }

    PostResult post(const std::string& url, const std::string& body, std::stop_token stop) const {
        try {
            const auto result = session.download({.url = url,
                                                  .headers = {{"Content-Type", "application/json"}},
                                                  .timeoutInterval = options.requestTimeout,
                                                  .deadline = platform::http::kSmallDocumentDeadline,
                                                  .httpMethod = "POST",
                                                  .httpBody = body},
                                                 stop);
            const long status = result.response.statusCode;
            if (status >= 200 && status < 300) return PostResult::sent;
            // A 503 or 429 may pass, so the signal is kept; a 404 would meet the same answer
            // again, so it falls through to refused.
            if (status >= 500 || status == 429) {
                relayLog().notice("The analytics relay answered status " + std::to_string(status) + "; trying again later");
                return PostResult::unreachable;
            }
            relayLog().error("The analytics relay refused a signal with status " + std::to_string(status));
            return PostResult::refused;
        } catch (const platform::http::URLError& error) {
            // Only discardPendingSignals() requests the stop, and it has moved generation on by
            // then, so flush() does not put the signal back despite this result.
            if (error.code() != platform::http::URLError::cancelled) {
                relayLog().notice("The analytics relay cannot be reached (" +
                                  std::string(platform::http::URLError::codeDescription(
                                      static_cast<platform::http::URLError::Code>(error.code()))) +
                                  "); trying again later");
            }
            return PostResult::unreachable;
        }
    }

    // On the worker: sends the waiting signals oldest first, one at a time.
    void flush() {
        for (;;) {
            std::string body;
            std::string url;
            std::uint64_t sending = 0;
            std::stop_token stop;
            {
                WexBase::UnfairLockGuard guard(lock);
                if (pending.empty() || !configuration) {
                    flushing = false;
                    return;
                }
                body = std::move(pending.front());
                pending.pop_front();
                // Read for each signal, so texts queued before a new initialize() go to the new
                // address, though their appID is still the old one.
                url = configuration->baseURL();
                sending = generation;
                // A stop source cannot be reset once stopped, so each request gets a new one;
                // otherwise a single discard would cancel all later requests too.
                inFlight = std::stop_source();
                stop = inFlight.get_token();
            }
            const PostResult result = post(url, body, stop);
            WexBase::UnfairLockGuard guard(lock);
            // The lock was free during the post, so a discard may have come between. If sending is
            // 4 and generation is now 5, the signal is forgotten whatever its result, and the loop
            // goes on with signals queued since.
            if (sending != generation || result != PostResult::unreachable) continue;
            // Back to the front, as the oldest; dropped when the queue filled meanwhile.
            if (pending.size() >= options.maximumPendingSignals) {
                // With a limit of 1, a signal sent during the post fills the queue, so the failed
                // one is given up and the newer one stays.
                ++dropped;
            } else {
                pending.push_front(std::move(body));
            }
            flushing = false;
            // Set before the lock is released, so a send() coming next sees it and does not start
            // a flush ahead of the timer.
            retryPending = true;
            worker.asyncAfter(options.retryInterval, [weak = weak_from_this()] {
                const auto self = weak.lock();
                if (!self) return;
                WexBase::UnfairLockGuard retryGuard(self->lock);
                self->retryPending = false;
                self->startFlushIfIdle();
            });
            return;
        }
    }
};

RelayClient::RelayClient(RelayOptions options) : impl_(std::make_shared<Impl>(options)) {}

std::shared_ptr<RelayClient> RelayClient::make(RelayOptions options) {
    // The constructor is private, which std::make_shared cannot call.
    return std::shared_ptr<RelayClient>(new RelayClient(options));
}

RelayClient::~RelayClient() {
    // The worker may still hold the state: leave it nothing to send or retry,
    // so it touches neither the network nor the clock again.
    discardPendingSignals();
}

void RelayClient::initialize(std::shared_ptr<Configuration> configuration) {
    if (configuration && !isPermittedRelayURL(configuration->baseURL())) {
        // A URL that passes the general check but not the relay check can only have failed for its
        // .invalid host, which picks the message.
        relayLog().error(platform::http::isPermittedURL(configuration->baseURL())
                             ? "No analytics relay is set for this build: signals are not sent"
                             : "The analytics relay address is not https: signals are not sent");
        configuration = nullptr;
    }
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->configuration = std::move(configuration);
    if (!impl_->configuration) impl_->pending.clear();
}

void RelayClient::setDefaultUser(std::string user) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->defaultUser = std::move(user);
}

void RelayClient::send(const std::string& signalType, Parameters parameters, std::optional<double> floatValue,
                       std::optional<std::string> customUserID) {
    std::shared_ptr<Configuration> configuration;
    std::optional<std::string> user;
    {
        // Copied out so that enrichers run without the lock: a slow one holds up no other caller,
        // and one may call back into this client.
        WexBase::UnfairLockGuard guard(impl_->lock);
        configuration = impl_->configuration;
        user = customUserID ? customUserID : impl_->defaultUser;
    }
    if (!configuration) return;

    nlohmann::ordered_json body;
    body["appID"] = configuration->appID();
    body["type"] = signalType;
    // Written even when there is no user, unlike the session, namespace and float value, whose
    // keys are left out when unset.
    body["clientUser"] = user.value_or("");
    if (const auto session = configuration->sessionID()) body["sessionID"] = session->uuidString();
    if (const auto& namespaceName = configuration->namespaceName()) body["namespace"] = *namespaceName;
    if (floatValue) body["floatValue"] = *floatValue;
    body["payload"] = configuration->enrichedParameters(signalType, std::move(parameters), user, floatValue);
    // Invalid UTF-8 in a parameter becomes U+FFFD rather than failing the signal.
    std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    WexBase::UnfairLockGuard guard(impl_->lock);
    if (impl_->configuration != configuration) return; // reconfigured meanwhile
    // Handled apart because the check below would hold for an empty queue (0 >= 0) and pop_front()
    // on an empty deque is undefined.
    if (impl_->options.maximumPendingSignals == 0) {
        ++impl_->dropped;
        return;
    }
    // With a limit of 3 and s0, s1, s2 waiting, s3 pushes out s0 and leaves s1, s2, s3.
    if (impl_->pending.size() >= impl_->options.maximumPendingSignals) {
        impl_->pending.pop_front();
        ++impl_->dropped;
    }
    impl_->pending.push_back(std::move(text));
    impl_->startFlushIfIdle();
}

void RelayClient::discardPendingSignals() {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->pending.clear();
    // Moved under the same lock flush() takes to compare it, so the signal in flight is either
    // finished before the discard or seen as discarded.
    ++impl_->generation;
    impl_->inFlight.request_stop();
}

bool RelayClient::isConfigured() const {
    WexBase::UnfairLockGuard guard(impl_->lock);
    return impl_->configuration != nullptr;
}

std::uint64_t RelayClient::droppedSignalCount() const {
    WexBase::UnfairLockGuard guard(impl_->lock);
    return impl_->dropped;
}

std::size_t RelayClient::pendingSignalCount() const {
    WexBase::UnfairLockGuard guard(impl_->lock);
    return impl_->pending.size();
}

WexBase::SharedInstance<Client>& sharedClientInstance() {
    // Never deleted, so code that runs during static destruction can still use it.
    static auto* instance = new WexBase::SharedInstance<Client>([] { return RelayClient::make(); });
    return *instance;
}

} // namespace platform::analytics
