// SPDX-License-Identifier: GPL-3.0-or-later
#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliTestSupport.h"

#include "core/preferences/Preferences.h"

namespace norik::test {
namespace {

using nlohmann::json;

constexpr std::string_view kRejectedKey = "The API key was rejected. Check it in Settings.";
constexpr std::string_view kCutNote = "Only the first 4000 characters were reviewed.";

std::string defaultText(std::string_view key) {
    for (const core::SettingKey& setting : core::settingKeys()) {
        if (setting.name == key) {
            return std::string(setting.defaultText);
        }
    }
    ADD_FAILURE() << "no setting " << key;
    return {};
}

// Distinct words, so that any cut point is visible in what reaches the server.
std::string numberedWords(std::size_t bytes) {
    std::string text;
    for (std::size_t word = 0; text.size() < bytes; ++word) {
        text.append("w").append(std::to_string(word)).append(" ");
    }
    text.resize(bytes);
    return text;
}

using ReviewTest = CliTest;

TEST_F(ReviewTest, AnthropicReviewIsPrintedReadablyRecordedAndCounted) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant-from-environment";
    m_server.respond("POST", "/v1/messages", 200, anthropicBody(tutorReply()));

    const Outcome reviewed = norik({"review", "I", "has", "a", "apple"});
    ASSERT_EQ(reviewed.exitCode, 0) << reviewed.err;
    for (const char* expected : {"4/10", "Corrected\n  I have an apple.\n", "More natural\n  I've got an apple.\n",
                                 "What to learn", "GRAMMAR  \"I has\"\n    The verb agrees with its subject: I have.",
                                 "WORD-CHOICE  \"a apple\"\n    Before a vowel sound, use an."}) {
        EXPECT_TRUE(contains(reviewed.out, expected)) << expected << " missing from:\n" << reviewed.out;
    }
    EXPECT_FALSE(contains(reviewed.out, "\033[")) << "colour without a terminal";
    EXPECT_FALSE(contains(reviewed.out + reviewed.err, kCutNote));

    const auto sent = requestsTo("/v1/messages");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].header("x-api-key"), "sk-ant-from-environment");
    EXPECT_EQ(json::parse(sent[0].body).at("model"), defaultText("model.anthropic"));
    EXPECT_TRUE(contains(messageText(sent[0], "user"), "\"\"\"\nI has a apple\n\"\"\""));
    EXPECT_FALSE(contains(messageText(sent[0], "user"), "often makes")) << "no history yet, so no frequent mistakes";

    const json stored = history();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].at("source"), "I has a apple");
    EXPECT_EQ(stored[0].at("corrected"), "I have an apple.");
    EXPECT_EQ(stored[0].at("score"), 4);
    const Outcome stats = norik({"stats"});
    EXPECT_TRUE(hasLine(stats.out, "GRAMMAR      1")) << stats.out;
    EXPECT_TRUE(hasLine(stats.out, "WORD-CHOICE  1")) << stats.out;

    // The next review asks the model to look out for the mistakes counted so far.
    ASSERT_EQ(norik({"review", "Another text"}).exitCode, 0);
    EXPECT_TRUE(contains(messageText(requestsTo("/v1/messages").back(), "user"),
                         "flag them if present: grammar, word-choice."));
    EXPECT_EQ(history().size(), 2U);
}

