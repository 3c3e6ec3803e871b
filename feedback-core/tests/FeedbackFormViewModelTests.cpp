// The feedback form model: loading and its gates, validity, a submission
// through every stage, failed uploads, retry, and the change notification.

#include "FormFixture.hpp"

#include "feedback-core/TellkitCore.hpp"

#include "testing/LogLines.hpp"

using namespace FormTesting;
using FormCase = Model::State::Case;

// Each row loads a fresh model and names the state it must end in. Together the rows put the
// minimum at version 2.3.4 with build 500: at 2.3.4, build 500 loads and 499 does not, while build
// 900 does not make up for version 2.3.3. The blocked system build matches by exact case, so
// "24A335b" is refused and "24A335B" loads.
TEST_F(FormFixture, LoadingAppliesTheGatesInOrder) {
    const struct {
        const char* name;
        LodoFoundation::SoftwareVersion version;
        std::int64_t build;
        std::optional<std::string> osBuild;
        bool configFails;
        std::optional<Model::State> expected;  // none: loaded
    } cases[] = {
        {"config fails", {2, 3, 4}, 500, "X", true, Model::State::failed(Model::Failure::generic("offline"))},
        {"2.3.3 is too old", {2, 3, 3}, 900, "X", false, Model::State::failed(Model::Failure::outdatedApp())},
        {"2.3.4 at minimum build", {2, 3, 4}, 500, "X", false, std::nullopt},
        {"2.3.4 below minimum build", {2, 3, 4}, 499, "X", false, Model::State::failed(Model::Failure::outdatedApp())},
        {"3.0.0", {3, 0, 0}, 500, "X", false, std::nullopt},
        {"blocked build", {2, 3, 4}, 500, "24A335b", false,
         Model::State::failed(Model::Failure::osBlocked("This system build is not supported."))},
        {"build differing in case", {2, 3, 4}, 500, "24A335B", false, std::nullopt},
        {"no build code reads ERROR", {2, 3, 4}, 500, std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is shared by all rows, so the failure has to be cleared again for each later
        // row. Otherwise the "offline" of the first row would fail the rest as well.
        client->configFailure = c.configFails ? std::optional<std::string>("offline") : std::nullopt;
        osBuild = c.osBuild;
        auto given = options();
        given.appVersion = c.version;
        given.appBuildNumber = c.build;
        const auto model = makeModel(given);
        onMain([&] { model->loadForm(); });
        drain();
        // A successful load ends in idle, which is why a row without an expected state falls back
        // to it.
        EXPECT_EQ(model->state().value(), c.expected.value_or(Model::State::idle()));
        // A refused form publishes neither reasons nor known issues, even when the configuration
        // itself arrived, as with an outdated app.
        EXPECT_EQ(model->reasons().value().size(), c.expected ? 0u : 2u);
        EXPECT_EQ(model->knownIssues().value().size(), c.expected ? 0u : 1u);
        // Fetched once: a loaded form or a failed one does not fetch again.
        const int fetches = client->configFetches;
        onMain([&] { model->loadForm(); });
        drain();
        EXPECT_EQ(client->configFetches, fetches);
    }
}

TEST_F(FormFixture, PreselectedReasonIsUsedOnceAndTextFieldsFollowIntoTheDraft) {
    const auto model = makeModel();
    onMain([&] {
        model->setPreSelectedReasonID(2);
        model->loadForm();
    });
    drain();
    // The id is cleared once the load has used it, so it cannot override a reason chosen later.
    EXPECT_EQ(model->preSelectedReasonID(), std::nullopt);
    EXPECT_EQ(model->feedback().value().reason.id, 2);
    onMain([&] {
        model->setName("Ann");
        model->setSubject("");
        model->setMessage("first");
    });
    const auto draft = model->feedback().value();
    // The message text is written into the first message of the draft; setting it does not append
    // another.
    ASSERT_EQ(draft.messages.size(), 1u);
    EXPECT_EQ(draft.messages[0].body, "first");
    // An empty subject is kept as a present, empty string. An absent optional would not compare
    // equal to "".
    EXPECT_EQ(draft.subject, "");
    // The name alone creates the contact information, with the e-mail left empty.
    EXPECT_EQ(draft.contactInformation, (Feedback::ContactInformation{"Ann", ""}));

    // An id that no reason has keeps the placeholder.
    const auto other = makeModel();
    onMain([&] {
        other->setPreSelectedReasonID(99);
        other->loadForm();
    });
    drain();
    // An id without a match is used up too, just like one that was found.
    EXPECT_EQ(other->preSelectedReasonID(), std::nullopt);
    EXPECT_EQ(other->feedback().value().reason, Feedback::Reason::empty());
}

TEST_F(FormFixture, ValidityCountsUserPerceivedCharacters) {
    const auto model = loadedModel(2);
    // Three emoji joined by two zero-width joiners: 18 bytes and 5 code points that are shown as
    // one character.
    const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    const auto repeated = [&](int count) {
        std::string text;
        // Even positions take the family and odd ones an "e" with a combining accent, 3 bytes. At
        // a count of 100 the text has 1050 bytes and 350 code points, so a check that counted
        // either of those would refuse the row that must pass.
        for (int i = 0; i < count; ++i) text += i % 2 ? std::string("e\xCC\x81") : family;
        return text;
    };
    const struct {
        int length;
        // The accepted lengths run from 11 to 100, both included; the rows sit on each side of
        // both ends.
        bool valid;
    } cases[] = {{10, false}, {11, true}, {100, true}, {101, false}};
    for (const auto& c : cases) {
        onMain([&] { model->setMessage(repeated(c.length)); });
        EXPECT_EQ(model->isValid(), c.valid) << c.length;
    }

    // A length of 20 is well inside the range, so the results below depend on the subject and the
    // frequency alone.
    onMain([&] { model->setMessage(repeated(20)); });
    EXPECT_TRUE(model->canSubmit());
    onMain([&] { model->setSubject(""); });
    EXPECT_FALSE(model->isValid());
    onMain([&] {
        model->setSubject("Back");
        // The draft is read as a copy, changed and written back whole. Changing the copy alone
        // would not reach the model.
        auto draft = model->feedback().value();
        draft.reproductionFrequency = Feedback::ReproductionFrequency::empty();
        model->setFeedback(draft);
    });
    EXPECT_FALSE(model->isValid()) << "the crash reason requires a frequency";
    onMain([&] {
        auto draft = model->feedback().value();
        // The frequency is still the placeholder here. Changing the reason alone makes the form
        // valid again.
        draft.reason = client->config.reasons[0];
        model->setFeedback(draft);
    });
    EXPECT_TRUE(model->isValid()) << "the bug reason does not";
}

TEST_F(FormFixture, SubmissionRunsDiagnosisUploadsAndPostsTheReport) {
    WexTesting::LogLines logs;
    const auto model = loadedModel(2);
    const auto file = writeFile("notes.txt", 100);
    std::vector<FormCase> states;
    std::vector<std::string> descriptions;
    // Both sinks receive the current value on subscribing, which is why the lists below begin with
    // idle and an empty text. They are attached after loading, so the loading of the form does not
    // show up in them.
    auto stateToken = model->state().sink([&](const Model::State& state) { states.push_back(state.kind()); });
    auto textToken = model->stateDescription().sink([&](const std::string& text) { descriptions.push_back(text); });
    onMain([&] {
        model->setName("Ann Secret");
        model->setEmail("ann@example.org");
        model->addCustomAttachment(fileAttachment(file, "notes"));
        ASSERT_TRUE(model->canSubmit());
        model->submit();
    });
    drain();

    // Loading appears twice since uploading and posting the report share that kind. The
    // description tells them apart, and the two lists match entry by entry.
    EXPECT_EQ(states, (std::vector<FormCase>{FormCase::idle, FormCase::diagnosis, FormCase::loading, FormCase::loading, FormCase::submitted}));
    // The last sentence is there because an e-mail address was given; submissions without one end
    // after the ID.
    EXPECT_EQ(descriptions, (std::vector<std::string>{"", "Collecting Diagnostics", "Uploading Attachments",
                                                      "Submitting Report",
                                                      "Thank you for sending your feedback!\nIt was assigned the ID R-1.\n"
                                                      "You'll be contacted over e-mail for updates if necessary."}));
    ASSERT_EQ(client->uploads.size(), 2u);
    // The attachment of the diagnosis step goes first, followed by the custom one.
    EXPECT_EQ(client->uploads[0].id, "Quick Step");
    EXPECT_EQ(client->uploads[0].fileExtension, "log");
    EXPECT_EQ(client->uploads[1].id, "notes");
    EXPECT_EQ(client->uploads[1].data, WexBase::Data(100, 'a'));
    ASSERT_EQ(client->reports.size(), 1u);
    const auto& report = client->reports[0];
    EXPECT_EQ(report.attachments.size(), 2u);
    EXPECT_EQ(report.attachments[1].name, "notes");
    const std::string body = report.feedback.messages.at(0).body;
    EXPECT_EQ(body, "The window closes by itself.\n\n" + model->basicEnvironmentInformation());
    // The environment information is added to the report's copy of the message. The draft keeps
    // the text as typed, so another submission from it would not carry that information twice.
    EXPECT_EQ(model->feedback().value().messages.at(0).body, "The window closes by itself.");
    EXPECT_TRUE(model->unsentAttachments().value().empty());
    // Neither the name nor the address may reach a log line. The draft's local id is what ties the
    // log to a submission.
    for (const auto& line : logs.lines()) {
        EXPECT_EQ(line.find("ann@example.org"), std::string::npos) << line;
        EXPECT_EQ(line.find("Ann Secret"), std::string::npos) << line;
    }
    EXPECT_TRUE(logs.contains(model->feedback().value().localId().uuidString()));
}

TEST_F(FormFixture, FailedUploadsAreSkippedButListed) {
    const auto model = loadedModel(1);
    client->failingUploads = {"broken"};
    onMain([&] {
        model->addCustomAttachment(fileAttachment(writeFile("a.txt", 10), "kept"));
        model->addCustomAttachment(fileAttachment(writeFile("b.txt", 10), "broken"));
        model->addCustomAttachment(fileAttachment(writeFile("c.txt", 10), "vanished"));
    });
    // Removed after it was added, because adding looks at the file's size and would already fail.
    // The loss thus shows up when the upload reads the file.
    std::filesystem::remove(folder.path() / "c.txt");
    onMain([&] { model->submit(); });
    drain();

    ASSERT_EQ(client->reports.size(), 1u);
    ASSERT_EQ(client->reports[0].attachments.size(), 1u);
    EXPECT_EQ(client->reports[0].attachments[0].name, "kept");
    // Failed uploads count as well: one sent, one refused by the client and one whose file is gone
    // make 3. The count tells how many items are done, not how many arrived.
    EXPECT_EQ(model->uploadedItemCount(), 3);
    auto unsent = model->unsentAttachments().value();
    std::sort(unsent.begin(), unsent.end());
    EXPECT_EQ(unsent, (std::vector<std::string>{"broken", "vanished"}));
    EXPECT_EQ(model->state().value().kind(), FormCase::submitted);
    // The user is still thanked as usual; the missing files are reported through the unsent list
    // and not in this text.
    EXPECT_EQ(model->stateDescription().value(), "Thank you for sending your feedback!\nIt was assigned the ID R-1.");
}

TEST_F(FormFixture, RetryBindsTheNewRunnerAndSendsOnlyItsOwnUploads) {
    const auto model = loadedModel(2);
    // One report fails and the next succeeds. The upload comes before the report, so the first
    // attempt leaves an uploaded attachment behind.
    client->reportFailures = 1;
    onMain([&] { model->submit(); });
    drain();
    EXPECT_EQ(model->state().value(), Model::State::failed(Model::Failure::generic("service down")));
    // A failure clears the progress text, so "Submitting Report" does not remain beside the error.
    EXPECT_EQ(model->stateDescription().value(), "");
    const auto firstRunner = model->runner();

    onMain([&] { model->retry(); });
    drain();
    EXPECT_NE(model->runner(), firstRunner);
    EXPECT_EQ(model->state().value().kind(), FormCase::submitted);
    // The client records the failed report too, so index 1 is the retry.
    ASSERT_EQ(client->reports.size(), 2u);
    EXPECT_EQ(client->reports[1].attachments.size(), 1u) << "no references of the first attempt";
    // The id comes from the second upload. Sending the reference from the first attempt again
    // would show a different one.
    EXPECT_EQ(client->reports[1].attachments[0].id, "att-2");
    // The item list is the new runner's.
    ASSERT_EQ(model->diagnosticItems().value().size(), 1u);
    EXPECT_EQ(model->diagnosticItems().value()[0].state(), model->runner()->items().value()[0].state());
}

TEST_F(FormFixture, OnlyChangingDraftWritesAreAnnounced) {
    const auto model = makeModel();
    int posts = 0;
    std::optional<Feedback> posted;
    auto token = center.addObserver(TellkitCore::feedbackFormDidUpdate(), nullptr, std::nullopt,
                                    [&](const platform::dispatch::Notification& notification) {
                                        ++posts;
                                        posted = std::any_cast<Feedback>(notification.object);
                                    });
    // Writing back an equal draft is no change and must not post.
    onMain([&] { model->setFeedback(model->feedback().value()); });
    drain();
    EXPECT_EQ(posts, 0);

    // Both writes happen in one block on the main queue, before the posts get to run. Two posts
    // follow, and both see the subject "two".
    onMain([&] {
        auto draft = model->feedback().value();
        draft.subject = "one";
        model->setFeedback(draft);
        draft.subject = "two";
        model->setFeedback(draft);
    });
    drain();
    EXPECT_EQ(posts, 2);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->subject, "two") << "each post carries the draft as it is when it runs";
}
