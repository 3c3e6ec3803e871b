// The paired keys as opening a message finds them: by keyID, the first of a
// keyID in pairing order answering for it, whatever order the keyIDs sort in.

#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/HostSwap/HostSwapPairedKeys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace WexCore;
using WexBase::Data;

namespace {

HostSwapPairedKey pairedKey(const std::string& peerID, const std::string& key) {
    return {peerID, hostSwapKeyID(*hostSwapKeyBytes(key)), WexBase::Date{1}, key};
}

HostSwapPairedKeys keysFrom(const std::vector<HostSwapPairedKey>& records, std::vector<std::string> extraTexts = {}) {
    auto texts = std::make_shared<std::vector<std::string>>();
    for (const auto& record : records) texts->push_back(record.storedText());
    texts->insert(texts->end(), extraTexts.begin(), extraTexts.end());
    return HostSwapPairedKeys(std::move(texts));
}

} // namespace

// Every one of many keys is found by its keyID with its own peer and bytes,
// whichever order pairing and sorting put them in; an unknown keyID or one
// of another size finds none.
TEST(HostSwapPairedKeys, FindsEveryKeyByItsKeyID) {
    std::vector<HostSwapPairedKey> records;
    for (int index = 0; index < 64; ++index) records.push_back(pairedKey("MAC-" + std::to_string(index), makeHostSwapKeyText()));
    const auto keys = keysFrom(records, {"an older release's bare key text"});
    EXPECT_EQ(keys.all(), records);
    for (const auto& record : records) {
        const auto found = keys.openingKey(record.keyID);
        ASSERT_TRUE(found) << record.peerID;
        EXPECT_EQ(found->peerID, record.peerID);
        EXPECT_TRUE(found->key == platform::crypto::SymmetricKey(*hostSwapKeyBytes(record.key))) << record.peerID;
    }
    const Data unknown = hostSwapKeyID(*hostSwapKeyBytes(makeHostSwapKeyText()));
    EXPECT_FALSE(keys.openingKey(unknown));
    EXPECT_FALSE(keys.openingKey(Data(unknown.begin(), unknown.begin() + 7)));
    Data longer = records[0].keyID;
    longer.push_back(0);
    EXPECT_FALSE(keys.openingKey(longer));
    EXPECT_FALSE(keys.openingKey(Data{}));
}

// The first key of a keyID in pairing order answers for it, even when it is
// no usable key: a later entry never takes over a keyID.
TEST(HostSwapPairedKeys, TheFirstKeyOfAKeyIDAnswersForIt) {
    const std::string key = makeHostSwapKeyText();
    const std::string other = makeHostSwapKeyText();
    auto unusable = pairedKey("MAC-BROKEN", other);
    unusable.key = "not a key";
    auto stray = pairedKey("MAC-STRAY", other);
    stray.keyID = Data(7, 1); // of another size: names no message's key
    const auto keys = keysFrom({pairedKey("MAC-FIRST", key), pairedKey("MAC-SECOND", key), unusable, pairedKey("MAC-LATER", other), stray});
    ASSERT_EQ(keys.all().size(), 5u);
    const auto first = keys.openingKey(hostSwapKeyID(*hostSwapKeyBytes(key)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->peerID, "MAC-FIRST");
    EXPECT_FALSE(keys.openingKey(hostSwapKeyID(*hostSwapKeyBytes(other)))) << "a later key took over an unusable one's keyID";
    EXPECT_FALSE(keys.openingKey(Data(7, 1)));
}
