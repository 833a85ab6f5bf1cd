// SPDX-License-Identifier: GPL-3.0-or-later
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>

#include "platform/instance/InstanceFolder.h"
#include "platform/instance/InstanceLock.h"
#include "platform/instance/InstanceServer.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/XcbHandles.h"

#include "support/ChildProcess.h"
#include "support/LoopbackServer.h"
#include "support/ProviderExamples.h"
#include "support/TestFiles.h"
#include "support/XvfbServer.h"

namespace norik::test {
namespace {

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A review as a model returns it, with two issues in categories spelled the way models spell them.
nlohmann::json tutorReply() {
    return nlohmann::json::parse(
        R"({"language": "en", "corrected": "I have an apple.", "improved": "I've got an apple.",
        "issues": [{"excerpt": "I has", "explanation": "The verb agrees with its subject.", "category": "Grammar"},
                   {"excerpt": "a apple", "explanation": "Before a vowel sound, use an.", "category": "word choice"}],
        "score": 4})");
}

// Whether `text` went out in the request's JSON body, in any of the three wire formats.
bool carries(const RecordedRequest& request, const std::string& text) {
    const std::string escaped = nlohmann::json(text).dump();
    return contains(request.body, std::string_view(escaped).substr(1, escaped.size() - 2));
}

struct Step {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out; // standard error is empty exactly when the command succeeds
    std::string input = {};
};

// The built `norik` run as a child process with a temporary HOME and XDG folders of its own, no session
// bus (so API keys go to the file store inside those folders), no colour, both cloud providers' base
// addresses pointing at a loopback server that answers Anthropic's messages with a review, and an
// Anthropic key in the environment.
class CliTest : public ::testing::Test {
protected:
    CliTest() {
        for (const char* folder : {"home", "config", "data", "cache"}) {
            std::filesystem::create_directory(m_root / folder);
        }
        for (const char* passed : {"PATH", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(passed)) {
                m_environment[passed] = value;
            }
        }
        m_server.respond("POST", "/v1/messages", 200,
                         exampleWith("anthropic-messages-200.json", "/content/0/text", tutorReply().dump()));
    }

    [[nodiscard]] std::filesystem::path configHome() const { return m_root / "config"; }

    [[nodiscard]] Launch launch(const std::vector<std::string>& arguments, std::string input = {},
                                bool inputOnTerminal = false) const {
        Launch result{.arguments = {NORIK_BINARY}, .input = std::move(input), .inputOnTerminal = inputOnTerminal};
        result.arguments.insert(result.arguments.end(), arguments.begin(), arguments.end());
        for (const auto& [name, value] : m_environment) {
            result.environment.push_back(name + "=" + value);
        }
        return result;
    }

    Outcome norik(const std::vector<std::string>& arguments, std::string input = {}) const {
        return ChildProcess(launch(arguments, std::move(input))).finish();
    }

    void run(const std::vector<Step>& steps) const {
        for (const Step& step : steps) {
            const Outcome outcome = norik(step.arguments, step.input);
            SCOPED_TRACE(step.arguments.back());
            EXPECT_EQ(outcome.exitCode, step.exitCode) << outcome.err;
            EXPECT_EQ(outcome.out, step.out);
            EXPECT_EQ(outcome.err.empty(), step.exitCode == 0) << outcome.err;
        }
    }

