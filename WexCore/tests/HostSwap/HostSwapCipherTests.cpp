// The Host Swap message cipher: its form, key choice by keyID, what it
// refuses, and that reading never makes a key.

#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/Host/DataCrypto.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"

#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using HostSwapTestSupport::InMemoryHostSwapKeys;
using WexBase::Data;

namespace {

// Used where the validity check must not decide the result. A check that returns false makes
// decipher refuse the message, as the "checkValid refuses" case shows.
const auto acceptAll = [](const Data&) { return true; };

// Two computers that paired with each other.
struct PairedComputers {
    InMemoryHostSwapKeys a, b;
    // Both own keys must exist before either side is paired, since addPairedKey gets the
    // dereferenced optional of the other side. Each store files the key under the other computer's
    // ID, so a message from a opens at b as "MAC-A".
    PairedComputers() {
        a.ensureSharedMultiHostKey();
        b.ensureSharedMultiHostKey();
        a.addPairedKey("MAC-B", *b.ownKey);
        b.addPairedKey("MAC-A", *a.ownKey);
    }
};

} // namespace

TEST(HostSwapCipher, SealsWithTheOwnKeyAndOpensByKeyID) {
    PairedComputers computers;
    const Data iv = HostSwapEncryptionProvider::generateInitializationVector();
    EXPECT_EQ(iv.size(), 16u);
    EXPECT_NE(iv, computers.a.generateIV());
    for (const Data& payload : {Data{}, Data{1, 2, 3}, Data(1000, 7)}) {
        const Data sealed = computers.a.cipher(payload, iv);
        // The sealed form is a form byte, an 8-byte key ID, a 12-byte nonce, the ciphertext and a
        // 16-byte tag. The ciphertext is as long as the payload, so an empty payload gives 37
        // bytes and three bytes give 40.
        ASSERT_EQ(sealed.size(), 1 + 8 + 12 + payload.size() + 16);
        EXPECT_EQ(sealed[0], 0x02);
        // The key ID lies unencrypted at bytes 1 to 8, so a receiver can pick the right key before
        // it opens anything.
        EXPECT_EQ(Data(sealed.begin() + 1, sealed.begin() + 9), hostSwapKeyID(*hostSwapKeyBytes(*computers.a.ownKey)));
        const auto own = computers.a.decipher(sealed, iv, acceptAll);
        EXPECT_EQ(own.plaintext, payload);
        // No peer ID means that the computer's own key opened the message; a paired key yields the
        // ID it was stored under.
        EXPECT_FALSE(own.peerID);
        const auto atPeer = computers.b.decipher(sealed, iv, acceptAll);
        EXPECT_EQ(atPeer.plaintext, payload);
        EXPECT_EQ(atPeer.peerID, "MAC-A");
    }
}

// The own key is derived once per key text: a message sealed after the key
// changed (a synced replacement, a key made anew) carries the new key, and
// the old one opens it nowhere, whatever was sealed or opened before.
TEST(HostSwapCipher, AReplacedOwnKeySealsTheNextMessage) {
    PairedComputers computers;
    const Data iv(16, 3);
    const Data before = computers.a.cipher(Data{1}, iv);
    (void)computers.a.decipher(before, iv, acceptAll);
    const auto oldKey = *computers.a.ownKey;
    // The key text is assigned directly, with no call that announces the change, so cipher has to
    // notice the new text by itself.
    computers.a.ownKey = makeHostSwapKeyText();
    const Data after = computers.a.cipher(Data{2}, iv);
    EXPECT_EQ(Data(after.begin() + 1, after.begin() + 9), hostSwapKeyID(*hostSwapKeyBytes(*computers.a.ownKey)));
    EXPECT_EQ(computers.a.decipher(after, iv, acceptAll).plaintext, Data{2});
    // b still holds only the former key of a, so the key ID in the message matches nothing it
    // knows until the new key is added under the same peer ID.
    EXPECT_THROW((void)computers.b.decipher(after, iv, acceptAll), HostSwapDecipherError) << "sealed with the old key";
    computers.b.addPairedKey("MAC-A", *computers.a.ownKey);
    EXPECT_EQ(computers.b.decipher(after, iv, acceptAll).peerID, "MAC-A");
    // And back to the first key: sealed under it again.
    computers.a.ownKey = oldKey;
    // Returning to the first text must not seal with whatever was derived for the second one.
    const Data again = computers.a.cipher(Data{3}, iv);
    EXPECT_EQ(Data(again.begin() + 1, again.begin() + 9), hostSwapKeyID(*hostSwapKeyBytes(oldKey)));
}

