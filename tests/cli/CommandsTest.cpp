// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CliTestSupport.h"

namespace norik::test {
namespace {

using nlohmann::json;
using ReviewTest = CliTest;
using HistoryTest = CliTest;

TEST_F(ReviewTest, AReviewIsPrintedRecordedAndItsMistakesAskedForInTheNextOne) {
    const Outcome reviewed = norik({"review", "I", "has", "a", "apple"});
    ASSERT_EQ(reviewed.exitCode, 0) << reviewed.err;
    for (const char* expected : {"4/10", "I have an apple.", "I've got an apple.", "GRAMMAR", "WORD-CHOICE"}) {
        EXPECT_TRUE(contains(reviewed.out, expected)) << expected << " missing from:\n" << reviewed.out;
    }
    EXPECT_FALSE(contains(reviewed.out, "\033[")) << "colour without a terminal";
    EXPECT_TRUE(carries(requestsTo("/v1/messages").at(0), "\"\"\"\nI has a apple\n\"\"\""));
    EXPECT_EQ(history().at(0).at("source"), "I has a apple");

    ASSERT_EQ(norik({"review", "Another text"}).exitCode, 0);
    EXPECT_TRUE(carries(requestsTo("/v1/messages").back(), "grammar, word-choice"));
    EXPECT_EQ(history().size(), 2U);
}

TEST_F(ReviewTest, ThisRunsProviderModelAndLanguageWithJsonAndNoHistoryAndALongInputIsCutWithANote) {
    m_environment["OPENAI_API_KEY"] = "sk-openai-from-environment";
    m_server.respond("POST", "/v1/chat/completions", 200,
                     exampleWith("openai-chat-200.json", "/choices/0/message/content", tutorReply().dump()));
    // Ten megabytes are cut to the review limit, with a note; how much is read and where it is cut are the
    // input reader's and the text preparation's own tests.
    const Outcome asJson = norik(
        {"review", "--provider", "openAI", "--model", "gpt-override", "--json", "--no-history", "--language", "German"},
        std::string(10 * 1024 * 1024, 'w'));
    ASSERT_EQ(asJson.exitCode, 0) << asJson.err;
    EXPECT_EQ(json::parse(asJson.out), tutorReply()) << "the note must not spoil the JSON";
    EXPECT_NE(asJson.err, "");
    const auto sent = requestsTo("/v1/chat/completions").at(0);
    EXPECT_EQ(sent.header("Authorization"), "Bearer sk-openai-from-environment");
    EXPECT_EQ(json::parse(sent.body).at("model"), "gpt-override");
    EXPECT_TRUE(carries(sent, "German"));
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, AFailedReviewPrintsOnlyTheUserMessageAndRecordsNothing) {
    m_environment.erase("ANTHROPIC_API_KEY");
    EXPECT_EQ(norik({"review", "I has a apple"}).exitCode, 1);
    EXPECT_TRUE(requestsTo("/v1/messages").empty());

    m_environment["ANTHROPIC_API_KEY"] = "sk-ant-revoked";
    m_server.respond("POST", "/v1/messages", 401, example("anthropic-error-401.json"));
    const Outcome rejected = norik({"review", "I has a apple"});
    EXPECT_EQ(std::pair(rejected.exitCode, rejected.out), std::pair(1, std::string()));
    EXPECT_TRUE(contains(rejected.err, "API key") && !contains(rejected.err, "authentication_error")) << rejected.err;
    EXPECT_EQ(history(), json::array());
}

TEST_F(ReviewTest, UsageErrorsSendAndStoreNothingAndASettingIsStoredReadAndUnset) {
    const auto file = m_root / "text.txt";
    tests::writeFile(file, "Some text");
    run({
        {{"review"}, 2, "", "caf\xe9 au lait"},
        {{"review"}, 2, "", " \n\t\n"},
        {{"review", "-f", (m_root / "missing.txt").string()}, 2, ""},
        {{"review", "-f", file.string(), "and", "words"}, 2, ""},
        {{"translate"}, 2, ""},
        {{"history", "--limit", "0"}, 2, ""},
        {{"key", "set"}, 2, ""},
        {{"config", "set", "retentionLimit", "fifty"}, 2, ""},
        {{"config", "get", "colour"}, 2, ""},
        {{"config", "unset", "colour"}, 2, ""},
    });
    EXPECT_TRUE(requestsTo("/v1/messages").empty());
    EXPECT_FALSE(std::filesystem::exists(configHome() / "norik" / "settings.json")) << "a refused value was written";
    ASSERT_EQ(norik({"config", "set", "retentionLimit", "50"}).exitCode, 0);
    EXPECT_EQ(norik({"config", "get", "retentionLimit"}).out, "50\n");
    ASSERT_EQ(norik({"config", "unset", "retentionLimit"}).exitCode, 0);
    EXPECT_NE(norik({"config", "get", "retentionLimit"}).out, "50\n");
    EXPECT_EQ(norik({"review", "-f", file.string()}).exitCode, 0);
    EXPECT_TRUE(carries(requestsTo("/v1/messages").at(0), "\"\"\"\nSome text\n\"\"\""));
    EXPECT_TRUE(contains(norik({"history", "clear", "--help"}).out, "--yes"));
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
    EXPECT_EQ(tests::occurrences(reviewed.err, "history"), 1U) << reviewed.err;
    EXPECT_EQ(norik({"history"}).exitCode, 1);
}

TEST_F(HistoryTest, ListsNewestFirstWithTheStartOfTheFirstLine) {
    const std::string longFirstLine(80, 'x');
    ASSERT_EQ(norik({"review"}, "I has a apple").exitCode, 0);
    ASSERT_EQ(norik({"review"}, "\n  " + longFirstLine + "\nSecond line of the text.\n\n").exitCode, 0);
    const std::string listed = norik({"history"}).out;
    EXPECT_TRUE(contains(listed, longFirstLine.substr(0, 60) + "…\n") && !contains(listed, longFirstLine)) << listed;
    EXPECT_LT(listed.find(longFirstLine.substr(0, 60)), listed.find("I has a apple")) << listed;
    EXPECT_EQ(norik({"history", "--limit", "1"}).out, listed.substr(0, listed.find('\n') + 1));
    EXPECT_EQ(history().at(0).at("source"), longFirstLine + "\nSecond line of the text.");
}

TEST_F(HistoryTest, ClearsOnlyWhenConfirmedOnATerminalOrWithYes) {
    ASSERT_EQ(norik({"review", "I has a apple"}).exitCode, 0);
    EXPECT_EQ(norik({"history", "clear"}, "y\n").exitCode, 2) << "standard input is no terminal: --yes is required";
    for (const char* answer : {"n", "y"}) {
        ChildProcess child{launch({"history", "clear"}, {}, true)};
        ASSERT_TRUE(child.waitForErrors("[y/N] "));
        child.type(std::string(answer) + "\n");
        EXPECT_EQ(child.finish().exitCode, 0);
        EXPECT_EQ(norik({"stats", "--json"}).out == "[]\n", *answer == 'y') << answer;
    }
    ASSERT_EQ(norik({"review", "I has a apple"}).exitCode, 0);
    EXPECT_EQ(norik({"history", "clear", "--yes"}).exitCode, 0);
    EXPECT_EQ(history(), json::array());
}

TEST_F(HistoryTest, AnEmptyModelListNamesTheAddressAsked) {
    m_server.respond("GET", "/api/tags", 200, example("ollama-tags-200-empty.json"));
    const Outcome empty = norik({"models", "--provider", "local", "--endpoint", m_server.baseUrl()});
    EXPECT_EQ(std::pair(empty.exitCode, empty.out), std::pair(1, std::string()));
    EXPECT_TRUE(contains(empty.err, m_server.baseUrl())) << empty.err;
}

// Under scripts/with-test-session the keys go to its throw-away gnome-keyring; elsewhere there is no
// session bus and they go to the file store in the temporary data folder, never to a real keyring. Tests
// may run side by side in one test session, so each touches the key of one provider only.
class KeyTest : public CliTest {
protected:
    KeyTest() {
        for (const char* passed : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
            if (const char* value = std::getenv(passed); value && std::getenv("NORIK_REQUIRE_SECRET_SERVICE")) {
                m_environment[passed] = value;
            }
        }
    }
    // A keyring outlives the test, unlike the temporary folders.
    ~KeyTest() override { seen(norik({"key", "clear", m_provider})); }

