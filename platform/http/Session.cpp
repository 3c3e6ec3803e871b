#include "platform/http/Session.hpp"

#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/http/URLError.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <curl/curl.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <system_error>

namespace platform::http {

namespace {

constexpr int kMaximumRedirects = 16;
constexpr std::string_view kDownloadPrefix = "wexlo-download-";
// A file younger than this is never swept: its transfer may be between
// creating it and locking it.
constexpr auto kSweepMinimumAge = std::chrono::minutes(1);

// A duration of seconds; beyond about four months is as good as never.
std::chrono::steady_clock::duration seconds(double value) {
    value = std::clamp(value, 0.0, 1e7);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
}

std::filesystem::path downloadFolder(const SessionConfiguration& configuration) {
    return configuration.temporaryDirectory.empty() ? platform::paths::temporaryDirectory()
                                                    : configuration.temporaryDirectory;
}

// Removes the download files of this user in folder that no live transfer
// holds: those left by a process that ended mid-transfer or mid-completion.
void sweepStaleDownloads(const std::filesystem::path& folder) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) return;
    const int folderDescriptor = dirfd(directory);
    const auto oldest = std::chrono::system_clock::now() - kSweepMinimumAge;
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kDownloadPrefix)) continue;
        platform::posix::FileDescriptor file(
            openat(folderDescriptor, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (!file || fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid()) continue;
        const auto modified = std::chrono::system_clock::from_time_t(opened.st_mtim.tv_sec);
        if (modified > oldest) continue;
        // A live transfer holds its file's lock until the file is gone.
        if (flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat named {};
        if (fstatat(folderDescriptor, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino) {
            continue;
        }
        unlinkat(folderDescriptor, entry->d_name, 0);
    }
    closedir(directory);
}

// Each folder is swept by the first session of the process that uses it.
void sweepOnce(const std::filesystem::path& folder) {
    struct Swept {
        WexBase::UnfairLock lock;
        std::set<std::filesystem::path> folders WEX_GUARDED_BY(lock);
    };
    static Swept swept;
    {
        WexBase::UnfairLockGuard lock(swept.lock);
        if (!swept.folders.insert(folder).second) return;
    }
    sweepStaleDownloads(folder);
}

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlUrl {
    CURLU* handle = curl_url();
    ~CurlUrl() { curl_url_cleanup(handle); }
    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
        std::string value(text);
        curl_free(text);
        return value;
    }
};

bool isLoopbackHost(std::string host) {
    for (auto& c : host) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 written as a dotted quad.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3;
}

// Who asked for the transfer to end, and how to wake its wait at once.
class TransferControl {
public:
    void cancel() {
        cancelled_ = true;
        WexBase::UnfairLockGuard guard(lock_);
        if (multi_ != nullptr) curl_multi_wakeup(multi_);
    }
    bool isCancelled() const { return cancelled_; }
    void attach(CURLM* multi) {
        WexBase::UnfairLockGuard guard(lock_);
        multi_ = multi;
    }

private:
    std::atomic<bool> cancelled_{false};
    WexBase::UnfairLock lock_;
    CURLM* multi_ WEX_GUARDED_BY(lock_) = nullptr;
};

// One transfer, on the calling thread: a request, its redirects, the body in
// a fresh temporary file or in memory.
class Transfer {
public:
    Transfer(const SessionConfiguration& configuration, const Request& request, TransferControl& control)
        : configuration_(configuration), request_(request), control_(control) {}

    DownloadResult run() {
        start();
        // Removed (with the lock released) by its destructor on every failure below.
        DownloadedFile file = createFile();
        Response response = followRedirects();
        return {std::move(response), std::move(file)};
    }

    // The body into `body` instead of a file.
    Response runIntoMemory(std::string& body) {
        start();
        memory_ = &body;
        return followRedirects();
    }

private:
    void start() {
        initialiseCurlOnce();
        if (control_.isCancelled()) throw URLError(URLError::cancelled, request_.url);
        if (!isPermittedURL(request_.url)) throw URLError(URLError::unsupportedURL, request_.url);
        const double total = request_.deadline > 0 ? request_.deadline : configuration_.defaultDeadline;
        deadline_ = std::chrono::steady_clock::now() + seconds(total > 0 ? total : kLargeAssetDeadline);
    }

    Response followRedirects() {
        std::string url = request_.url;
        for (int hop = 0;; ++hop) {
            Response response = fetch(url);
            const bool isRedirect = response.statusCode == 301 || response.statusCode == 302 ||
                                    response.statusCode == 303 || response.statusCode == 307 ||
                                    response.statusCode == 308;
            if (!isRedirect || redirectURL_.empty() || request_.httpMethod != "GET" || !request_.followsRedirects) {
                return response;
            }
            if (hop + 1 > kMaximumRedirects) throw URLError(URLError::httpTooManyRedirects, request_.url);
            if (!isPermittedURL(redirectURL_)) throw URLError(URLError::unsupportedURL, redirectURL_);
            url = redirectURL_;
        }
    }

    struct Easy {
        CURL* handle = curl_easy_init();
        ~Easy() { curl_easy_cleanup(handle); }
    };
    struct Multi {
        CURLM* handle = curl_multi_init();
        ~Multi() { curl_multi_cleanup(handle); }
    };
    struct HeaderList {
        curl_slist* list = nullptr;
        ~HeaderList() { curl_slist_free_all(list); }
        void append(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
    };

    // A fresh file, locked for as long as the returned object lives.
    DownloadedFile createFile() {
        std::string pattern = (downloadFolder(configuration_) / (std::string(kDownloadPrefix) + "XXXXXX")).string();
        const int fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            throw URLError(URLError::cannotCreateFile, request_.url, std::error_code(errno, std::generic_category()).message());
        }
        file_.reset(fd);
        const int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        DownloadedFile file(pattern, platform::posix::FileDescriptor(lock));
        if (lock < 0 || flock(lock, LOCK_EX) != 0) {
            throw URLError(URLError::cannotCreateFile, request_.url, std::error_code(errno, std::generic_category()).message());
        }
        return file;
    }

    void markActivity() { lastActivity_ = std::chrono::steady_clock::now(); }

    static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
        auto& self = *static_cast<Transfer*>(context);
        self.markActivity();
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response starts (after an interim 1xx one): forget the last one's fields.
            self.headers_ = {};
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
            self.headers_.add(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
        auto& self = *static_cast<Transfer*>(context);
        self.markActivity();
        const std::size_t length = size * count;
        self.received_ += length;
        if (self.received_ > self.configuration_.maximumBodySize) {
            self.tooLarge_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            if (self.memory_ != nullptr) {
                self.memory_->append(data, length);
            } else {
                self.file_.writeAll(std::string_view(data, length));
            }
        } catch (...) {
            self.writeFailed_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        return length;
    }

    Response fetch(const std::string& url) {
        // Each hop's body replaces the last one's.
        if (memory_ != nullptr) {
            memory_->clear();
        } else if (ftruncate(file_.get(), 0) != 0 || lseek(file_.get(), 0, SEEK_SET) != 0) {
            throw URLError(URLError::cannotWriteToFile, url);
        }
        headers_ = {};
        redirectURL_.clear();
        received_ = 0;

        Easy easy;
        Multi multi;
        if (easy.handle == nullptr || multi.handle == nullptr) throw URLError(URLError::unknown, url, "out of memory");
        HeaderList headerList;
        HeaderFields fields = configuration_.additionalHeaders;
        for (const auto& [name, value] : request_.headers.fields()) fields.set(name, value);
        // "Name:" without a value keeps libcurl from sending a field of its
        // own under that name (an "Expect: 100-continue" before a large body).
        for (const auto& [name, value] : fields.fields()) headerList.append(value.empty() ? name + ":" : name + ": " + value);

        char errorText[CURL_ERROR_SIZE] = {};
        CURL* handle = easy.handle;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        if (request_.httpMethod == "POST") {
            // The request outlives the transfer: libcurl reads the body in place.
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.httpBody.size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request_.httpBody.data());
        } else if (request_.httpMethod != "GET") {
            throw URLError(URLError::unsupportedURL, url, "unsupported method " + request_.httpMethod);
        }
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headerList.list);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::receiveHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::receiveBody);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<std::uint64_t>(configuration_.maximumBodySize, INT64_MAX)));
        if (configuration_.lowSpeedLimit > 0 && configuration_.lowSpeedTime > 0) {
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, configuration_.lowSpeedLimit);
            curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, configuration_.lowSpeedTime);
        }

        curl_multi_add_handle(multi.handle, handle);
        control_.attach(multi.handle);
        markActivity();
        const auto idleLimit = seconds(request_.timeoutInterval > 0 ? request_.timeoutInterval : 60);

        CURLcode result = CURLE_OK;
        bool timedOut = false;
        for (;;) {
            int running = 0;
            curl_multi_perform(multi.handle, &running);
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi.handle, &queued)) {
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                }
                break;
            }
            if (control_.isCancelled()) break;
            const auto now = std::chrono::steady_clock::now();
            const auto idle = now - lastActivity_;
            if (idle >= idleLimit || now >= deadline_) {
                timedOut = true;
                break;
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::min(idleLimit - idle, deadline_ - now)).count() + 1;
            curl_multi_poll(multi.handle, nullptr, 0, static_cast<int>(std::min<long long>(wait, 1000)), nullptr);
        }
        control_.attach(nullptr);
        curl_multi_remove_handle(multi.handle, handle);

        if (control_.isCancelled()) throw URLError(URLError::cancelled, url);
        if (timedOut) throw URLError(URLError::timedOut, url);
        if (tooLarge_) throw URLError(URLError::dataLengthExceedsMaximum, url);
        if (writeFailed_) throw URLError(URLError::cannotWriteToFile, url);
        if (result != CURLE_OK) {
            throw URLError(codeFor(result), url, errorText[0] != '\0' ? errorText : curl_easy_strerror(result));
        }

        Response response;
        response.url = url;
        response.headers = headers_;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.statusCode);
        char* location = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
            redirectURL_ = location;
        }
        return response;
    }

    static URLError::Code codeFor(CURLcode code) {
        switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return URLError::unsupportedURL;
        case CURLE_URL_MALFORMAT: return URLError::badURL;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY: return URLError::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return URLError::cannotConnectToHost;
        case CURLE_OPERATION_TIMEDOUT: return URLError::timedOut;
        case CURLE_PEER_FAILED_VERIFICATION: return URLError::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE: return URLError::secureConnectionFailed;
        case CURLE_FILESIZE_EXCEEDED: return URLError::dataLengthExceedsMaximum;
        case CURLE_WRITE_ERROR: return URLError::cannotWriteToFile;
        case CURLE_TOO_MANY_REDIRECTS: return URLError::httpTooManyRedirects;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE: return URLError::networkConnectionLost;
        default: return URLError::unknown;
        }
    }

    const SessionConfiguration& configuration_;
    const Request& request_;
    TransferControl& control_;
    platform::posix::FileDescriptor file_;
    std::string* memory_ = nullptr; // the body's place instead of file_, when set
    HeaderFields headers_;
    std::string redirectURL_;
    std::uint64_t received_ = 0;
    bool tooLarge_ = false;
    bool writeFailed_ = false;
    std::chrono::steady_clock::time_point lastActivity_;
    std::chrono::steady_clock::time_point deadline_;
};

} // namespace

