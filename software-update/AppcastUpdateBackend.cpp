/*
 * Checks a feed for a newer build, offers it through the dialogs and saves the verified file in
 * the downloads folder. Control alternates between two queues: beginCheck, feedLoaded, offer,
 * present, downloadEnded and finishSession run on the main queue, while fetchFeed and fetchUpdate
 * do the slow work on the work queue and post their outcome back. sessionActive_ marks a session
 * with dialogs, from a user's check or a shown offer until finishSession, and belongs to the main
 * queue. The two preference flags are written on a store queue of their own, with pending_ holding
 * the newest value until the writes are done.
 */
#include "software-update/AppcastUpdateBackend.hpp"

#include "software-update/AppcastFeed.hpp"
#include "software-update/UpdateFileVerifier.hpp"

#include "WexFoundation/Network/URLComponents.hpp"

#include "platform/crypto/Ed25519.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "platform/posix/MoveItem.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "wexlo/BuildSettings.hpp"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace WexSoftwareUpdate {

using platform::dispatch::postToMain;

namespace {

const std::string kNotVerified = "The downloaded update could not be verified and was deleted.";

using Code = UpdateFailureDomain::Code;

WexBase::DomainError failure(Code code, std::string message) { return UpdateFailureDomain::error(code, std::move(message)); }
WexBase::DomainError notSaved() { return failure(Code::notSaved, "The update could not be saved in the downloads folder."); }

// The file's name from the last segment of its URL's path, kept only when it
// is a plain name (letters, digits, ".", "-", "_", "+", no leading dot);
// else "<product>-<version>".
std::string fileName(const AppcastItem& item) {
    // Needs item.file to be set; fetchUpdate, the caller, has already read it.
    const auto url = WexFoundation::URLComponents::parse(item.file->url);
    std::string path = url ? url->path() : std::string();
    // "/files/Wexlo-2.8.0.tar.gz" gives "Wexlo-2.8.0.tar.gz". A path ending in "/" gives an empty
    // name, which plain refuses, so the fallback is used.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const auto plain = [](const std::string& text) {
        // The limit of 200 leaves room for the number numberedName may add below the usual
        // 255-byte limit on file names.
        if (text.empty() || text.front() == '.' || text.size() > 200) return false;
        for (const unsigned char c : text) {
            if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != '+') return false;
        }
        return true;
    };
    if (plain(name)) return name;
    std::string fallback = std::string(wexlo::build::productWord) + "-" + item.displayVersion;
    // The version is text from the feed, so a "/" in it must not reach the path: "2.8/1" becomes
    // "2.8_1".
    for (auto& c : fallback) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') c = '_';
    }
    return fallback;
}

// "Wexlo-2.0.tar.gz", then "Wexlo-2.0-1.tar.gz", "Wexlo-2.0-2.tar.gz" ...
std::string numberedName(const std::string& name, int number) {
    if (number == 0) return name;
    // ".tar." is looked for first so that a double extension stays whole; splitting at the last
    // dot would give "Wexlo-2.0.tar-1.gz". A name without a dot gets the number at its end.
    const auto tar = name.find(".tar.");
    const auto dot = tar != std::string::npos ? tar : name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(number) + (dot == std::string::npos ? "" : name.substr(dot));
}

