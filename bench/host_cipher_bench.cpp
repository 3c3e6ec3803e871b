// The text-keyed AES-256-CBC data cipher (key bytes, padding, status
// handling and result copies included) against bare OpenSSL EVP calls doing
// the same one-shot encryption or decryption of the same data with the same
// key bytes, at 64 B and 1 MiB.

#include "BenchSummary.hpp"

#include "WexCore/Host/DataCrypto.hpp"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using Data = std::vector<std::uint8_t>;

// 26 characters, so both paths work with 26 key bytes followed by 6 zeros.
const std::string kKey = "a bench key of twenty-five";
// CBC takes an IV of one AES block, hence 16 bytes.
const Data kIV(16, 0x24);

Data input(std::size_t size) {
    Data data(size);
    // The cast keeps the low byte: index 0 gives 7, index 1 gives 38, and index 9 gives 286 - 256
    // = 30.
    for (std::size_t index = 0; index < size; ++index) data[index] = static_cast<std::uint8_t>(index * 31 + 7);
    return data;
}

// The key bytes the cipher derives from kKey: its characters, zero-padded to 32.
Data keyBytes() {
    Data key(32, 0);
    // The copy has no bound of its own, so kKey must stay within 32 characters.
    std::copy(kKey.begin(), kKey.end(), key.begin());
    return key;
}

Data evp(bool encrypt, const Data& in) {
    // Built on the first call and kept, so later calls do not pay for deriving the key.
    static const Data key = keyBytes();
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, a whole block when the input is already a multiple of 16: 64
    // bytes seal to 80. Decryption needs no more than its input size.
    Data out(in.size() + 16);
    int written = 0;
    int final = 0;
    EVP_CipherInit_ex(context, EVP_aes_256_cbc(), nullptr, key.data(), kIV.data(), encrypt ? 1 : 0);
    EVP_CipherUpdate(context, out.data(), &written, in.data(), static_cast<int>(in.size()));
    // The last block goes after what the update wrote. Sealing 64 bytes writes 64, then 16 of
    // padding; opening those 80 writes 64, then 0, because the final block held only padding.
    EVP_CipherFinal_ex(context, out.data() + written, &final);
    EVP_CIPHER_CTX_free(context);
    out.resize(static_cast<std::size_t>(written + final));
    return out;
}

template <std::int64_t Size>
void BM_Encrypt(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(Size));
    for (auto _ : state) benchmark::DoNotOptimize(WexCore::aes256EncryptWithKey(data, kKey, kIV));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size);
}

template <std::int64_t Size>
void BM_EvpEncrypt(benchmark::State& state) {
    const auto data = input(static_cast<std::size_t>(Size));
    for (auto _ : state) benchmark::DoNotOptimize(evp(true, data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size);
}

template <std::int64_t Size>
void BM_Decrypt(benchmark::State& state) {
    // Sealed by the bare calls, outside the timed loop, so both decrypt benchmarks open identical
    // bytes. It opens only while keyBytes() matches the cipher's own derivation.
    const auto sealed = evp(true, input(static_cast<std::size_t>(Size)));
    for (auto _ : state) benchmark::DoNotOptimize(WexCore::aes256DecryptWithKey(sealed, kKey, kIV));
    // Counts the plaintext, not the padded input (64, not 80), which keeps the rates comparable
    // with encryption.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size);
}

template <std::int64_t Size>
void BM_EvpDecrypt(benchmark::State& state) {
    const auto sealed = evp(true, input(static_cast<std::size_t>(Size)));
    for (auto _ : state) benchmark::DoNotOptimize(evp(false, sealed));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * Size);
}

// The macro puts the argument's spelling into the benchmark's name, as in BM_Encrypt<kSmall>, so
// renaming a constant also changes the names the summary looks up.
constexpr std::int64_t kSmall = 64;
constexpr std::int64_t kLarge = 1 << 20;
BENCHMARK_TEMPLATE(BM_Encrypt, kSmall);
BENCHMARK_TEMPLATE(BM_EvpEncrypt, kSmall);
BENCHMARK_TEMPLATE(BM_Decrypt, kSmall);
BENCHMARK_TEMPLATE(BM_EvpDecrypt, kSmall);
BENCHMARK_TEMPLATE(BM_Encrypt, kLarge);
BENCHMARK_TEMPLATE(BM_EvpEncrypt, kLarge);
BENCHMARK_TEMPLATE(BM_Decrypt, kLarge);
BENCHMARK_TEMPLATE(BM_EvpDecrypt, kLarge);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The first of each pair must match the constant's spelling above; the second is only for the
    // printed label.
    for (const auto& [size, label] : {std::pair{"kSmall", "64 B"}, std::pair{"kLarge", "1 MiB"}}) {
        const std::string suffix = std::string("<") + size + ">";
        summary.printRatio(std::string("encrypt ") + label + " / EVP (no goal set)", "BM_EvpEncrypt" + suffix,
                           "BM_Encrypt" + suffix);
        summary.printRatio(std::string("decrypt ") + label + " / EVP (no goal set)", "BM_EvpDecrypt" + suffix,
                           "BM_Decrypt" + suffix);
    }
})
