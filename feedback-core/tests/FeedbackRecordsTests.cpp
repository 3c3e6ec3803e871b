// The feedback draft and the report, attachment and dump records: their
// keyed forms, what decoding refuses, equality.

#include "feedback-core/Feedback.hpp"
#include "feedback-core/PreferencesDump.hpp"
#include "feedback-core/RemoteFeedback.hpp"
#include "feedback-core/ReportAttachment.hpp"

#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TellkitCore;
namespace Coding = WexFoundation::Coding;
using WexBase::Value;

namespace {

// Returns the keys in the order they are written, so the comparisons below check the order as well
// as the set. The text must hold a JSON object.
std::vector<std::string> keysOf(const std::string& json) {
    return WexBase::ValueJSON::read(json).dictionaryValue()->keys();
}

// It has no requiresFrequency key, and "required" in quotes occurs once, as the systemProfile.
// Tests below cut off the closing brace or replace that one value, so both properties and the
// brace at the very end must stay.
const std::string kReason =
    R"({"id":3,"title":"Crash","systemProfile":"required","appLogs":"optional","crashLogs":"notRequired"})";

} // namespace

TEST(FeedbackRecord, NewDraftsStartFromThePlaceholdersAndDiffer) {
    const Feedback first;
    const Feedback second;
    // Each new draft gets a local id of its own, and equality includes it; two untouched drafts
    // therefore differ.
    EXPECT_NE(first, second);
    EXPECT_NE(first.localId(), second.localId());
    EXPECT_EQ(first.id(), first.localId());
    EXPECT_EQ(first.reason, Feedback::Reason::empty());
    EXPECT_EQ(first.reproductionFrequency, Feedback::ReproductionFrequency::empty());
    // The placeholder says false outright, which is not the same as leaving the value out; the
    // lookalike below depends on this.
    EXPECT_EQ(Feedback::Reason::empty().requiresFrequency, std::optional<bool>(false));
    // 0x900000 is 9437184 bytes, or 9 times 1024 times 1024.
    EXPECT_EQ(Feedback::maxAttachmentSize, 0x900000);

    // Absent optionals are left out, in declaration order.
    EXPECT_EQ(keysOf(Coding::toJSON(first)),
              (std::vector<std::string>{"localId", "creationDate", "reason", "reproductionFrequency", "messages"}));

    // A reason like the placeholder but without requiresFrequency is another reason.
    auto lookalike = Feedback::Reason::empty();
    lookalike.requiresFrequency.reset();
    EXPECT_NE(lookalike, Feedback::Reason::empty());
    // Unequal values may share a hash in general. Here different hashes show that
    // requiresFrequency goes into the hash, also when it is absent.
    EXPECT_NE(std::hash<Feedback::Reason>{}(lookalike), std::hash<Feedback::Reason>{}(Feedback::Reason::empty()));
}

TEST(FeedbackRecord, EveryFieldSurvivesARoundTrip) {
    // Every optional part is filled in, so a field lost in encoding or decoding would make the
    // result differ from the draft.
    Feedback draft;
    draft.remoteId = "r-9";
    draft.reason = Coding::fromJSON<Feedback::Reason>(kReason);
    draft.reproductionFrequency = {.id = 2, .title = "Always"};
    draft.subject = "Sound drops";
    // The first message names a sender and an attachment, while the second leaves both at their
    // defaults. Stored and default values are thus both carried through.
    draft.messages = {{.date = WexBase::Date{1000}, .sender = Feedback::Message::Sender::support, .body = "Hi",
                       .attachments = {URL{"file:///tmp/a.log"}}},
                      {.date = WexBase::Date{2000}, .body = "More"}};
    draft.contactInformation = Feedback::ContactInformation{.name = "Ann", .email = "ann@example.org"};

    const std::string json = Coding::toJSON(draft);
    // All eight keys appear, with the optional ones at their declared places and not gathered at
    // the end.
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"localId", "remoteId", "creationDate", "reason",
                                                      "reproductionFrequency", "subject", "messages",
                                                      "contactInformation"}));
    const auto back = Coding::fromJSON<Feedback>(json);
    EXPECT_EQ(back, draft);
    // Equal drafts must hash equally, or a decoded draft would not be found in a hashed container
    // that holds the original.
    EXPECT_EQ(std::hash<Feedback>{}(back), std::hash<Feedback>{}(draft));
    EXPECT_EQ(back.reason.appLogs, Feedback::Requirement::optional);
    EXPECT_EQ(back.messages[0].sender, Feedback::Message::Sender::support);
}

