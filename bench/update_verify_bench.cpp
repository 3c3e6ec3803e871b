// Verifying a downloaded update (the file mapped and hashed with SHA-512, then
// Ed25519 over the short release statement naming that digest) against the
// floor of hashing the same bytes once with SHA-512. Target: verification
// within 1.5× of the hash.

#include "BenchSummary.hpp"

#include "software-update/UpdateFileVerifier.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/Ed25519.hpp"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// 104,857,600 bytes, a multiple of 8, so the fill loop below leaves no unwritten tail. It is also
// the length the appcast item states and the byte count behind both throughput figures.
constexpr std::size_t kSize = 100 * 1024 * 1024;

// The 100 MB download, written once per run, with its release's signature.
struct Download {
    // The order matters: the bytes are filled and written out first, then the item gets its
    // version and length, the statement is built from that item and the digest, and only then is
    // the signature over it stored in the item.
    Download() : key(platform::crypto::Ed25519PrivateKey::generate()) {
        bytes.resize(kSize);
        // A fixed seed gives the same bytes in each run; only the key is new.
        std::mt19937_64 random(7);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t word = random();
            std::memcpy(bytes.data() + i, &word, 8);
        }
        path = std::filesystem::temp_directory_path() / ("wexlo-update-bench-" + std::to_string(::getpid()));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        item = WexSoftwareUpdate::AppcastItem{.buildNumber = 2, .displayVersion = "2.0",
                                              .file = WexSoftwareUpdate::AppcastFile{.length = kSize}};
        const auto statement = *WexSoftwareUpdate::UpdateFileVerifier::signedStatement(
            item, platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512, bytes));
        item.file->signature = key.sign({reinterpret_cast<const std::uint8_t*>(statement.data()), statement.size()});
        publicKey = key.publicKeyRaw();
    }
    ~Download() { std::filesystem::remove(path); }

    platform::crypto::Ed25519PrivateKey key;
    platform::crypto::Bytes bytes;
    WexSoftwareUpdate::AppcastItem item;
    platform::crypto::Bytes publicKey;
    std::filesystem::path path;
};

// Made on the first call and shared by both benchmarks, which call it before their timed loops, so
// the setup is not measured. Being static, it removes its file at normal exit.
Download& download() {
    static Download made;
    return made;
}

void BM_Sha512(benchmark::State& state) {
    const auto& file = download();
    for (auto _ : state) benchmark::DoNotOptimize(platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512, file.bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

void BM_VerifyDownload(benchmark::State& state) {
    const auto& file = download();
    for (auto _ : state) {
        // A failed check ends the run with an error, so the time of a rejected file is not
        // reported as a result.
        if (!WexSoftwareUpdate::UpdateFileVerifier::verify(file.path, file.item, file.publicKey)) {
            state.SkipWithError("the signature did not verify");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

BENCHMARK(BM_Sha512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyDownload)->Unit(benchmark::kMillisecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The yardstick is named first: the ratio is the second benchmark's time over the first's.
    summary.printRatio("verify 100 MB / SHA-512 (target 1.5)", "BM_Sha512", "BM_VerifyDownload");
})