TEST(HostSwapCipher, RefusesOtherFormsKeysBytesAndPlaintexts) {
    PairedComputers computers;
    InMemoryHostSwapKeys stranger;
    const Data iv(16, 9);
    const Data sealed = computers.a.cipher(Data{10, 20, 30}, iv);
    // Works on a copy and flips a single bit, so each case differs from the good message in just
    // one byte.
    const auto changedAt = [&](std::size_t index) {
        Data changed = sealed;
        changed[index] ^= 0x40;
        return changed;
    };
    // This message comes from the CBC cipher and has no form byte, key ID or tag in front of or
    // behind its data.
    const Data legacyCBC = *aes256EncryptWithKey(Data{10, 20, 30}, *computers.a.ownKey, iv);
    struct Case {
        const char* what;
        InMemoryHostSwapKeys* receiver;
        Data message;
        Data iv;
        bool valid;
    };
    // The good message is 40 bytes: form 0, key ID 1 to 8, nonce 9 to 20, ciphertext 21 to 23, tag
    // 24 to 39. The indexes 3, 12, 22 and 39 therefore hit one part each, and 30 bytes are fewer
    // than the 37 of an empty message. The IV is not part of the message, yet opening with another
    // one must fail too.
    const Case cases[] = {
        {"unknown key", &stranger, sealed, iv, true},
        {"form byte", &computers.b, changedAt(0), iv, true},
        {"key id", &computers.b, changedAt(3), iv, true},
        {"nonce", &computers.b, changedAt(12), iv, true},
        {"ciphertext", &computers.b, changedAt(22), iv, true},
        {"tag", &computers.b, changedAt(sealed.size() - 1), iv, true},
        {"other iv", &computers.b, sealed, Data(16, 8), true},
        {"truncated", &computers.b, Data(sealed.begin(), sealed.begin() + 30), iv, true},
        {"cbc form", &computers.b, legacyCBC, iv, true},
        {"checkValid refuses", &computers.b, sealed, iv, false},
    };
    for (const auto& c : cases) {
        try {
            (void)c.receiver->decipher(c.message, c.iv, [&](const Data&) { return c.valid; });
            ADD_FAILURE() << c.what << " opened";
        } catch (const HostSwapDecipherError& error) {
            // Each refusal carries the same code and text, so a caller can't tell from them which
            // check failed.
            EXPECT_EQ(error.code(), 1) << c.what;
            EXPECT_EQ(std::string(error.what()), "Failed to decipher payload");
            EXPECT_NE(error.domain().find("WexCore"), std::string::npos);
        }
    }
    EXPECT_FALSE(stranger.ownKey) << "deciphering made a key";
}

TEST(HostSwapCipher, NoKeyWhileTheFirstCloudSyncIsPending) {
    PairedComputers computers;
    InMemoryHostSwapKeys waiting;
    waiting.cloudSyncPending = true;
    waiting.addPairedKey("MAC-A", *computers.a.ownKey);
    // Sealing needs an own key. While the first sync is pending, cipher throws instead of making
    // one, and the optional stays empty.
    EXPECT_THROW((void)waiting.cipher(Data{1}, Data(16, 0)), HostSwapEncryptionError);
    EXPECT_FALSE(waiting.ownKey);
    // Opening needs only the paired key, so messages from a known peer can be read before the own
    // key exists.
    EXPECT_EQ(waiting.decipher(computers.a.cipher(Data{5}, Data(16, 0)), Data(16, 0), acceptAll).peerID, "MAC-A");
    // Comparing against the own key must answer false when there is none, not create one for the
    // comparison.
    EXPECT_FALSE(waiting.isAuthorizedMultiHostKey("anything"));
    EXPECT_FALSE(waiting.ownKey) << "reading made a key";
    EXPECT_EQ(std::string(HostSwapEncryptionError().what()),
              "Wexlo is still setting up its Host Swap key. Try again in a few seconds.");
}

TEST(HostSwapCipher, PairedKeysAreChecked) {
    InMemoryHostSwapKeys keys;
    keys.ensureSharedMultiHostKey();
    const std::string peerKey = makeHostSwapKeyText();
    WexTesting::LogLines log;
    keys.addPairedKey("MAC-B", peerKey);
    keys.addPairedKey("MAC-B", peerKey);
    // The second call brings the same peer and key, so it stores nothing: one entry and one write
    // after two calls.
    EXPECT_EQ(keys.pairedWrites, 1);
    ASSERT_EQ(keys.paired.size(), 1u);
    EXPECT_EQ(keys.paired[0].keyID, hostSwapKeyID(*hostSwapKeyBytes(peerKey)));
    EXPECT_TRUE(log.contains("addPairedSharedMultiHostKey(_:)"));
    // The log may name the operation but must not contain the key text on any line.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(peerKey), std::string::npos) << line;

    // A key text is 43 Base64url characters for 32 bytes: 43 times 6 is 258 bits, which covers
    // 256. With 42 characters there are only 252 bits, and 44 are one too many. The row of plus
    // signs has the right length, so only its alphabet can get it refused.
    const std::string refused[] = {
        *keys.ownKey,                               // our own
        "2F1A7C3E-9B44-4D2A-8E61-0C5B7A9D3F12",     // an older release's UUID key
        peerKey.substr(0, 42),                      // 31 bytes and change
        peerKey + "A",                              // too long
        std::string(43, '+'),                       // not Base64url
        "",
    };
    for (const auto& key : refused) EXPECT_THROW(keys.addPairedKey("MAC-C", key), HostSwapPairingRefused) << key;
    EXPECT_EQ(keys.paired.size(), 1u);

    // A well-formed key that was never paired is as unauthorized as an empty text.
    const std::pair<std::string, bool> authorized[] = {{*keys.ownKey, true}, {peerKey, true}, {makeHostSwapKeyText(), false}, {"", false}};
    for (const auto& [key, expected] : authorized) EXPECT_EQ(keys.isAuthorizedMultiHostKey(key), expected) << key;

    // Unpairing clears the peers but keeps the own key.
    keys.unpairAllHostSwapPeers();
    EXPECT_TRUE(keys.paired.empty());
    EXPECT_TRUE(keys.ownKey);
}
