// Opening one Host Swap message (1 KiB) sent by the last of 1, 10 or 100
// paired computers, by the provider the product uses (the synced
// preferences, their keys in the keychain file store of a temporary folder):
// the key chosen by keyID through the preferences' own look-up, the form
// checked, the AES-256-GCM open and the checkValid call. Yardstick: a bare
// OpenSSL AES-256-GCM open of the same message under the same key (context
// set-up included), with the cipher fetched once as the product does: the
// static EVP_aes_256_gcm() looks the implementation up again at every
// context set-up, work the measured path does not do. Target at 100 keys:
// at most 1.3 times the yardstick.

#include "BenchSummary.hpp"
#include "PrefsBenchStore.hpp"

#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

using WexBase::Data;

constexpr const char* kSuite = "bench.group";

// The sending computer: its own key only, to seal the message.
class SenderKey : public WexCore::HostSwapEncryptionProvider {
public:
    explicit SenderKey(std::string key) : key_(std::move(key)) {}
    std::optional<std::string> sharedMultiHostKey() override { return key_; }
    std::optional<std::string> ensureSharedMultiHostKey() override { return key_; }
    std::vector<WexCore::HostSwapPairedKey> pairedMultiHostKeys() const override { return {}; }
    void modifyPairedMultiHostKeys(const std::function<bool(std::vector<WexCore::HostSwapPairedKey>&)>&) override {}

private:
    std::string key_;
};

const Data kIV(16, 0x5a);
const Data kPayload(1024, 0x33);

// The receiving computer's synced preferences holding `pairedCount` paired
// keys, and a message sealed by the last of them.
class Fixture {
public:
    explicit Fixture(int pairedCount) {
        std::string pattern = "/tmp/wexlo-host-swap-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        suite_ = platform::defaults::Defaults::open(kSuite, folder_ / "Group");
        standard_ = platform::defaults::Defaults::open("bench.standard", folder_ / "Preferences");
        const auto keychain = platform::keychain::makeFileStore(folder_ / "Keychain");
        const auto registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
        receiver = WexCore::SyncedPreferences::make(
            {.store = makePrefsBenchStore(suite_, kSuite, std::make_shared<platform::cloudkvs::InMemoryKeyValueStore>(),
                                          keychain, folder_),
             .appGroupScope = WexFoundation::SettingsScope::group(kSuite),
             .groupDefaults = suite_.get(),
             .deviceDescriptions = registry,
             .targetResolver = registry,
             .keychain = keychain,
             .secretsLockPath = folder_ / "keys.lock",
             .standardDefaults = standard_.get()});
        receiver->ensureSharedMultiHostKey();
        for (int index = 0; index < pairedCount; ++index) {
            senderKey = WexCore::makeHostSwapKeyText();
            receiver->addPairedKey("MAC-" + std::to_string(index), senderKey);
        }
        sealed = SenderKey(senderKey).cipher(kPayload, kIV);
    }
    ~Fixture() {
        receiver.reset();
        suite_.reset();
        standard_.reset();
        std::filesystem::remove_all(folder_);
    }

    std::shared_ptr<WexCore::SyncedPreferences> receiver;
    std::string senderKey; // the last paired computer's
    Data sealed;

private:
    std::filesystem::path folder_;
    std::shared_ptr<platform::defaults::Defaults> suite_;
    std::shared_ptr<platform::defaults::Defaults> standard_;
};

// The yardstick: 0x02 ‖ keyID (8) ‖ nonce (12) ‖ ciphertext ‖ tag (16) opened with EVP.
Data evpOpen(const EVP_CIPHER* cipher, const Data& key, const Data& sealed) {
    const std::uint8_t* nonce = sealed.data() + 9;
    const std::uint8_t* body = nonce + 12;
    const int length = static_cast<int>(sealed.size() - 9 - 12 - 16);
    Data tag(sealed.end() - 16, sealed.end());
    Data out(static_cast<std::size_t>(length));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_DecryptInit_ex(context, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr);
    EVP_DecryptInit_ex(context, nullptr, nullptr, key.data(), nonce);
    EVP_DecryptUpdate(context, nullptr, &written, kIV.data(), static_cast<int>(kIV.size()));
    EVP_DecryptUpdate(context, out.data(), &written, body, length);
    EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag.data());
    const int ok = EVP_DecryptFinal_ex(context, out.data() + written, &written);
    EVP_CIPHER_CTX_free(context);
    if (ok != 1) out.clear();
    return out;
}

template <int PairedCount>
void BM_Decipher(benchmark::State& state) {
    Fixture fixture(PairedCount);
    try {
        const auto opened = fixture.receiver->decipher(fixture.sealed, kIV, [](const Data& plain) { return !plain.empty(); });
        if (opened.plaintext != kPayload || opened.peerID != "MAC-" + std::to_string(PairedCount - 1)) {
            return state.SkipWithError("decipher opens the message wrongly");
        }
    } catch (const std::exception&) {
        return state.SkipWithError("decipher does not open the message");
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.receiver->decipher(fixture.sealed, kIV, [](const Data& plain) { return !plain.empty(); }));
    }
}

void BM_EvpOpen(benchmark::State& state) {
    Fixture fixture(1);
    const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr),
                                                                         &EVP_CIPHER_free);
    if (!cipher) return state.SkipWithError("no AES-256-GCM in the default provider");
    const Data key = *WexCore::hostSwapKeyBytes(fixture.senderKey);
    if (evpOpen(cipher.get(), key, fixture.sealed) != kPayload) state.SkipWithError("the yardstick does not open the message");
    for (auto _ : state) benchmark::DoNotOptimize(evpOpen(cipher.get(), key, fixture.sealed));
}

// Seven repetitions each, run in a random interleaved order, and
// the ratios taken from the medians: a stretch of load from the machine's
// other work then falls on the yardstick and the measured path alike
// instead of deciding the ratio.
BENCHMARK_TEMPLATE(BM_Decipher, 1)->Repetitions(7);
BENCHMARK_TEMPLATE(BM_Decipher, 10)->Repetitions(7);
BENCHMARK_TEMPLATE(BM_Decipher, 100)->Repetitions(7);
BENCHMARK(BM_EvpOpen)->Repetitions(7);

void printRatios(const BenchSummary& summary) {
    for (const char* count : {"1", "10", "100"}) {
        summary.printRatio(std::string("decipher, ") + count + " paired / EVP open (target at 100: <= 1.3)", "BM_EvpOpen",
                           std::string("BM_Decipher<") + count + ">");
    }
}

} // namespace

WEXLO_INTERLEAVED_BENCHMARK_MAIN(printRatios)
