// Opening one Host Swap message (1 KiB) sent by the last of 1, 10 or 100
// paired computers: the key chosen by keyID, the form checked, the
// AES-256-GCM open and the checkValid call, against a bare OpenSSL
// AES-256-GCM open of the same message under the same key (context set-up
// included). Target at 100 keys: at most 1.3 times the yardstick.

#include "BenchSummary.hpp"

#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using WexBase::Data;

class Keys : public WexCore::HostSwapEncryptionProvider {
public:
    std::optional<std::string> own;
    std::vector<WexCore::HostSwapPairedKey> paired;
    std::optional<std::string> sharedMultiHostKey() override { return own; }
    std::optional<std::string> ensureSharedMultiHostKey() override {
        if (!own) own = WexCore::makeHostSwapKeyText();
        return own;
    }
    std::vector<WexCore::HostSwapPairedKey> pairedMultiHostKeys() const override { return paired; }
    // Looks the key up in place, as a holder with the list in memory can.
    std::optional<WexCore::HostSwapPairedKey> pairedKey(const Data& keyID) const override {
        for (const auto& entry : paired) {
            if (entry.keyID == keyID) return entry;
        }
        return std::nullopt;
    }
    void modifyPairedMultiHostKeys(const std::function<bool(std::vector<WexCore::HostSwapPairedKey>&)>& change) override {
        (void)change(paired);
    }
};

const Data kIV(16, 0x5a);
const Data kPayload(1024, 0x33);

struct Fixture {
    Keys receiver;
    std::string senderKey; // the last paired computer's
    Data sealed;
    explicit Fixture(int pairedCount) {
        receiver.ensureSharedMultiHostKey();
        for (int index = 0; index < pairedCount; ++index) {
            senderKey = WexCore::makeHostSwapKeyText();
            receiver.addPairedKey("MAC-" + std::to_string(index), senderKey);
        }
        Keys sender;
        sender.own = senderKey;
        sealed = sender.cipher(kPayload, kIV);
    }
};

// The yardstick: 0x02 ‖ keyID (8) ‖ nonce (12) ‖ ciphertext ‖ tag (16) opened with EVP.
Data evpOpen(const Data& key, const Data& sealed) {
    const std::uint8_t* nonce = sealed.data() + 9;
    const std::uint8_t* body = nonce + 12;
    const int length = static_cast<int>(sealed.size() - 9 - 12 - 16);
    Data tag(sealed.end() - 16, sealed.end());
    Data out(static_cast<std::size_t>(length));
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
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
    for (auto _ : state) {
        benchmark::DoNotOptimize(fixture.receiver.decipher(fixture.sealed, kIV, [](const Data& plain) { return !plain.empty(); }));
    }
}

void BM_EvpOpen(benchmark::State& state) {
    Fixture fixture(1);
    const Data key = *WexCore::hostSwapKeyBytes(fixture.senderKey);
    if (evpOpen(key, fixture.sealed) != kPayload) state.SkipWithError("the yardstick does not open the message");
    for (auto _ : state) benchmark::DoNotOptimize(evpOpen(key, fixture.sealed));
}

BENCHMARK_TEMPLATE(BM_Decipher, 1);
BENCHMARK_TEMPLATE(BM_Decipher, 10);
BENCHMARK_TEMPLATE(BM_Decipher, 100);
BENCHMARK(BM_EvpOpen);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    for (const char* count : {"1", "10", "100"}) {
        summary.printRatio(std::string("decipher, ") + count + " paired / EVP open (target at 100: <= 1.3)",
                           std::string("BM_Decipher<") + count + ">", "BM_EvpOpen");
    }
})
