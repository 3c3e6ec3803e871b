// Four 1 MB attachment uploads from memory through the feedback client,
// against the same four POSTs made with bare libcurl (a fresh handle each,
// as the client makes; the same header fields; the answer read into memory),
// both to one loopback server that counts the body bytes it received. The
// ratio client / bare libcurl follows the runs; the goal is at most 1.2.

#include "BenchSummary.hpp"

#include "feedback-core/FeedbackAPIClient.hpp"

#include <curl/curl.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TellkitCoreTesting {
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

namespace {

constexpr int kUploads = 4;
constexpr std::size_t kUploadSize = 1024 * 1024;
constexpr const char* kAnswer = R"({"localId":"L","attachmentId":"a","name":"n"})";

// Answers every upload and counts the bytes that reached it.
class CountingServer {
public:
    CountingServer() {
        server_.Post("/v1/attachments", [this](const httplib::Request& request, httplib::Response& response) {
            received_ += request.body.size();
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

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::uint64_t> received_{0};
};

CountingServer& server() {
    static CountingServer* shared = new CountingServer;
    return *shared;
}

const WexBase::Data& upload() {
    static const WexBase::Data bytes(kUploadSize, 0x5A);
    return bytes;
}

void checkReceived(benchmark::State& state, std::uint64_t before) {
    const auto received = server().received() - before;
    state.counters["bytes_received"] = static_cast<double>(received);
    if (received != static_cast<std::uint64_t>(state.iterations()) * kUploads * kUploadSize) {
        state.SkipWithError("the server did not receive every byte");
    }
}

void BM_ClientUploads(benchmark::State& state) {
    const TellkitCore::FeedbackAPIClient client(
        "bench", TellkitCoreTesting::makeEnvironment(server().base(), "0123456789abcdef0123456789abcdef"), false);
    const TellkitCore::Feedback draft;
    const auto before = server().received();
    for (auto _ : state) {
        for (int i = 0; i < kUploads; ++i) {
            std::mutex mutex;
            std::condition_variable done;
            bool finished = false;
            bool failed = false;
            auto token = client.uploadAttachment(draft, "file-" + std::to_string(i), "bin", upload())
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
    checkReceived(state, before);
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* answer) {
    static_cast<std::string*>(answer)->append(data, size * count);
    return size * count;
}

void BM_BareCurlUploads(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const std::string url = server().base() + "/attachments?fileId=file&localId=L&extension=bin";
    const auto before = server().received();
    for (auto _ : state) {
        for (int i = 0; i < kUploads; ++i) {
            CURL* curl = curl_easy_init();
            curl_slist* headers = nullptr;
            for (const char* line : {"User-Agent: Wexlo bench", "x-feedback-release-train: bench",
                                     "x-wexlo-api-key: 0123456789abcdef0123456789abcdef", "x-feedback-version-info: e30=",
                                     "Content-Type: application/octet-stream", "Expect:"}) {
                headers = curl_slist_append(headers, line);
            }
            std::string answer;
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(upload().size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, reinterpret_cast<const char*>(upload().data()));
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
            if (curl_easy_perform(curl) != CURLE_OK || answer != kAnswer) state.SkipWithError("an upload failed");
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    }
    checkReceived(state, before);
}

BENCHMARK(BM_ClientUploads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareCurlUploads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("four 1 MB uploads, client / bare libcurl (goal at most 1.2)", "BM_BareCurlUploads",
                       "BM_ClientUploads");
})
