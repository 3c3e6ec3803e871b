// The records exchanged with the feedback service: the configuration and
// the update-check answer as decoded, the report request as written.

#include "feedback-core/BetaSlackInfo.hpp"
#include "feedback-core/Config.hpp"
#include "feedback-core/FeedbackReportRequest.hpp"
#include "feedback-core/UpdateCheckResponse.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

using namespace TellkitCore;
namespace Coding = WexFoundation::Coding;
using WexBase::Value;

namespace {

// Holds the ten keys that Config requires and one it does not know. The tests below change one key
// at a time in a copy of this tree, so a failed decode can be put down to that key.
Value configTree() {
    return WexBase::ValueJSON::read(R"({
        "minVersion": "2.3", "minBuildNumber": 100, "minBuildNumberBeta": 90,
        "minMessageLength": 10, "maxMessageLength": 5000, "maxAttachmentSize": 10485760,
        "reasons": [{"id": 1, "title": "Bug", "systemProfile": "required", "appLogs": "required",
                     "crashLogs": "optional", "requiresFrequency": true}],
        "frequencies": [{"id": 1, "title": "Always"}],
        "blockedOSBuilds": [{"id": "24A335", "name": "15.0", "message": "Please update."}],
        "knownIssues": [{"id": "k1", "message": "Known."}],
        "unknownKey": "ignored"})");
}

// Keys come back in the order they were written, which the expected lists below rely on. The text
// must be a JSON object, since the dictionary is dereferenced unchecked.
std::vector<std::string> writtenKeys(const std::string& json) { return WexBase::ValueJSON::read(json).dictionaryValue()->keys(); }

} // namespace

TEST(ServiceConfig, DecodesEveryKeyAndIgnoresUnknownOnes) {
    const auto config = Coding::fromValue<Config>(configTree());
    // A version with two parts is filled up with zero: "2.3" reads as 2.3.0.
    EXPECT_EQ(config.minVersion, (LodoFoundation::SoftwareVersion{2, 3, 0}));
    EXPECT_EQ(config.minBuildNumberBeta, 90);
    EXPECT_EQ(config.maxAttachmentSize, 10485760);
    ASSERT_EQ(config.reasons.size(), 1u);
    EXPECT_EQ(config.reasons[0].requiresFrequency, std::optional<bool>(true));
    EXPECT_EQ(config.blockedOSBuilds.at(0).id, "24A335");
    EXPECT_EQ(config.knownIssues.at(0).message, "Known.");
    // Compares records and not trees, because the unknown key is gone after decoding.
    EXPECT_EQ(Coding::fromJSON<Config>(Coding::toJSON(config)), config);
}

TEST(ServiceConfig, EveryKeyIsRequiredAndEveryValueChecked) {
    const auto base = configTree();
    for (const auto& key : base.dictionaryValue()->keys()) {
        // Removing this one would not make decoding fail. The other ten keys are each tried
        // missing and null, twenty decodes in all.
        if (key == "unknownKey") continue;
        for (const bool asNull : {false, true}) {
            Value tree = base;
            // A changed copy, so the base tree is whole again for the next key.
            Value::Dictionary dictionary = *tree.dictionaryValue();
            if (asNull) {
                dictionary.set(key, Value());
            } else {
                dictionary.remove(key);
            }
            EXPECT_THROW(Coding::fromValue<Config>(Value(dictionary)), Coding::DecodingError)
                << key << (asNull ? " null" : " missing");
        }
    }
    // Each pair replaces one key with a value that must be refused: text for a number, an integer
    // one past the largest signed 64-bit value, a fraction, an empty and a non-numeric version,
    // "Required" with a capital letter, a frequency without a title, and text where a list
    // belongs.
    const std::vector<std::pair<std::string, Value>> wrong = {
        {"minBuildNumber", Value("100")},
        {"minBuildNumber", WexBase::ValueJSON::read("9223372036854775808")},  // 2^63
        {"maxMessageLength", Value(1.5)},
        {"minVersion", Value("")},
        {"minVersion", Value("x.1")},
        {"reasons", WexBase::ValueJSON::read(R"([{"id": 1, "title": "Bug", "systemProfile": "Required",
                                                  "appLogs": "required", "crashLogs": "optional"}])")},
        {"frequencies", WexBase::ValueJSON::read(R"([{"id": 1}])")},
        {"knownIssues", Value("none")},
    };
    for (const auto& [key, value] : wrong) {
        Value::Dictionary dictionary = *base.dictionaryValue();
        dictionary.set(key, value);
        // Takes an exception of any type, while a missing or null key above must give a
        // DecodingError.
        EXPECT_ANY_THROW(Coding::fromValue<Config>(Value(dictionary))) << key << " " << WexBase::ValueJSON::write(value);
    }
}

