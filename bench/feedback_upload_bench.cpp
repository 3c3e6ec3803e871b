// Four 1 MB attachment uploads from memory through the feedback client,
// against the same four POSTs made with bare libcurl (a fresh handle each,
// as the client makes; the same request line, header fields and body, handed
// to libcurl by pointer as the client hands it, from one buffer that neither
// copies; the
// answer read into memory; each upload waited for before the next), both to
// one loopback server that counts the body bytes it received and notes the
// form of every request, so a yardstick that sent something else is caught.
// CPU time is the whole process's: the client works on threads of its own
// (the server's share is the same in both).
// The ratio client / bare libcurl follows the runs; the goal is at most 1.2.

#include "BenchSummary.hpp"

#include "feedback-core/FeedbackAPIClient.hpp"

#include "WexFoundation/Version/AppUserAgent.hpp"
#include "WexFoundation/Version/AppVersionInfoPayload.hpp"

#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace TellkitCoreTesting {
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

namespace {

constexpr int kUploads = 4;
constexpr std::size_t kUploadSize = 1024 * 1024;
constexpr const char* kAnswer = R"({"localId":"L","attachmentId":"a","name":"n"})";
constexpr const char* kReleaseTrain = "bench";
constexpr const char* kAPIKey = "0123456789abcdef0123456789abcdef";

// Answers every upload, counts the bytes that reached it and notes each
// request's form: method, path, query, header fields and body length.
class CountingServer {
public:
    CountingServer() {
        server_.Post("/v1/attachments", [this](const httplib::Request& request, httplib::Response& response) {
            received_ += request.body.size();
            std::string form = request.method + " " + request.path;
            for (const auto& [name, value] : request.params) form += " " + name + "=" + value;
            for (const auto& [name, value] : request.headers) {
                // The server's notes on the connection (its port differs each time), not fields sent.
                if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) continue;
                form += "\n" + name + ": " + value;
            }
            form += "\nbody " + std::to_string(request.body.size());
            {
                std::lock_guard lock(formsMutex_);
                forms_.insert(std::move(form));
            }
            response.set_content(kAnswer, "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait for the loop.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CountingServer() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
    std::uint64_t received() const { return received_.load(); }
    // The forms noted since the last call.
    std::set<std::string> takeForms() {
        std::lock_guard lock(formsMutex_);
        return std::exchange(forms_, {});
    }

private:
    httplib::Server server_;
    std::mutex formsMutex_;
    std::set<std::string> forms_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> received_{0};
};

CountingServer& server() {
    static CountingServer* shared = new CountingServer;
    return *shared;
}

// The bytes of every upload, in one shared buffer: the client sends from it
// as the yardstick does, neither copies it.
const platform::http::RequestBody& upload() {
    static const platform::http::RequestBody bytes(WexBase::Data(kUploadSize, 0x5A));
    return bytes;
}

// One draft for both: its localId is part of every request.
const TellkitCore::Feedback& draft() {
    static const TellkitCore::Feedback feedback;
    return feedback;
}

std::string fileId(int upload) { return "file-" + std::to_string(upload); }

// The request forms each benchmark's uploads had, by benchmark.
std::map<std::string, std::set<std::string>>& formsByBenchmark() {
    static std::map<std::string, std::set<std::string>> forms;
    return forms;
}

// Every byte arrived, and the requests had the forms the other benchmark's
// had, when it ran first.
void checkReceived(benchmark::State& state, std::uint64_t before, const std::string& name, const std::string& other) {
    const auto received = server().received() - before;
    state.counters["bytes_received"] = static_cast<double>(received);
    if (received != static_cast<std::uint64_t>(state.iterations()) * kUploads * kUploadSize) {
        state.SkipWithError("the server did not receive every byte");
    }
    auto& forms = formsByBenchmark()[name];
    forms.merge(server().takeForms());
    const auto found = formsByBenchmark().find(other);
    if (found != formsByBenchmark().end() && !found->second.empty() && found->second != forms) {
        state.SkipWithError("the two benchmarks sent different requests");
    }
}

void BM_ClientUploads(benchmark::State& state) {
    const TellkitCore::FeedbackAPIClient client(
        kReleaseTrain, TellkitCoreTesting::makeEnvironment(server().base(), kAPIKey), false);
    server().takeForms();
    const auto before = server().received();
    for (auto _ : state) {
        for (int i = 0; i < kUploads; ++i) {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool failed = false;
            auto token = client.uploadAttachment(draft(), fileId(i), "bin", upload())
                             .subscribe(
                                 [&](const TellkitCore::AttachmentUploadResponse&) {
                                     std::lock_guard lock(mutex);
                                     finished = true;
                                     done.notify_one();
                                 },
                                 [&](std::exception_ptr) {
                                     std::lock_guard lock(mutex);
                                     finished = failed = true;
                                     done.notify_one();
                                 });
            std::unique_lock lock(mutex);
            done.wait(lock, [&] { return finished; });
            if (failed) state.SkipWithError("an upload failed");
        }
    }
    checkReceived(state, before, "client", "bare");
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* answer) {
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

void BM_BareCurlUploads(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The header fields the client sends, in its order; "Expect:" keeps
    // libcurl from waiting for a 100-continue, as the client does.
    const std::vector<std::string> lines = {
        "User-Agent: " + WexFoundation::AppUserAgent::current(),
        std::string("x-feedback-release-train: ") + kReleaseTrain,
        std::string("x-wexlo-api-key: ") + kAPIKey,
        "x-feedback-version-info: " + WexFoundation::AppVersionInfoPayload::current().base64Encoded(),
        "Content-Type: application/octet-stream",
        "Expect:"};
    std::vector<std::string> urls;
    for (int i = 0; i < kUploads; ++i) {
        urls.push_back(server().base() + "/attachments?fileId=" + fileId(i) + "&localId=" + draft().localId().uuidString() +
                       "&extension=bin");
    }
    server().takeForms();
    const auto before = server().received();
    for (auto _ : state) {
        for (int i = 0; i < kUploads; ++i) {
            CURL* curl = curl_easy_init();
            curl_slist* headers = nullptr;
            for (const auto& line : lines) headers = curl_slist_append(headers, line.c_str());
            std::string answer;
            curl_easy_setopt(curl, CURLOPT_URL, urls[static_cast<std::size_t>(i)].c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload().size()));
            // By pointer, as the client hands its body: nothing copied.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, upload().data());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
            curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // as the client: no SIGPIPE handler swapped per call
            if (curl_easy_perform(curl) != CURLE_OK || answer != kAnswer) state.SkipWithError("an upload failed");
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    }
    checkReceived(state, before, "bare", "client");
}

BENCHMARK(BM_ClientUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_BareCurlUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("four 1 MB uploads, client / bare libcurl (goal at most 1.2)", "BM_BareCurlUploads",
                       "BM_ClientUploads");
})