// Gives the temporary file its name without replacing anything there.
std::optional<std::filesystem::path> nameFile(const std::filesystem::path& temporary, const std::filesystem::path& folder,
                                              const std::string& name) {
    // A false answer from the rename means the name is taken, so the next one is tried, up to
    // "-99". An exception means the folder itself is the trouble, and other names would not help.
    for (int number = 0; number < 100; ++number) {
        const auto target = folder / numberedName(name, number);
        try {
            if (platform::posix::renameIfAbsent(temporary, target)) return target;
        } catch (const platform::posix::PosixError&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

const std::string& UpdateFailureDomain::name() {
    static const std::string domain = WexBase::BuildIdentity::identifier("SoftwareUpdate");
    return domain;
}

WexBase::DomainError UpdateFailureDomain::error(Code code, std::string message) {
    return WexBase::DomainError(name(), code, std::move(message));
}

// Bad options are a programming error and throw here, before any queue is created, so the other
// methods use the sessions, the dialogs and the defaults without null checks.
std::shared_ptr<AppcastUpdateBackend> AppcastUpdateBackend::make(Options options) {
    if (!options.feedSession || !options.downloadSession || !options.userInterface || !options.standardDefaults) {
        throw std::invalid_argument("The appcast backend needs its sessions, its dialogs and the standard defaults");
    }
    if (options.publicKey.size() != platform::crypto::Ed25519PrivateKey::kRawSize) {
        throw std::invalid_argument("The update key must be a raw 32-byte Ed25519 public key");
    }
    if (options.feedSession->configuration().maximumBodySize > AppcastFeed::maximumSize) {
        throw std::invalid_argument("The feed session must cap bodies at 1 MiB");
    }
    // The queues are the backend's alone: the options its work items carry
    // hold no handle on them.
    auto work = options.workQueue ? std::move(*options.workQueue)
                                  : platform::dispatch::DispatchQueue(WexBase::BuildIdentity::identifier("WexSoftwareUpdate.Appcast"));
    auto store = options.storeQueue ? std::move(*options.storeQueue)
                                    : platform::dispatch::DispatchQueue(
                                          WexBase::BuildIdentity::identifier("WexSoftwareUpdate.Appcast.store"));
    // Moving the queue out leaves the optional engaged, so the reset is what drops the handle
    // before the options are shared with work items.
    options.workQueue.reset();
    options.storeQueue.reset();
    // The backend must be owned by a shared_ptr: the callbacks to the main queue start from
    // weak_from_this(), which is empty without one.
    return std::shared_ptr<AppcastUpdateBackend>(
        new AppcastUpdateBackend(std::move(options), std::move(work), std::move(store)));
}

// The options become shared and const so that work items on other queues can hold and read them
// without a lock, even after the backend has ended.
AppcastUpdateBackend::AppcastUpdateBackend(Options options, platform::dispatch::DispatchQueue work,
                                           platform::dispatch::DispatchQueue store)
    : options_(std::make_shared<const Options>(std::move(options))), work_(std::move(work)), store_(std::move(store)) {}

AppcastUpdateBackend::~AppcastUpdateBackend() {
    if (scheduler_) scheduler_->invalidate();
}

// A value still waiting to be written wins over the stored one, so a getter called right after its
// setter sees the change. The lock is released before the defaults are read. A key that was never
// stored reads as false.
bool AppcastUpdateBackend::readFlag(PendingFlag PendingFlags::*flag, const char* key) const {
    {
        WexBase::UnfairLockGuard guard(pending_->lock);
        if (const auto& value = ((*pending_).*flag).value) return *value;
    }
    return options_->standardDefaults->boolForKey(key).value_or(false);
}

// The suite file's lock, encoding and fsync happen on the store queue, never on the caller's thread.
void AppcastUpdateBackend::storeFlag(PendingFlag PendingFlags::*flag, const char* key, bool on) {
    {
        WexBase::UnfairLockGuard guard(pending_->lock);
        auto& pending = (*pending_).*flag;
        pending.value = on;
        // Counts the writes under way, since a single mark would not do. With on and then off set
        // quickly, queued is 2; the first write lowers it to 1 and the value stays off, so a
        // reader never sees the flag jump back to on. The second write brings it to 0 and clears
        // the value.
        ++pending.queued;
    }
    // Captures the shared state and the options but not the backend, so a write that runs late
    // touches nothing that may be gone.
    store_.async([pending = pending_, options = options_, flag, key, on] {
        try {
            options->standardDefaults->setValue(on, key);
        } catch (const std::exception&) {
            // Not stored: once nothing is queued the flag reads what the suite holds.
        }
        // Taken only after setValue has returned: clearing the pending value earlier would let a
        // reader see the old stored one.
        WexBase::UnfairLockGuard guard(pending->lock);
        auto& queued = (*pending).*flag;
        if (--queued.queued == 0) queued.value.reset();
    });
}

bool AppcastUpdateBackend::automaticallyChecksForUpdates() const {
    return readFlag(&PendingFlags::checks, automaticallyChecksKey);
}

void AppcastUpdateBackend::setAutomaticallyChecksForUpdates(bool on) {
    // Stored first, because scheduleChecks reads the flag back and must find the new value, which
    // comes from pending_ while the write is still queued.
    storeFlag(&PendingFlags::checks, automaticallyChecksKey, on);
    scheduleChecks();
}

bool AppcastUpdateBackend::automaticallyDownloadsUpdates() const {
    return readFlag(&PendingFlags::downloads, automaticallyDownloadsKey);
}

void AppcastUpdateBackend::setAutomaticallyDownloadsUpdates(bool on) {
    // The scheduler is left alone here, as this flag has no part in whether checks run.
    storeFlag(&PendingFlags::downloads, automaticallyDownloadsKey, on);
}

void AppcastUpdateBackend::start() {
    started_ = true;
    scheduleChecks();
}

// Runs the scheduler exactly while started with automatic checks on.
void AppcastUpdateBackend::scheduleChecks() {
    const bool wanted = started_ && automaticallyChecksForUpdates();
    if (!wanted) {
        if (scheduler_) scheduler_->invalidate();
        scheduler_.reset();
        return;
    }
    // Keeps a running scheduler, so setting the flag to on again does not begin a new interval.
    if (scheduler_) return;
    platform::dispatch::BackgroundActivityScheduler::Options schedulerOptions;
    schedulerOptions.clock = options_->clock;
    scheduler_ = std::make_unique<platform::dispatch::BackgroundActivityScheduler>(
        WexBase::BuildIdentity::identifier("WexSoftwareUpdate.ScheduledCheck"), std::move(schedulerOptions));
    scheduler_->setInterval(scheduledCheckInterval);
    scheduler_->setRepeats(true);
    // The scheduler belongs to the backend, so its closure holds only a weak pointer; a strong one
    // would form a cycle and keep both alive.
    scheduler_->schedule([weak = weak_from_this()](auto completion) {
        postToMain(weak, [](AppcastUpdateBackend& self) { self.beginCheck(CheckKind::scheduled); });
        // Reported as finished once the check is posted, without waiting for it: the scheduler
        // learns nothing about the feed's outcome.
        completion(platform::dispatch::BackgroundActivityScheduler::Result::finished);
    });
}

void AppcastUpdateBackend::checkForUpdates(const std::any&) {
    postToMain(weak_from_this(), [](AppcastUpdateBackend& self) { self.beginCheck(CheckKind::user); });
}

void AppcastUpdateBackend::checkForUpdateInformation() {
    postToMain(weak_from_this(), [](AppcastUpdateBackend& self) { self.beginCheck(CheckKind::information); });
}

// The three kinds of check meet here on the main queue, which is why sessionActive_ needs no lock.
void AppcastUpdateBackend::beginCheck(CheckKind kind) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    if (kind == CheckKind::user) {
        // A second user check while a session is open is dropped. The flag is taken now, not when
        // a dialog appears, so that two quick requests do not both fetch the feed.
        if (sessionActive_) return;
        sessionActive_ = true;
    }
    const auto feed = delegate->feedURLString();
    auto url = feed ? WexFoundation::URLComponents::parse(*feed) : std::nullopt;
    if (!url) {
        // Goes through feedLoaded like a failed fetch, so the user's own check gets a dialog and
        // the other kinds stay silent.
        feedLoaded(kind, failure(Code::noFeed, "There is no update feed for this build."));
        return;
    }
    const auto items = options_->systemProfile.queryItems(delegate->allowedSystemProfileKeys());
    // The list is created only when the address has no query, so "feed.json?channel=a" keeps its
    // channel and the profile items are appended after it. With no items the address stays as
    // given.
    if (!items.empty() && !url->queryItems) url->queryItems.emplace();
    for (const auto& [key, value] : items) url->queryItems->push_back({key, value});
    // The queue holds the options, never the backend, so that the backend
    // always ends on the main queue.
    work_.async([weak = weak_from_this(), options = options_, kind, request = url->string(), userAgent = userAgent_] {
        // The fetch stands in the capture list, so it runs here on the work queue, before anything
        // is posted; only its outcome travels to the main queue.
        postToMain(weak, [kind, outcome = fetchFeed(*options, request, userAgent)](AppcastUpdateBackend& backend) {
            backend.feedLoaded(kind, outcome);
        });
    });
}

AppcastUpdateBackend::FeedOutcome AppcastUpdateBackend::fetchFeed(const Options& options, const std::string& url,
                                                                  const std::string& userAgent) {
    platform::http::Request request{.url = url, .timeoutInterval = feedDeadline, .deadline = feedDeadline};
    request.headers.set("User-Agent", userAgent);
    try {
        const auto result = options.feedSession->download(request);
        if (result.response.statusCode != 200) {
            return failure(Code::feedStatus,
                           "The update feed answered with status " + std::to_string(result.response.statusCode) + ".");
        }
        std::ifstream in(result.file.path(), std::ios::binary);
        // The extra parentheses make this a string; without them the line would declare a
        // function.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A FeedError from here is a WexBase::Error, so the handler below reports a malformed feed
        // and a failed connection under the same code, told apart by the message.
        return AppcastFeed::parse(text);
    } catch (const WexBase::Error& error) {
        return failure(Code::feedUnreadable, "The update feed could not be loaded: " + error.errorDescription());
    }
}

void AppcastUpdateBackend::feedLoaded(CheckKind kind, const FeedOutcome& outcome) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    const auto delegate = delegate_.lock();
    if (const auto* failure = outcome.error()) {
        // Only a user's check opened a session, so only that one shows a dialog and has a session
        // to finish. The session stays open until the dialog's callback arrives.
        if (kind == CheckKind::user) {
            options_->userInterface->showFailure(*failure, [weak = weak_from_this()] {
                postToMain(weak, [](AppcastUpdateBackend& self) { self.finishSession(); });
            });
        }
        return;
    }
    const auto& appcast = *outcome.value();
    // Told for every kind of check, before the return below; an information check does nothing
    // beyond this.
    if (delegate) delegate->didFinishLoadingAppcast(appcast);
    // A scheduled find waits while the user's own session runs.
    if (kind == CheckKind::information || (kind == CheckKind::scheduled && sessionActive_)) return;

    const AppcastItem* newest = nullptr;
    for (const auto& item : appcast.items) {
        // The highest build wins whatever the order. With build 1200 running, items 1100, 1300 and
        // 1250 give 1300, and of two equal numbers the earlier item is kept.
        if (item.buildNumber > options_->buildNumber && (!newest || item.buildNumber > newest->buildNumber)) newest = &item;
    }
    if (newest) {
        offer(kind, *newest);
    } else if (kind == CheckKind::user) {
        options_->userInterface->showUpToDate([weak = weak_from_this()] {
            postToMain(weak, [](AppcastUpdateBackend& self) { self.finishSession(); });
        });
    }
}

void AppcastUpdateBackend::offer(CheckKind kind, const AppcastItem& item) {
    const auto delegate = delegate_.lock();
    if (!delegate) return;
    delegate->didFindValidUpdate(item);
    const bool userInitiated = kind == CheckKind::user;
    // Evaluated from left to right: a user's check is shown without asking the delegate, and a
    // delegate without gentle reminders is not asked about the item.
    const bool showsItself = userInitiated || !delegate->supportsGentleScheduledUpdateReminders() ||
                             delegate->standardShouldHandleShowingScheduledUpdate(item, false);
    delegate->standardWillHandleShowingUpdate(showsItself, item, UserUpdateState{.userInitiated = userInitiated});
    // Otherwise announced quietly: the user's next check shows it.
    if (showsItself) {
        // Already true for a user's check; for a scheduled one the session starts here, and from
        // then on user checks are turned away until it is finished.
        sessionActive_ = true;
        present(item);
    }
}

void AppcastUpdateBackend::present(const AppcastItem& item) {
    if (const auto delegate = delegate_.lock()) delegate->standardDidReceiveUserAttention(item);
    // The item is captured by value because the reference points into the feed's outcome, which
    // may be gone by the time the user answers.
    options_->userInterface->showUpdateFound(item, [weak = weak_from_this(), item](bool download) {
        postToMain(weak, [download, item](AppcastUpdateBackend& self) {
            if (download) {
                self.download(item);
            } else {
                self.finishSession();
            }
        });
    });
}

void AppcastUpdateBackend::download(const AppcastItem& item) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Also guards fetchUpdate, which reads item.file without a test. An unsigned update costs no
    // request.
    if (!item.file || item.file->signature.empty()) {
        downloadEnded(item, failure(Code::notSigned, "The update is not signed, so it was not downloaded."));
        return;
    }
    work_.async([weak = weak_from_this(), options = options_, item, userAgent = userAgent_] {
        postToMain(weak, [item, outcome = fetchUpdate(*options, item, userAgent)](AppcastUpdateBackend& backend) {
            backend.downloadEnded(item, outcome);
        });
    });
}