TEST(UpdateCheckResponse, MessageIsOptionalTheRestRequired) {
    const auto withNull = Coding::fromJSON<UpdateCheckResponse>(
        R"({"beta":true,"latestBuild":1234,"updateAvailable":true,"message":null})");
    // The message is left out of the expected record, so a null in the JSON must decode the same
    // as no message. The next check covers the key being absent.
    EXPECT_EQ(withNull, (UpdateCheckResponse{.beta = true, .latestBuild = 1234, .updateAvailable = true}));
    EXPECT_FALSE(Coding::fromJSON<UpdateCheckResponse>(R"({"beta":false,"latestBuild":1,"updateAvailable":false})").message);
    EXPECT_THROW(Coding::fromJSON<UpdateCheckResponse>(R"({"latestBuild":1,"updateAvailable":false})"), Coding::DecodingError);
    // An unset message is left out of the written JSON, not written as null.
    EXPECT_EQ(writtenKeys(Coding::toJSON(UpdateCheckResponse::noUpdate())),
              (std::vector<std::string>{"beta", "latestBuild", "updateAvailable"}));
    EXPECT_EQ(UpdateCheckResponse::noUpdate(), (UpdateCheckResponse{false, 0, false, std::nullopt}));
}

TEST(BetaSlackInfo, IdentityIsTheURLAndEqualityEveryField) {
    const BetaSlackInfo a(true, URL{"https://chat.example.org/join"}, "Join", "Talk to us");
    BetaSlackInfo b = a;
    b.title = "Other";
    // Only the title differs, so both still have the same identity while comparing unequal.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_EQ(Coding::fromJSON<BetaSlackInfo>(Coding::toJSON(a)), a);
    // An address that cannot be parsed is reported as a decoding error, like a missing key.
    EXPECT_THROW(Coding::fromJSON<BetaSlackInfo>(R"({"enabled":true,"url":"not a url","title":"t","message":"m"})"),
                 Coding::DecodingError);
}

TEST(FeedbackReportRequest, CarriesTheDraftsIdentifiersAndTextsOnly) {
    Feedback draft;
    draft.reason = {.id = 7, .title = "Bug"};
    draft.reproductionFrequency = {.id = 2, .title = "Often"};
    for (const char* body : {"one", "two", "three"}) {
        // Sender, date and attachments are filled in so the check on the written messages shows
        // that only the body goes out.
        draft.messages.push_back({.date = WexBase::Date{5}, .sender = Feedback::Message::Sender::support, .body = body,
                                  .attachments = {URL{"file:///tmp/x"}}});
    }
    const auto request = FeedbackReportRequest::make(draft, {});
    // The draft's subject was never set, and that is when the placeholder is used. A subject set
    // to an empty string, further down, is kept.
    EXPECT_EQ(request.subject, "(No Subject)");
    const std::string json = Coding::toJSON(request);
    // The reason and the frequency are written as their identifiers, without titles. Without
    // contact information there are no name or email keys, while attachments is written even when
    // empty.
    EXPECT_EQ(writtenKeys(json), (std::vector<std::string>{"localId", "reasonId", "frequencyId", "subject", "messages",
                                                      "attachments"}));
    const auto tree = WexBase::ValueJSON::read(json);
    EXPECT_EQ(*tree["localId"].stringValue(), draft.localId().uuidString());
    EXPECT_EQ(WexBase::ValueJSON::write(tree["messages"]), R"([{"body":"one"},{"body":"two"},{"body":"three"}])");
    EXPECT_EQ(WexBase::ValueJSON::write(tree["attachments"]), "[]");

    draft.subject = "";
    draft.contactInformation = Feedback::ContactInformation{.name = "Ann", .email = "ann@example.org"};
    const auto withContact = FeedbackReportRequest::make(draft, {{.id = "a1", .name = "log.zip"}});
    EXPECT_EQ(withContact.subject, "");  // an empty subject is sent as it is
    // Contact information adds name and email between the messages and the attachments; the rest
    // keeps its order.
    EXPECT_EQ(writtenKeys(Coding::toJSON(withContact)),
              (std::vector<std::string>{"localId", "reasonId", "frequencyId", "subject", "messages", "name", "email",
                                        "attachments"}));
    EXPECT_EQ(WexBase::ValueJSON::write(WexBase::ValueJSON::read(Coding::toJSON(withContact))["attachments"]),
              R"([{"id":"a1","name":"log.zip"}])");
}