bool isPermittedURL(const std::string& url) {
    CurlUrl parsed;
    if (parsed.handle == nullptr || curl_url_set(parsed.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    const auto scheme = parsed.part(CURLUPART_SCHEME);
    const auto host = parsed.part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return false;
    if (*scheme == "https") return true;
    return *scheme == "http" && isLoopbackHost(*host);
}

DownloadedFile::~DownloadedFile() {
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    // lock_ closes after this body: unlocked only once the file is gone, so
    // no sweep takes a live one.
}

DownloadedFile& DownloadedFile::operator=(DownloadedFile&& other) noexcept {
    if (this != &other) {
        DownloadedFile discarded(std::move(*this));
        path_ = std::exchange(other.path_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

struct Session::Impl {
    explicit Impl(SessionConfiguration configuration)
        : configuration(std::move(configuration)),
          transfers("org.wexlo.http.transfers",
                    {.width = std::max<std::size_t>(1, this->configuration.maximumConcurrentTransfers)}),
          delegateQueue("org.wexlo.http.delegate") {}

    const SessionConfiguration configuration;
    platform::dispatch::DispatchQueue transfers;
    platform::dispatch::DispatchQueue delegateQueue;
};

namespace {

// A task of either kind: `perform` runs the transfer on a transfer thread
// and returns the delivery of its outcome, which the delegate queue runs
// (the delivery keeps the downloaded file alive until the completion ran).
class SessionTask final : public DownloadTask, public std::enable_shared_from_this<SessionTask> {
public:
    using Perform = std::function<std::function<void()>(const SessionConfiguration&, const Request&, TransferControl&)>;

    SessionTask(std::shared_ptr<Session::Impl> session, Request request, Perform perform)
        : session_(std::move(session)), request_(std::move(request)), perform_(std::move(perform)) {}

    void resume() override {
        if (started_.exchange(true)) return;
        session_->transfers.async([self = shared_from_this()] { self->run(); });
    }

    void cancel() override { control_.cancel(); }

    const Request& request() const override { return request_; }

private:
    void run() {
        auto deliver = std::exchange(perform_, {})(session_->configuration, request_, control_);
        session_->delegateQueue.async(std::move(deliver));
    }

    std::shared_ptr<Session::Impl> session_;
    Request request_;
    Perform perform_;
    TransferControl control_;
    std::atomic<bool> started_{false};
};

} // namespace

Session::Session(SessionConfiguration configuration) : impl_(std::make_shared<Impl>(std::move(configuration))) {
    sweepOnce(downloadFolder(impl_->configuration));
}

Session::~Session() = default;

const SessionConfiguration& Session::configuration() const { return impl_->configuration; }

std::shared_ptr<DownloadTask> Session::downloadTask(Request request, Completion completion) const {
    return std::make_shared<SessionTask>(
        impl_, std::move(request),
        [completion = std::move(completion)](const SessionConfiguration& configuration, const Request& request,
                                             TransferControl& control) mutable -> std::function<void()> {
            auto outcome = std::make_shared<DownloadOutcome>();
            auto result = std::make_shared<std::optional<DownloadResult>>();
            try {
                result->emplace(Transfer(configuration, request, control).run());
                outcome->response = (*result)->response;
                outcome->location = (*result)->file.path();
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // The file lives until the completion has run.
            return [completion = std::move(completion), outcome, result] {
                if (completion) completion(*outcome);
            };
        });
}

std::shared_ptr<DownloadTask> Session::dataTask(Request request, DataCompletion completion) const {
    return std::make_shared<SessionTask>(
        impl_, std::move(request),
        [completion = std::move(completion)](const SessionConfiguration& configuration, const Request& request,
                                             TransferControl& control) mutable -> std::function<void()> {
            auto outcome = std::make_shared<DataOutcome>();
            try {
                outcome->response = Transfer(configuration, request, control).runIntoMemory(outcome->body);
            } catch (...) {
                outcome->body.clear();
                outcome->error = std::current_exception();
            }
            return [completion = std::move(completion), outcome] {
                if (completion) completion(*outcome);
            };
        });
}

DownloadResult Session::download(const Request& request, std::stop_token stop) const {
    TransferControl control;
    std::stop_callback onStop(stop, [&control] { control.cancel(); });
    return Transfer(impl_->configuration, request, control).run();
}

} // namespace platform::http
