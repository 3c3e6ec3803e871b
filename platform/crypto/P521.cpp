#include "platform/crypto/P521.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace platform::crypto {

namespace {

constexpr std::size_t kCoordinateSize = 66;

struct P521KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct P521DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct P521KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct P521SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
struct P521ParamBuildFree {
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct P521ParamsFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
using P521Key = std::unique_ptr<EVP_PKEY, P521KeyFree>;

[[noreturn]] void p521Failed(const char* what) { throw CryptoError(std::string("OpenSSL failed: P-521 ") + what); }

// The key of an uncompressed point (0x04, x, y), checked to lie on the curve.
P521Key publicKeyFromPoint(const Bytes& point) {
    const std::unique_ptr<OSSL_PARAM_BLD, P521ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (!build ||
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("P-521"), 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) != 1) {
        p521Failed("key parameters");
    }
    const std::unique_ptr<OSSL_PARAM, P521ParamsFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    const std::unique_ptr<EVP_PKEY_CTX, P521KeyContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* made = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw CryptoError("The P-521 public key is not a point on the curve");
    }
    P521Key key(made);
    const std::unique_ptr<EVP_PKEY_CTX, P521KeyContextFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        throw CryptoError("The P-521 public key is not a point on the curve");
    }
    return key;
}

} // namespace

P521PublicKey P521PublicKey::fromRaw(ByteView raw) {
    if (raw.size() != kRawSize) {
        throw CryptoError("A P-521 public key has 132 bytes, not " + std::to_string(raw.size()));
    }
    Bytes point{0x04};
    point.insert(point.end(), raw.begin(), raw.end());
    static_cast<void>(publicKeyFromPoint(point));
    return P521PublicKey(Bytes(raw.begin(), raw.end()));
}

bool P521PublicKey::isValidSignature(ByteView signature, ByteView message) const {
    if (signature.size() != 2 * kCoordinateSize) {
        throw CryptoError("A P-521 signature has 132 bytes, not " + std::to_string(signature.size()));
    }
    Bytes point{0x04};
    point.insert(point.end(), raw_.begin(), raw_.end());
    const P521Key key = publicKeyFromPoint(point);

    std::unique_ptr<ECDSA_SIG, P521SignatureFree> parsed(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(signature.data(), kCoordinateSize, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + kCoordinateSize, kCoordinateSize, nullptr);
    if (!parsed || r == nullptr || s == nullptr || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        p521Failed("signature");
    }
    unsigned char* der = nullptr;
    const int derLength = i2d_ECDSA_SIG(parsed.get(), &der);
    if (derLength <= 0) p521Failed("signature encoding");
    const std::unique_ptr<unsigned char, void (*)(unsigned char*)> derOwner(der, [](unsigned char* p) { OPENSSL_free(p); });

    const std::unique_ptr<EVP_MD_CTX, P521DigestContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha512(), nullptr, key.get()) != 1) {
        p521Failed("verification");
    }
    return EVP_DigestVerify(context.get(), der, static_cast<std::size_t>(derLength), message.data(), message.size()) == 1;
}

struct P521PrivateKey::State {
    P521Key key;
};

P521PrivateKey::P521PrivateKey(std::unique_ptr<State> state) : state_(std::move(state)) {}
P521PrivateKey::~P521PrivateKey() = default;
P521PrivateKey::P521PrivateKey(P521PrivateKey&&) noexcept = default;
P521PrivateKey& P521PrivateKey::operator=(P521PrivateKey&&) noexcept = default;

P521PrivateKey P521PrivateKey::generate() {
    P521Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-521"));
    if (!key) p521Failed("key generation");
    return P521PrivateKey(std::make_unique<State>(State{std::move(key)}));
}

Bytes P521PrivateKey::publicKeyRaw() const {
    Bytes point(1 + 2 * kCoordinateSize);
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(state_->key.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &length) != 1 ||
        length != point.size() || point[0] != 0x04) {
        p521Failed("public key");
    }
    return Bytes(point.begin() + 1, point.end());
}

Bytes P521PrivateKey::sign(ByteView message) const {
    const std::unique_ptr<EVP_MD_CTX, P521DigestContextFree> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha512(), nullptr, state_->key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1) {
        p521Failed("signature");
    }
    Bytes der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, message.data(), message.size()) != 1) p521Failed("signature");
    const unsigned char* cursor = der.data();
    const std::unique_ptr<ECDSA_SIG, P521SignatureFree> parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
    if (!parsed) p521Failed("signature decoding");
    Bytes raw(2 * kCoordinateSize);
    if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), raw.data(), kCoordinateSize) != kCoordinateSize ||
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), raw.data() + kCoordinateSize, kCoordinateSize) != kCoordinateSize) {
        p521Failed("signature encoding");
    }
    return raw;
}

} // namespace platform::crypto