    Outcome seen(Outcome outcome) {
        m_seen += outcome.out + outcome.err + outcome.echo;
        return outcome;
    }

    void expectShownNowhere(const std::string& key) const {
        EXPECT_FALSE(contains(m_seen, key));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(configHome())) {
            EXPECT_FALSE(entry.is_regular_file() && contains(tests::readFile(entry.path()), key)) << entry.path();
        }
        // With a keyring nothing goes to the unencrypted fallback file.
        EXPECT_EQ(std::filesystem::exists(m_root / "data" / "norik" / "secrets.json"),
                  !m_environment.contains("DBUS_SESSION_BUS_ADDRESS"));
    }

    std::string m_provider = "anthropic";
    std::string m_seen; // every output of the commands run with a key around
};

TEST_F(KeyTest, APipedKeyIsStoredUsedBeforeTheEnvironmentsAndCleared) {
    const std::string key = "sk-ant-piped-4f1c9e0b";
    EXPECT_EQ(seen(norik({"key", "set", "anthropic"}, "\n" + key + "\n")).exitCode, 2) << "an empty line";
    EXPECT_EQ(seen(norik({"key", "set", "anthropic"}, key + "\r\nsecond line\n")).exitCode, 0);
    EXPECT_TRUE(contains(seen(norik({"key", "status"})).out, "Anthropic: stored"));
    EXPECT_EQ(seen(norik({"review", "--no-history", "I has a apple"})).exitCode, 0);
    EXPECT_EQ(requestsTo("/v1/messages").back().header("x-api-key"), key);
    expectShownNowhere(key);

    EXPECT_EQ(seen(norik({"key", "clear", "anthropic"})).exitCode, 0);
    EXPECT_EQ(seen(norik({"review", "--no-history", "I has a apple"})).exitCode, 0);
    EXPECT_EQ(requestsTo("/v1/messages").back().header("x-api-key"), "sk-ant-from-environment");
}

TEST_F(KeyTest, OnATerminalTheKeyIsReadWithoutEcho) {
    m_provider = "openAI";
    const std::string key = "sk-openai-typed-77d2a1";
    EXPECT_EQ(seen(norik({"key", "set", "local"}, key + "\n")).exitCode, 2) << "local models take no key";
    ChildProcess typing{launch({"key", "set", "openAI"}, {}, true)};
    ASSERT_TRUE(typing.waitForErrors("API key for OpenAI: "));
    typing.type(key + "\n");
    const Outcome typed = seen(typing.finish());
    EXPECT_EQ(typed.exitCode, 0) << typed.err;
    EXPECT_TRUE(contains(typed.echo, "\n")) << "Enter still moves to the next line";
    EXPECT_TRUE(contains(seen(norik({"key", "status"})).out, "OpenAI: stored"));
    expectShownNowhere(key);
}

} // namespace
} // namespace norik::test
