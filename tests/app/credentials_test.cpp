#include "app/credentials.h"

#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace lc {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

class FakeStore : public CredentialStore {
public:
    std::optional<HttpCredentials> stored;
    bool keyring = true;
    bool save_works = true;
    int loads = 0;
    std::vector<HttpCredentials> saved;

    std::optional<HttpCredentials> load() override {
        ++loads;
        return keyring ? stored : std::nullopt;
    }
    bool save(const HttpCredentials& c) override {
        if (!keyring || !save_works)
            return false;
        saved.push_back(c);
        stored = c;
        return true;
    }
    bool available() override { return keyring; }
};

class FakePrompt : public CredentialPrompt {
public:
    std::optional<HttpCredentials> answer;
    std::vector<bool> asked; // the keyring flag of each question

    std::optional<HttpCredentials> ask(bool keyring_available) override {
        asked.push_back(keyring_available);
        return answer;
    }
};

EnvLookup lookup(const Env& env) {
    return [env](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    };
}

using Creds = HttpCredentials;

struct Case {
    const char* name = "";
    Env env{};
    bool with_store = true;
    bool keyring = true;
    bool save_works = true;
    std::optional<Creds> stored{};
    bool with_prompt = true;
    std::optional<Creds> answer{};
    // Expected: the credentials, or the error's beginning.
    std::optional<Creds> result{};
    const char* error = nullptr;
    std::vector<bool> asked{};
    std::vector<Creds> saved{};
    bool for_this_run_only = false;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CredentialsTest : public ::testing::TestWithParam<Case> {};

// Every secret value that any case uses; none may appear in an error message.
const std::vector<std::string> kSecrets = {"env-id",   "env-token",   "kr-id", "kr-token",
                                           "typed-id", "typed-token", "SECRET"};

TEST_P(CredentialsTest, TakesEachValueFromTheFirstSourceThatHasIt) {
    const Case& c = GetParam();
    auto store = std::make_unique<FakeStore>();
    store->keyring = c.keyring;
    store->save_works = c.save_works;
    store->stored = c.stored;
    auto prompt = std::make_unique<FakePrompt>();
    prompt->answer = c.answer;
    FakeStore* store_seen = store.get();
    FakePrompt* prompt_seen = prompt.get();

    Credentials credentials(lookup(c.env), c.with_store ? std::move(store) : nullptr,
                            c.with_prompt ? std::move(prompt) : nullptr);
    if (c.error) {
        try {
            credentials.get();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with(c.error)) << message;
            for (const auto& secret : kSecrets)
                EXPECT_EQ(message.find(secret), std::string::npos) << message;
        }
    } else {
        const Creds got = credentials.get();
        ASSERT_TRUE(c.result);
        EXPECT_EQ(got.client_id, c.result->client_id);
        EXPECT_EQ(got.access_token, c.result->access_token);
        EXPECT_EQ(credentials.for_this_run_only(), c.for_this_run_only);
    }
    if (c.with_prompt) {
        EXPECT_EQ(prompt_seen->asked, c.asked);
    }
    if (c.with_store) {
        ASSERT_EQ(store_seen->saved.size(), c.saved.size());
        for (std::size_t i = 0; i < c.saved.size(); ++i) {
            EXPECT_EQ(store_seen->saved[i].client_id, c.saved[i].client_id);
            EXPECT_EQ(store_seen->saved[i].access_token, c.saved[i].access_token);
        }
    }
}

const Env kEnvBoth = {{"LUMACAST_CLIENT_ID", "env-id"}, {"LUMACAST_ACCESS_TOKEN", "env-token"}};
const Creds kStored{"kr-id", "kr-token"};
const Creds kTyped{"typed-id", "typed-token"};

