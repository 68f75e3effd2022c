// The sign-in in the keyring, over a keyring that answers as told: what a read finds, a
// keyring that does not answer, and a keyring module that cannot be loaded (the program
// then keeps the sign-in in the owner-only file and says why).
#include "app/signin/keyring.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>

namespace lc {
namespace {

using Answer = KeyringAccess::Answer;

// Entries in memory; every request is counted, and `service` false answers NoService.
struct FakeKeyring final : KeyringAccess {
    std::map<std::string, std::string>& entries;
    int& requests;
    bool service = true;

    FakeKeyring(std::map<std::string, std::string>& e, int& r, bool s)
        : entries(e), requests(r), service(s) {}
    Answer read(const std::string& key, std::string& text) override {
        ++requests;
        if (!service)
            return Answer::NoService;
        const auto it = entries.find(key);
        if (it == entries.end())
            return Answer::NotFound;
        text = it->second;
        return Answer::Done;
    }
    Answer write(const std::string& key, const std::string& text) override {
        ++requests;
        if (!service)
            return Answer::NoService;
        entries[key] = text;
        return Answer::Done;
    }
    Answer remove(const std::string& key) override {
        ++requests;
        if (!service)
            return Answer::NoService;
        return entries.erase(key) ? Answer::Done : Answer::NotFound;
    }
};

TEST(KeyringTokenStore, ReadsTheSignInOrTheClientIdOfEarlierVersions) {
    auth::StoredSignIn kept;
    kept.client_id = "cid";
    kept.access_token = "token";
    kept.refresh_token = "refresh";
    using S = auth::StoreRead::Status;
    struct Case {
        std::map<std::string, std::string> entries;
        S status;
        std::string client_id;
        std::string access_token;
    };
    const Case cases[] = {
        {{{"signin", auth::format_sign_in(kept)}}, S::Found, "cid", "token"},
        {{}, S::Empty, "", ""},
        {{{"client_id", " \told-id\n"}}, S::Found, "old-id", ""}, // as typed once, trimmed
        {{{"signin", ""}, {"client_id", "old-id"}}, S::Found, "old-id", ""},
        {{{"client_id", "two words"}}, S::Empty, "", ""}, // no usable id
        {{{"signin", "access_token=two words"}}, S::Refused, "", ""},
    };
    for (const Case& c : cases) {
        auto entries = c.entries;
        int requests = 0;
        KeyringTokenStore store(std::make_unique<FakeKeyring>(entries, requests, true));
        const auth::StoreRead r = store.load();
        EXPECT_EQ(r.status, c.status) << c.entries.size();
        EXPECT_EQ(r.sign_in.client_id, c.client_id);
        EXPECT_EQ(r.sign_in.access_token, c.access_token);
        EXPECT_TRUE(store.available());
    }
}

TEST(KeyringTokenStore, AKeyringThatDoesNotAnswerIsNotAskedAgain) {
    std::map<std::string, std::string> entries;
    int requests = 0;
    KeyringTokenStore store(std::make_unique<FakeKeyring>(entries, requests, false));
    EXPECT_EQ(store.load().status, auth::StoreRead::Status::Unavailable);
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(store.available());
    EXPECT_FALSE(store.save(auth::StoredSignIn{}));
    EXPECT_FALSE(store.clear());
    EXPECT_EQ(store.load().status, auth::StoreRead::Status::Unavailable);
    EXPECT_EQ(requests, 1); // each request would wait for the time-out again
}

TEST(KeyringTokenStore, SavesAndClears) {
    std::map<std::string, std::string> entries;
    int requests = 0;
    KeyringTokenStore store(std::make_unique<FakeKeyring>(entries, requests, true));
    auth::StoredSignIn s;
    s.client_id = "cid";
    s.access_token = "token";
    ASSERT_TRUE(store.save(s));
    EXPECT_EQ(store.load().sign_in.access_token, "token");
    ASSERT_TRUE(store.clear());
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(store.clear()); // nothing to remove is no failure
}

// A keyring that holds the sign-in is where the other running copies read it: when it fails
// for a moment, a renewed sign-in is not put into the file instead (they would go on with the
// old one, whose renewal token is spent); the keyring is asked again next time.
TEST(KeyringTokenStore, AKeyringThatHoldsTheSignInIsNotReplacedByTheFile) {
    test::TempDir tmp;
    std::map<std::string, std::string> entries;
    int requests = 0;
    auto keyring = std::make_unique<FakeKeyring>(entries, requests, true);
    FakeKeyring& fake = *keyring;
    FallbackTokenStore store(std::make_unique<KeyringTokenStore>(std::move(keyring)),
                             std::make_unique<auth::FileTokenStore>(tmp.dir()), nullptr);
    auth::StoredSignIn s;
    s.client_id = "cid";
    s.access_token = "old";
    ASSERT_TRUE(store.save(s));
    fake.service = false; // a time-out
    s.access_token = "renewed";
    EXPECT_FALSE(store.save(s));
    EXPECT_FALSE(tmp.exists("credentials"));
    fake.service = true;
    EXPECT_TRUE(store.save(s));
    EXPECT_EQ(store.load().sign_in.access_token, "renewed");
}

// An installation without its module: the keyring counts as not there, the sign-in goes to
// the private file, and the user hears once why the keyring is not used.
TEST(KeyringModule, AModuleThatCannotBeLoadedIsAKeyringThatIsNotThere) {
    test::TempDir tmp;
    const std::string missing = tmp.file("no-such-module.so");
    std::vector<std::string> notes;
    const auto note = [&](const std::string& n) {
        notes.push_back(n);
    };
    auto store = make_program_store(tmp.dir(), keyring_from_module(missing, note), note);
    EXPECT_EQ(store->load().status, auth::StoreRead::Status::Empty);
    auth::StoredSignIn s;
    s.client_id = "id";
    s.access_token = "secret-token";
    ASSERT_TRUE(store->save(s));
    EXPECT_TRUE(store->uses_file());
    EXPECT_EQ(store->load().sign_in.access_token, "secret-token");
    ASSERT_EQ(notes.size(), 2u); // the module, then the file
    EXPECT_NE(notes[0].find(missing), std::string::npos);
    EXPECT_NE(notes[1].find(tmp.file("credentials")), std::string::npos);
    for (const std::string& n : notes)
        EXPECT_EQ(n.find("secret-token"), std::string::npos);
}

// A library without the entry is refused the same way, not called.
TEST(KeyringModule, ALibraryWithoutTheEntryIsNotUsed) {
    std::vector<std::string> notes;
    auto keyring =
        keyring_from_module("libc.so.6", [&](const std::string& n) { notes.push_back(n); });
    std::string text;
    EXPECT_EQ(keyring->read(kKeyringSignInKey, text), Answer::NoService);
    EXPECT_EQ(keyring->write(kKeyringSignInKey, "x"), Answer::NoService);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(kKeyringModuleEntry), std::string::npos);
}

} // namespace
} // namespace lc