TEST(FeedbackRecord, DecodingTakesNoDefaults) {
    const std::string message = R"({"date":0,"sender":0,"body":"x","attachments":[]})";
    // Both arguments are pasted in as they are, so each must bring its own leading comma. Empty
    // strings leave the parts out, which is how the "no messages" case is made.
    const auto feedbackWith = [](const std::string& messages, const std::string& extra) {
        return R"({"localId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","creationDate":0,"reason":)" + kReason +
               R"(,"reproductionFrequency":{"id":1,"title":"Once"})" + messages + extra + "}";
    };
    // Optional keys missing or null read as absent.
    const auto minimal = Coding::fromJSON<Feedback>(feedbackWith(R"(,"messages":[)" + message + "]", R"(,"subject":null)"));
    EXPECT_FALSE(minimal.remoteId);
    EXPECT_FALSE(minimal.subject);
    EXPECT_FALSE(minimal.contactInformation);
    EXPECT_EQ(minimal.localId().uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(Coding::fromJSON<Feedback::Reason>(kReason).requiresFrequency);
    // Drops the closing brace of the reason, then adds the key with a null value and a new brace.
    // Null reads the same as the missing key in the line above.
    EXPECT_FALSE(Coding::fromJSON<Feedback::Reason>(kReason.substr(0, kReason.size() - 1) + R"(,"requiresFrequency":null})")
                     .requiresFrequency);

    // Each entry breaks one rule in an otherwise complete record, so the refusal can be traced to
    // the rule in its name.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"no messages", feedbackWith("", "")},
        {"sender 2", feedbackWith(R"(,"messages":[{"date":0,"sender":2,"body":"x","attachments":[]}])", "")},
        {"contact without email", feedbackWith(R"(,"messages":[])", R"(,"contactInformation":{"name":"Ann"})")},
        {"attachment without scheme",
         feedbackWith(R"(,"messages":[{"date":0,"sender":0,"body":"x","attachments":["/tmp/a"]}])", "")},
    };
    for (const auto& [name, json] : refused) {
        EXPECT_THROW(Coding::fromJSON<Feedback>(json), Coding::DecodingError) << name;
    }
    // The first text differs from a known value by its capital letter alone: matching is exact,
    // and an unknown word is refused instead of falling back to some requirement.
    for (const auto& text : {"Required", "", "sometimes"}) {
        std::string reason = kReason;
        // 10 is the length of "required" with its two quotes. The quotes keep the search from
        // stopping inside another word, and the copy leaves the shared text as it was.
        reason.replace(reason.find("\"required\""), 10, std::string("\"") + text + "\"");
        EXPECT_THROW(Coding::fromJSON<Feedback::Reason>(reason), Coding::DecodingError) << text;
    }
}

TEST(ReportAttachment, ContentsCompareByCaseAndPayload) {
    const ReportAttachment file("log", ReportAttachment::Contents::file(URL{"file:///tmp/log.txt"}), "txt");
    // Leads to the same place as the first path but is spelled differently. URLs compare by their
    // text, without resolving "..", so the two attachments are unequal.
    const ReportAttachment otherPath("log", ReportAttachment::Contents::file(URL{"file:///tmp/../tmp/log.txt"}), "txt");
    const ReportAttachment payload("log", ReportAttachment::Contents::payload({'a'}), "txt");
    EXPECT_NE(file, payload);
    EXPECT_NE(file, otherPath);
    EXPECT_EQ(payload.contents.tag(), ReportAttachment::Contents::Tag::payload);
    // Built separately from the same parts, which shows that equality rests on the values and not
    // on the object.
    EXPECT_EQ(file, ReportAttachment("log", ReportAttachment::Contents::file(URL{"file:///tmp/log.txt"}), "txt"));
    EXPECT_EQ(std::hash<ReportAttachment>{}(file),
              std::hash<ReportAttachment>{}(
                  ReportAttachment("log", ReportAttachment::Contents::file(URL{"file:///tmp/log.txt"}), "txt")));
}