TEST_F(ReviewTest, OpenAIReviewAsJsonWithThisRunsOverridesAndNoHistory) {
    m_environment["OPENAI_API_KEY"] = "sk-openai-from-environment";
    m_server.respond("POST", "/v1/chat/completions", 200, openAIBody(tutorReply()));
    ASSERT_EQ(norik({"config", "set", "model.openAI", "gpt-stored"}).exitCode, 0);

    const Outcome asJson =
        norik({"review", "--provider", "openAI", "--json", "--no-history", "--language", "German", "I has a apple"});
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out), tutorReply());
    const auto first = requestsTo("/v1/chat/completions");
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].header("Authorization"), "Bearer sk-openai-from-environment");
    EXPECT_EQ(json::parse(first[0].body).at("model"), "gpt-stored");
    EXPECT_TRUE(contains(messageText(first[0], "system"), "Write every explanation in German."));

    ASSERT_EQ(norik({"review", "--provider", "openAI", "--model", "gpt-override", "--no-history", "x"}).exitCode, 0);
    EXPECT_EQ(json::parse(requestsTo("/v1/chat/completions").back().body).at("model"), "gpt-override");
    EXPECT_TRUE(contains(messageText(requestsTo("/v1/chat/completions").back(), "system"),
                         "Write every explanation in " + defaultText("explanationLanguage") + "."));
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, LocalReviewFromStandardInputLeavesOutAnEmptyLesson) {
    json reply = tutorReply();
    reply["issues"] = json::array();
    reply["score"] = 10;
    m_server.respond("POST", "/api/chat", 200, ollamaBody(reply));
    ASSERT_EQ(norik({"config", "set", "provider", "local"}).exitCode, 0);
    ASSERT_EQ(norik({"config", "set", "localEndpoint", m_server.baseUrl()}).exitCode, 0);

    const Outcome reviewed = norik({"review", "--model", "llama3.2:latest"}, "  Ich bin gegangen.\n\n");
    ASSERT_EQ(reviewed.exitCode, 0) << reviewed.err;
    EXPECT_TRUE(contains(reviewed.out, "10/10"));
    EXPECT_TRUE(contains(reviewed.out, "More natural"));
    EXPECT_FALSE(contains(reviewed.out, "What to learn")) << reviewed.out;
    const auto sent = requestsTo("/api/chat");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(json::parse(sent[0].body).at("model"), "llama3.2:latest");
    EXPECT_FALSE(sent[0].hasHeader("Authorization"));
    EXPECT_TRUE(contains(messageText(sent[0], "user"), "\"\"\"\nIch bin gegangen.\n\"\"\""));
    EXPECT_EQ(history().at(0).at("source"), "Ich bin gegangen.");
}

TEST_F(ReviewTest, AFailedReviewPrintsOnlyTheUserMessageAndRecordsNothing) {
    m_server.respond("POST", "/v1/messages", 401, example("anthropic-error-401.json"));

    const Outcome missingKey = norik({"review", "I has a apple"});
    EXPECT_EQ(missingKey.exitCode, 1);
    EXPECT_TRUE(hasLine(missingKey.err, "No API key set. Add one in Settings.")) << missingKey.err;
    EXPECT_TRUE(requestsTo("/v1/messages").empty());

    m_environment["ANTHROPIC_API_KEY"] = "sk-ant-revoked";
    const Outcome rejected = norik({"review", "I has a apple"});
    EXPECT_EQ(rejected.exitCode, 1);
    EXPECT_TRUE(hasLine(rejected.err, kRejectedKey)) << rejected.err;
    EXPECT_EQ(rejected.out, "");
    EXPECT_EQ(requestsTo("/v1/messages").size(), 1U);

    auto cutOff = json::parse(anthropicBody(tutorReply()));
    cutOff["stop_reason"] = "max_tokens";
    m_server.respond("POST", "/v1/messages", 200, cutOff.dump());
    const Outcome cut = norik({"review", "I has a apple"});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_TRUE(hasLine(cut.err, "The AI's reply was cut off before it was complete. Try a shorter selection."))
        << cut.err;
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, TextThatCannotBeReviewedIsAUsageError) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant";
    m_server.respond("POST", "/v1/messages", 200, anthropicBody(tutorReply()));
    const auto file = m_root / "text.txt";
    std::ofstream(file) << "Some text";

    const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
        {{"review"}, "caf\xe9 au lait"},
        {{"review", "-f", (m_root / "missing.txt").string()}, ""},
        {{"review", "-f", file.string(), "and", "words"}, ""},
    };
    for (const auto& [arguments, input] : refused) {
        const Outcome outcome = norik(arguments, input);
        EXPECT_EQ(outcome.exitCode, 2) << arguments.back() << "\n" << outcome.err;
        EXPECT_NE(outcome.err, "") << arguments.back();
        EXPECT_EQ(outcome.out, "") << arguments.back();
    }
    EXPECT_TRUE(hasLine(norik({"review"}, " \n\t\n").err, "norik: nothing to review: the text is empty"));
    EXPECT_TRUE(requestsTo("/v1/messages").empty());

    const Outcome fromFile = norik({"review", "-f", file.string()});
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_TRUE(contains(messageText(requestsTo("/v1/messages").at(0), "user"), "\"\"\"\nSome text\n\"\"\""));
}