INSTANTIATE_TEST_SUITE_P(
    Sources, CredentialsTest,
    ::testing::Values(
        Case{.name = "EnvironmentAloneNeedsNoKeyring",
             .env = kEnvBoth,
             .stored = kStored,
             .answer = kTyped,
             .result = Creds{"env-id", "env-token"}},
        Case{.name = "EachVariableOverridesItsOwnValue",
             .env = {{"LUMACAST_ACCESS_TOKEN", "env-token"}},
             .stored = kStored,
             .result = Creds{"kr-id", "env-token"}},
        Case{.name = "EmptyVariableCountsAsUnset",
             .env = {{"LUMACAST_CLIENT_ID", ""}, {"LUMACAST_ACCESS_TOKEN", ""}},
             .stored = kStored,
             .result = kStored},
        Case{.name = "KeyringWithoutAsking", .stored = kStored, .result = kStored},
        Case{.name = "EnvironmentFillsWhatTheKeyringLacks",
             .env = {{"LUMACAST_CLIENT_ID", "env-id"}},
             .stored = Creds{"", "kr-token"},
             .result = Creds{"env-id", "kr-token"}},
        Case{.name = "NothingStoredAsksOnceAndStores",
             .answer = kTyped,
             .result = kTyped,
             .asked = {true},
             .saved = {kTyped}},
        Case{.name = "PartlyStoredAsksForBoth",
             .stored = Creds{"kr-id", ""},
             .answer = kTyped,
             .result = kTyped,
             .asked = {true},
             .saved = {kTyped}},
        Case{.name = "NoKeyringHoldsForThisRunOnly",
             .keyring = false,
             .stored = kStored,
             .answer = kTyped,
             .result = kTyped,
             .asked = {false},
             .for_this_run_only = true},
        Case{.name = "KeyringRefusingTheSaveHoldsForThisRunOnly",
             .save_works = false,
             .answer = kTyped,
             .result = kTyped,
             .asked = {true},
             .for_this_run_only = true},
        Case{.name = "NoStoreAtAllHoldsForThisRunOnly",
             .with_store = false,
             .answer = kTyped,
             .result = kTyped,
             .asked = {false},
             .for_this_run_only = true},
        Case{.name = "VariableStillWinsOverWhatIsEntered",
             .env = {{"LUMACAST_CLIENT_ID", "env-id"}},
             .answer = kTyped,
             .result = Creds{"env-id", "typed-token"},
             .asked = {true},
             .saved = {kTyped}},
        Case{.name = "StoredValueWithControlCharacterIsReplaced",
             .stored = Creds{"kr-id", "kr\ntoken"},
             .answer = kTyped,
             .result = kTyped,
             .asked = {true},
             .saved = {kTyped}},
        Case{.name = "CancelledDialog",
             .answer = std::nullopt,
             .error = "No API credentials: the credentials dialog was cancelled",
             .asked = {true}},
        Case{.name = "HeadlessWithNothing",
             .with_prompt = false,
             .error = "No API credentials: the client id and the access token are not given. "
                      "Set LUMACAST_CLIENT_ID and LUMACAST_ACCESS_TOKEN"},
        Case{.name = "HeadlessNamesTheMissingValue",
             .env = {{"LUMACAST_CLIENT_ID", "env-id"}},
             .with_store = false,
             .with_prompt = false,
             .error = "No API credentials: the access token is not given."},
        Case{.name = "HeadlessFromTheEnvironment",
             .env = kEnvBoth,
             .with_store = false,
             .with_prompt = false,
             .result = Creds{"env-id", "env-token"}},
        Case{.name = "ControlCharacterInVariable",
             .env = {{"LUMACAST_CLIENT_ID", "env-id"}, {"LUMACAST_ACCESS_TOKEN", "SECRET\r\nX"}},
             .stored = kStored,
             .error = "LUMACAST_ACCESS_TOKEN holds a control character"},
        Case{.name = "ControlCharacterEnteredIsNotStored",
             .answer = Creds{"typed-id", "SECRET\x7f"},
             .error = "The access token entered holds a control character",
             .asked = {true}},
        Case{.name = "EmptyValueEnteredIsNotStored",
             .answer = Creds{"", "typed-token"},
             .error = "No API credentials: the client id was left empty",
             .asked = {true}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Credentials, AsksOnceAndKeepsTheAnswerForTheProcess) {
    auto store = std::make_unique<FakeStore>();
    store->keyring = false;
    auto prompt = std::make_unique<FakePrompt>();
    prompt->answer = kTyped;
    FakeStore* store_seen = store.get();
    FakePrompt* prompt_seen = prompt.get();
    Credentials credentials(lookup({}), std::move(store), std::move(prompt));

    EXPECT_EQ(credentials.get().access_token, "typed-token");
    EXPECT_EQ(credentials.get().access_token, "typed-token");
    EXPECT_EQ(prompt_seen->asked.size(), 1u);
    EXPECT_EQ(store_seen->loads, 1);
}

TEST(Credentials, CancelledDialogIsAskedAgainOnTheNextCall) {
    auto prompt = std::make_unique<FakePrompt>();
    FakePrompt* prompt_seen = prompt.get();
    Credentials credentials(lookup({}), std::make_unique<FakeStore>(), std::move(prompt));

    EXPECT_THROW(credentials.get(), std::runtime_error);
    prompt_seen->answer = kTyped;
    EXPECT_EQ(credentials.get().client_id, "typed-id");
    EXPECT_EQ(prompt_seen->asked.size(), 2u);
}

TEST(Credentials, HeadlessFactoryReadsTheStoreButNeverAsks) {
    auto store = std::make_unique<FakeStore>();
    store->stored = kStored;
    Credentials with_store = Credentials::headless(lookup({}), std::move(store));
    EXPECT_EQ(with_store.get().access_token, "kr-token");

    Credentials without = Credentials::headless(lookup({}));
    EXPECT_THROW(without.get(), std::runtime_error);
}

TEST(Credentials, ControlCharactersAreRefused) {
    EXPECT_TRUE(credential_text_ok("abc123_-:. ünï"));
    EXPECT_TRUE(credential_text_ok(""));
    for (const char* bad : {"a\nb", "a\rb", "\tab", "ab\x1f", "a\x7f"})
        EXPECT_FALSE(credential_text_ok(bad)) << bad;
    EXPECT_FALSE(credential_text_ok(std::string_view("a\0b", 3)));
}

} // namespace
} // namespace lc