// The order matters: check status and length, copy to a hidden file in the downloads folder,
// verify that copy, and only then give it its visible name. A file under its final name has
// therefore passed verification, and the bytes verified are the ones renamed.
AppcastUpdateBackend::DownloadOutcome AppcastUpdateBackend::fetchUpdate(const Options& options, const AppcastItem& item,
                                                                      const std::string& userAgent) {
    const auto& file = *item.file;
    platform::http::Request request{.url = file.url, .deadline = platform::http::kLargeAssetDeadline};
    request.headers.set("User-Agent", userAgent);
    std::filesystem::path temporary;
    try {
        const auto result = options.downloadSession->download(request);
        if (result.response.statusCode != 200) {
            return failure(Code::downloadStatus,
                           "The update download answered with status " + std::to_string(result.response.statusCode) + ".");
        }
        std::error_code error;
        // If the size cannot be read, file_size returns the largest value and sets error, so
        // either half of the test ends in "incomplete".
        if (std::filesystem::file_size(result.file.path(), error) != file.length || error) {
            return failure(Code::incomplete, "The update download is incomplete.");
        }
        // The error is not looked at here: a folder that could not be created makes the next step
        // fail, which reports notSaved.
        std::filesystem::create_directories(options.downloadsFolder, error);
        try {
            // Created inside the downloads folder so that the later rename stays within one folder
            // and needs no second copy.
            temporary = platform::posix::makeUniqueFile(options.downloadsFolder / ".wexlo-update-");
        } catch (const platform::posix::PosixError&) {
            return notSaved();
        }
        // The unique file is already there to reserve its name, so the copy has to be allowed to
        // overwrite it.
        std::filesystem::copy_file(result.file.path(), temporary, std::filesystem::copy_options::overwrite_existing);
    } catch (const WexBase::Error& error) {
        return failure(Code::downloadFailed, "The update could not be downloaded: " + error.errorDescription());
    } catch (const std::filesystem::filesystem_error&) {
        // Still empty when the failure came before the unique file was made, and then there is
        // nothing to remove.
        if (!temporary.empty()) std::filesystem::remove(temporary);
        return notSaved();
    }
    // The signature vouches for the build number as well: a file signed for
    // an older build cannot pass as this newer one.
    if (item.buildNumber <= options.buildNumber || !UpdateFileVerifier::verify(temporary, item, options.publicKey)) {
        std::filesystem::remove(temporary);
        return failure(Code::notVerified, kNotVerified);
    }
    // Success moves the temporary file to its new name. Otherwise it is still in the folder and is
    // removed below, so no hidden file stays behind.
    if (auto named = nameFile(temporary, options.downloadsFolder, fileName(item))) return *named;
    std::filesystem::remove(temporary);
    return notSaved();
}

// Success and failure both end in a dialog, and the session finishes when that is closed, not when
// the download ends. Only one branch runs, so moving closed in both is fine.
void AppcastUpdateBackend::downloadEnded(const AppcastItem& item, const DownloadOutcome& outcome) {
    auto closed = [weak = weak_from_this()] {
        postToMain(weak, [](AppcastUpdateBackend& self) { self.finishSession(); });
    };
    if (const auto* file = outcome.value()) {
        options_->userInterface->showDownloaded(item, *file, std::move(closed));
    } else {
        options_->userInterface->showFailure(*outcome.error(), std::move(closed));
    }
}

void AppcastUpdateBackend::finishSession() {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    // Cleared before the delegate is told, so that a user check begun in response is not turned
    // away as a second session.
    sessionActive_ = false;
    if (const auto delegate = delegate_.lock()) delegate->standardWillFinishUpdateSession();
}

} // namespace WexSoftwareUpdate