TEST(PreferencesDump, WritesFourKeysOfBase64AndReadsBack) {
    // The second of the three data parts is empty on purpose: it must still be written, as an
    // empty string under its own key.
    PreferencesDump dump(true, {1, 2, 3}, {}, {0xFF});
    const std::string json = Coding::toJSON(dump);
    EXPECT_EQ(keysOf(json), (std::vector<std::string>{"isUsingCloud", "syncedDefaults", "appGroupDefaults", "helperDefaults"}));
    const auto tree = WexBase::ValueJSON::read(json);
    // Base64 turns three bytes into four characters: 1, 2, 3 become "AQID", without padding.
    EXPECT_EQ(*tree["syncedDefaults"].stringValue(), "AQID");
    EXPECT_EQ(*tree["appGroupDefaults"].stringValue(), "");

    const auto back = Coding::fromJSON<PreferencesDump>(json);
    EXPECT_TRUE(back.isUsingCloud());
    EXPECT_EQ(back.syncedDefaults(), (WexBase::Data{1, 2, 3}));
    EXPECT_EQ(back.helperDefaults(), (WexBase::Data{0xFF}));
    // Battery alerts are optional. They are left out of the JSON when absent and come last once
    // they are set.
    EXPECT_FALSE(back.batteryAlerts);

    dump.batteryAlerts = WexBase::Data{7};
    EXPECT_EQ(keysOf(Coding::toJSON(dump)).back(), "batteryAlerts");
    // The two other data parts are missing here. Unlike the battery alerts they are required, even
    // if empty.
    EXPECT_THROW(Coding::fromJSON<PreferencesDump>(R"({"isUsingCloud":true,"syncedDefaults":""})"), Coding::DecodingError);
}

TEST(RemoteFeedback, OptionalPartsMayBeMissingButSubjectAndMessageMayNot) {
    // Left open on purpose: each use adds the remaining keys, starting with a comma, and the
    // closing brace.
    const std::string head = R"({"id":"42","localId":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","reason":)" + kReason;
    const auto minimal = Coding::fromJSON<RemoteFeedback>(head + R"(,"subject":"S","message":"M"})");
    EXPECT_EQ(minimal.id(), "42");
    EXPECT_FALSE(minimal.frequency());
    EXPECT_FALSE(minimal.attachments());
    EXPECT_FALSE(minimal.releaseTrain);
    // Absent optional parts are not written at all, not even as null.
    EXPECT_EQ(keysOf(Coding::toJSON(minimal)), (std::vector<std::string>{"id", "localId", "reason", "subject", "message"}));

    const auto full = Coding::fromJSON<RemoteFeedback>(
        head + R"(,"frequency":{"id":1,"title":"Once"},"subject":"S","name":"N","email":"E","message":"M",)"
               R"("attachments":[{"id":"a1","name":"log.zip"}],"releaseTrain":"beta"})");
    // Decodes, encodes and decodes again; a part dropped on the way out would make the second
    // record differ from the first.
    EXPECT_EQ(Coding::fromJSON<RemoteFeedback>(Coding::toJSON(full)), full);
    EXPECT_EQ(full.attachments()->at(0).name, "log.zip");

    EXPECT_THROW(Coding::fromJSON<RemoteFeedback>(head + R"(,"message":"M"})"), Coding::DecodingError);
    EXPECT_THROW(Coding::fromJSON<RemoteFeedback>(head + R"(,"subject":"S"})"), Coding::DecodingError);
    // The frequency may be missing as a whole, but one that is present has to be complete. Here it
    // lacks its title, and the record is refused instead of being read without a frequency.
    EXPECT_THROW(Coding::fromJSON<RemoteFeedback>(head + R"(,"frequency":{"id":1},"subject":"S","message":"M"})"),
                 Coding::DecodingError);
}
