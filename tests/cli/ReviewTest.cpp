// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliTestSupport.h"

namespace norik::test {
namespace {

using nlohmann::json;

class ReviewTest : public CliTest {
protected:
    ReviewTest() {
        m_environment["ANTHROPIC_API_KEY"] = "sk-ant-from-environment";
        m_server.respond("POST", "/v1/messages", 200, anthropicBody(tutorReply()));
    }
};

TEST_F(ReviewTest, AReviewIsPrintedRecordedAndItsMistakesAskedForInTheNextOne) {
    const Outcome reviewed = norik({"review", "I", "has", "a", "apple"});
    ASSERT_EQ(reviewed.exitCode, 0) << reviewed.err;
    for (const char* expected : {"4/10", "I have an apple.", "I've got an apple.", "GRAMMAR", "WORD-CHOICE"}) {
        EXPECT_TRUE(contains(reviewed.out, expected)) << expected << " missing from:\n" << reviewed.out;
    }
    EXPECT_FALSE(contains(reviewed.out, "\033[")) << "colour without a terminal";
    const auto sent = requestsTo("/v1/messages").at(0);
    EXPECT_EQ(sent.header("x-api-key"), "sk-ant-from-environment");
    EXPECT_TRUE(carries(sent, "\"\"\"\nI has a apple\n\"\"\""));
    EXPECT_EQ(history().at(0).at("source"), "I has a apple");

    ASSERT_EQ(norik({"review", "Another text"}).exitCode, 0);
    EXPECT_TRUE(carries(requestsTo("/v1/messages").back(), "grammar, word-choice"));
    EXPECT_EQ(history().size(), 2U);
}

TEST_F(ReviewTest, ThisRunsProviderModelAndLanguageWithJsonAndNoHistory) {
    m_environment["OPENAI_API_KEY"] = "sk-openai-from-environment";
    m_server.respond("POST", "/v1/chat/completions", 200,
                     replyBody("openai-chat-200.json", "/choices/0/message/content", tutorReply()));
    const Outcome asJson = norik({"review", "--provider", "openAI", "--model", "gpt-override", "--json", "--no-history",
                                  "--language", "German", "I has a apple"});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out), tutorReply());
    const auto sent = requestsTo("/v1/chat/completions").at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-openai-from-environment");
    EXPECT_EQ(json::parse(sent.body).at("model"), "gpt-override");
    EXPECT_TRUE(carries(sent, "German"));
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, AFailedReviewPrintsOnlyTheUserMessageAndRecordsNothing) {
    m_environment.erase("ANTHROPIC_API_KEY");
    const Outcome missingKey = norik({"review", "I has a apple"});
    EXPECT_EQ(missingKey.exitCode, 1);
    EXPECT_TRUE(requestsTo("/v1/messages").empty());

    m_environment["ANTHROPIC_API_KEY"] = "sk-ant-revoked";
    m_server.respond("POST", "/v1/messages", 401, example("anthropic-error-401.json"));
    const Outcome rejected = norik({"review", "I has a apple"});
    EXPECT_EQ(rejected.exitCode, 1);
    EXPECT_EQ(rejected.out, "");
    EXPECT_TRUE(contains(rejected.err, "API key") && !contains(rejected.err, "authentication_error")) << rejected.err;
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, TextThatCannotBeReviewedIsAUsageError) {
    const auto file = m_root / "text.txt";
    tests::writeFile(file, "Some text");
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"review"}, "caf\xe9 au lait"},
        {{"review"}, " \n\t\n"},
        {{"review", "-f", (m_root / "missing.txt").string()}, ""},
        {{"review", "-f", file.string(), "and", "words"}, ""},
    };
    for (const auto& [arguments, input] : refused) {
        const Outcome outcome = norik(arguments, input);
        EXPECT_EQ(outcome.exitCode, 2) << arguments.back() << "\n" << outcome.err;
        EXPECT_NE(outcome.err, "") << arguments.back();
    }
    EXPECT_TRUE(requestsTo("/v1/messages").empty());
    EXPECT_EQ(norik({"review", "-f", file.string()}).exitCode, 0);
    EXPECT_TRUE(carries(requestsTo("/v1/messages").at(0), "\"\"\"\nSome text\n\"\"\""));
}

TEST_F(ReviewTest, TenMegabytesOfInputAreCutToTheReviewLimitWithANoteOnStandardError) {
    std::string huge;
    for (std::size_t word = 0; huge.size() < 10 * 1024 * 1024; ++word) {
        huge.append("w").append(std::to_string(word)).append(" ");
    }
    const Outcome piped = norik({"review", "--json"}, huge);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(json::parse(piped.out), tutorReply()) << "the note must not spoil the JSON";
    EXPECT_NE(piped.err, "");
    EXPECT_TRUE(carries(requestsTo("/v1/messages").at(0), "\"\"\"\n" + huge.substr(0, 4000) + "\n\"\"\""));
    EXPECT_EQ(history().at(0).at("source"), huge.substr(0, 4000));
}

TEST_F(ReviewTest, CtrlCCancelsAReviewTheServerNeverAnswersAndRecordsNothing) {
    m_server.neverAnswer("POST", "/v1/messages");
    ChildProcess child{launch({"review", "I has a apple"})};
    ASSERT_TRUE(m_server.waitForRequests(1, std::chrono::seconds{10}));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const Outcome outcome = child.finish();
    EXPECT_EQ(outcome.exitCode, 130);
    EXPECT_TRUE(outcome.out == "" || outcome.out == "\n") << outcome.out;
    EXPECT_FALSE(contains(outcome.err, "reach")) << outcome.err;
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, AnUnusableHistoryStoreLeavesReviewsWorkingAndIsReportedOnce) {
    // A file where the data folder should be: nothing can be created below it.
    tests::writeFile(m_root / "blocked", "not a folder");
    m_environment["XDG_DATA_HOME"] = (m_root / "blocked").string();
    const Outcome reviewed = norik({"review", "I has a apple"});
    EXPECT_EQ(reviewed.exitCode, 0) << reviewed.err;
    EXPECT_TRUE(contains(reviewed.out, "I have an apple."));
    EXPECT_EQ(tests::occurrences(reviewed.err, "history"), 1U) << reviewed.err;
    EXPECT_EQ(norik({"history"}).exitCode, 1);
}

} // namespace
} // namespace norik::test