TEST_F(ReviewTest, TenMegabytesOfInputAreCutToTheReviewLimit) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant";
    m_server.respond("POST", "/v1/messages", 200, anthropicBody(tutorReply()));
    const std::string huge = numberedWords(10 * 1024 * 1024);
    const std::string reviewed = huge.substr(0, 4000);

    const Outcome piped = norik({"review", "--json"}, huge);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(json::parse(piped.out), tutorReply()) << "the note must not spoil the JSON";
    EXPECT_TRUE(hasLine(piped.err, kCutNote)) << piped.err;
    const std::string sent = messageText(requestsTo("/v1/messages").at(0), "user");
    EXPECT_TRUE(contains(sent, "\"\"\"\n" + reviewed + "\n\"\"\"")) << sent.substr(0, 200);
    EXPECT_FALSE(contains(sent, huge.substr(0, 4001)));
    EXPECT_EQ(history().at(0).at("source"), reviewed);
}

TEST_F(ReviewTest, CtrlCCancelsAReviewTheServerNeverAnswersAndRecordsNothing) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant";
    m_server.neverAnswer("POST", "/v1/messages");

    ChildProcess child{launch({"review", "I has a apple"})};
    ASSERT_TRUE(m_server.waitForRequests(1, std::chrono::seconds{10}));
    ASSERT_EQ(::kill(child.pid(), SIGINT), 0);
    const Outcome outcome = child.finish();
    EXPECT_EQ(outcome.exitCode, 130);
    EXPECT_TRUE(outcome.out == "" || outcome.out == "\n") << outcome.out;
    EXPECT_FALSE(contains(outcome.err, "Couldn't reach")) << outcome.err;
    EXPECT_EQ(history(), json::array());
    EXPECT_EQ(norik({"stats", "--json"}).out, "[]\n");
}

TEST_F(ReviewTest, OnATerminalTheSpinnerShowsAndColourFollowsNoColor) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant";
    m_server.respondSlowly("POST", "/v1/messages", std::chrono::milliseconds{300}, 200, anthropicBody(tutorReply()));

    for (const char* noColor : {"", "1"}) {
        m_environment["NO_COLOR"] = noColor;
        Launch onTerminals = launch({"review", "--no-history", "I has a apple"});
        onTerminals.outputOnTerminal = true;
        onTerminals.errorsOnTerminal = true;
        const Outcome outcome = runProcess(onTerminals);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(contains(outcome.out, "\033["), *noColor == '\0') << "NO_COLOR=" << noColor << ":\n" << outcome.out;
        EXPECT_TRUE(contains(outcome.out, "Corrected"));
        EXPECT_TRUE(contains(outcome.err, "Reviewing…")) << outcome.err;
        EXPECT_TRUE(outcome.err.ends_with("\r\033[K")) << "the spinner line is cleared";
        EXPECT_FALSE(contains(outcome.err, "Press Ctrl+C")) << "the hint comes only in a long wait";
    }
}

TEST_F(ReviewTest, AnUnusableHistoryStoreLeavesReviewsWorking) {
    m_environment["ANTHROPIC_API_KEY"] = "sk-ant";
    m_server.respond("POST", "/v1/messages", 200, anthropicBody(tutorReply()));
    // A file where the data folder should be: nothing can be created below it.
    const auto blocked = m_root / "blocked";
    std::ofstream(blocked) << "not a folder";
    m_environment["XDG_DATA_HOME"] = blocked.string();

    const Outcome reviewed = norik({"review", "I has a apple"});
    EXPECT_EQ(reviewed.exitCode, 0) << reviewed.err;
    EXPECT_TRUE(contains(reviewed.out, "I have an apple."));
    EXPECT_EQ(occurrences(reviewed.err, "review history is off"), 1U) << reviewed.err;

    const Outcome listed = norik({"history"});
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(occurrences(listed.err, "review history is off"), 1U) << listed.err;
}

} // namespace
} // namespace norik::test