    [[nodiscard]] nlohmann::json history() const {
        const Outcome listed = norik({"history", "--json"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        return nlohmann::json::parse(listed.out, nullptr, false);
    }

    [[nodiscard]] std::vector<RecordedRequest> requestsTo(std::string_view path) const {
        std::vector<RecordedRequest> found = m_server.requests();
        std::erase_if(found, [&](const RecordedRequest& request) { return request.path != path; });
        return found;
    }

    tests::TemporaryFolder m_temporary;
    const std::filesystem::path m_root = m_temporary.path();
    LoopbackServer m_server;
    std::map<std::string, std::string> m_environment{
        {"HOME", (m_root / "home").string()},
        {"XDG_CONFIG_HOME", configHome().string()},
        {"XDG_DATA_HOME", (m_root / "data").string()},
        {"XDG_CACHE_HOME", (m_root / "cache").string()},
        {"LANG", "C.UTF-8"},
        {"NO_COLOR", "1"},
        {"NORIK_ANTHROPIC_BASE_URL", m_server.baseUrl()},
        {"NORIK_OPENAI_BASE_URL", m_server.baseUrl() + "/v1"},
        {"ANTHROPIC_API_KEY", "sk-ant-from-environment"},
    };
};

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

using ShortcutTest = CliTest;

TEST_F(ShortcutTest, WithoutADisplayWordsAreReadStoredAndRefusedByTheRecordersRules) {
    run({
        {{"shortcut"}, 0, "Ctrl+Alt+Space\n"},
        {{"shortcut", "set", "alt+CTRL+k"}, 0, "Ctrl+Alt+K\n"},
        {{"shortcut", "set", "Shift+A"}, 2, ""},
        {{"shortcut", "set", "Ctrl+,", "--force"}, 1, ""}, // the settings menu item's: not even with --force
        {{"shortcut", "set", "F5"}, 0, "F5\n"},
        {{"shortcut", "clear"}, 0, ""},
        {{"shortcut"}, 0, "(none)\n"},
    });
}

// A real second X client holds a grab of Ctrl+Alt+G.
TEST_F(ShortcutTest, WithADisplayACombinationTheSystemUsesNeedsForce) {
    const tests::XvfbServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    m_environment["DISPLAY"] = server.display();
    auto holder = platform::x11::XcbConnection::open(server.display().c_str());
    ASSERT_TRUE(holder);
    auto grabs = platform::x11::X11HotKeyBackend::create(holder->get(), holder->screenNumber());
    ASSERT_TRUE(grabs) << grabs.error();
    using namespace core::shortcuts;
    ASSERT_TRUE(
        (*grabs)->registerHotKey(1, chordFor(Shortcut(Key::g, ModifierFlags::command | ModifierFlags::option))));
    run({
        {{"shortcut", "set", "Ctrl+Alt+G"}, 1, ""},
        {{"shortcut"}, 0, "Ctrl+Alt+Space\n"},
        {{"shortcut", "set", "Ctrl+Alt+G", "--force"}, 0, "Ctrl+Alt+G\n"},
        {{"shortcut", "set", "Ctrl+Alt+G"}, 0, "Ctrl+Alt+G\n"},
    });
}

using InstanceRequestTest = CliTest;

// A second `norik` against an instance server in this process, which stands in for the tray app: the same socket,
// lock and folder, found through XDG_RUNTIME_DIR. The display is one no X server has: had the tray app been loaded,
// it would have failed to connect. `norik trigger` and `norik settings` reaching a running norik with the launch's
// startup id are the end-to-end tests'.
TEST_F(InstanceRequestTest, ASecondStartHandsOverWithItsStartupIdWithoutTheDisplayAndRequestsFailWhenNoneRuns) {
    const std::filesystem::path runtime = m_root / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    m_environment["XDG_RUNTIME_DIR"] = runtime.string();
    m_environment["DISPLAY"] = ":97";
    m_environment["DESKTOP_STARTUP_ID"] = "launcher-7_TIME99";
    const auto folder = platform::prepareInstanceFolder(runtime / "norik");
    ASSERT_TRUE(folder) << folder.error();
    {
        const auto lock = platform::InstanceLock::acquire(runtime / "norik");
        ASSERT_TRUE(lock);
        auto server = platform::InstanceServer::listen(*lock);
        ASSERT_TRUE(server) << server.error();
        ChildProcess child(launch({}));
        pollfd entry{server->descriptor(), POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 30'000), 1) << "no request came";
        EXPECT_EQ(server->serve(),
                  (std::vector{platform::InstanceMessage{platform::InstanceRequest::settings, "launcher-7_TIME99"}}));
        const Outcome outcome = child.finish();
        EXPECT_EQ(std::pair(outcome.exitCode, outcome.out + outcome.err), std::pair(0, std::string()));
    }
    const Outcome alone = norik({"trigger"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_TRUE(contains(alone.err, "not running")) << alone.err;
    const Outcome started = norik({});
    EXPECT_EQ(started.exitCode, 1) << started.err;
    EXPECT_TRUE(contains(started.err, ":97") && contains(started.err, "norik review")) << started.err;
}

} // namespace
} // namespace norik::test
