// The sign-in kept alive against the simulator: validation at the start and every hour,
// refresh before expiry and after a 401, one refresh at a time, never a refresh token twice.
#include "auth/session.h"
#include "auth_sim.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace lc::test {
namespace {

using auth::SignInSession;
using auth::StoredSignIn;

// Remembers every sign-in it was given, to show what was kept before a token went out.
class HistoryStore final : public auth::TokenStore {
public:
    auth::StoreRead load() override {
        auth::StoreRead r;
        if (!saved.empty() || initial) {
            r.status = auth::StoreRead::Status::Found;
            r.sign_in = saved.empty() ? *initial : saved.back();
        }
        return r;
    }
    Status save(const StoredSignIn& s) override {
        saved.push_back(s);
        return {};
    }
    Status clear() override {
        saved.push_back(StoredSignIn());
        return {};
    }
    std::string where() const override { return "the test store"; }
    const StoredSignIn& last() const { return saved.back(); }

    std::optional<StoredSignIn> initial;
    std::vector<StoredSignIn> saved;
};

struct Session {
    explicit Session(AuthSim& s, const StoredSignIn& kept) : session(s.id, store, clock.clock()) {
        store.initial = kept;
        session.set_notice([this](const std::string& n) { notes.push_back(n); });
        session.set_token_listener([this] { ++token_changes; });
    }
    TestClock clock;
    HistoryStore store;
    SignInSession session;
    std::vector<std::string> notes;
    int token_changes = 0;
};

// The checks of refresh_reuse below mean something only if the simulator catches a reuse.
TEST(SimulatedSignInService, AReusedRefreshTokenIsCountedAndRevokesTheWholeSignIn) {
    AuthSim sim;
    const StoredSignIn kept = sim.mint(4 * 3600);
    const auth::RefreshAnswer first = sim.id.refresh(kTestClientId, kept.refresh_token);
    ASSERT_EQ(first.kind, auth::RefreshAnswer::Kind::Granted);
    EXPECT_EQ(sim.id.refresh(kTestClientId, kept.refresh_token).kind,
              auth::RefreshAnswer::Kind::Refused);
    EXPECT_EQ(sim.counter("refresh_reuse"), 1);
    EXPECT_EQ(sim.id.validate(first.grant.access_token).kind, auth::Validation::Kind::Invalid);
    EXPECT_EQ(sim.id.refresh(kTestClientId, first.grant.refresh_token).kind,
              auth::RefreshAnswer::Kind::Refused);
}

// What today's API takes, the token check takes too: the fixed test token as well.
TEST(SimulatedSignInService, ValidatesEveryTokenItsApiTakes) {
    AuthSim sim;
    const auth::Validation fixed = sim.id.validate("simtoken");
    ASSERT_EQ(fixed.kind, auth::Validation::Kind::Valid) << fixed.message;
    EXPECT_EQ(fixed.login, "vardo");
    EXPECT_EQ(fixed.client_id, "simclient");
    EXPECT_EQ(sim.id.validate(sim.mint(3600).access_token).kind, auth::Validation::Kind::Valid);
    EXPECT_EQ(sim.id.validate("notsimtoken").kind, auth::Validation::Kind::Invalid);
}

TEST(SignInSession, ValidatesAtStartAndEveryHourOnTheClock) {
    AuthSim sim;
    Session s(sim, sim.mint(4 * 3600));
    ASSERT_TRUE(s.session.start());
    EXPECT_EQ(sim.counter("validations"), 1);
    EXPECT_EQ(s.session.who().login, "vardo");
    EXPECT_FALSE(s.session.who().user_id.empty());
    EXPECT_EQ(s.store.last().login, "vardo"); // who signed in is kept
    EXPECT_TRUE(s.notes.empty());

    s.clock.advance(auth::kValidateEvery - 1);
    s.session.access_token();
    EXPECT_EQ(sim.counter("validations"), 1);
    s.clock.advance(1);
    s.session.access_token();
    EXPECT_EQ(sim.counter("validations"), 2);
    EXPECT_EQ(sim.counter("refreshes"), 0);
}

TEST(SignInSession, RefreshesWhenLessThanTenMinutesAreLeftAndKeepsThePairFirst) {
    AuthSim sim;
    const StoredSignIn kept = sim.mint(auth::kRefreshBefore - 60);
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    const std::string token = s.session.access_token();
    EXPECT_NE(token, kept.access_token);
    EXPECT_EQ(sim.counter("refreshes"), 1);
    EXPECT_EQ(s.token_changes, 1); // the chat hears of it
    // The mark went into the store before the refresh token was sent, the new pair after.
    bool marked = false;
    for (const StoredSignIn& saved : s.store.saved)
        marked = marked || (saved.refresh_in_flight && saved.refresh_token == kept.refresh_token);
    EXPECT_TRUE(marked);
    EXPECT_EQ(s.store.last().access_token, token);
    EXPECT_FALSE(s.store.last().refresh_in_flight);
    EXPECT_NE(s.store.last().refresh_token, kept.refresh_token);
    // A fresh four hours: no further refresh.
    EXPECT_EQ(s.session.access_token(), token);
    EXPECT_EQ(sim.counter("refreshes"), 1);
    EXPECT_EQ(sim.counter("refresh_reuse"), 0);
}

TEST(SignInSession, ManyUsersOfOne401RefreshOnceAndAllGetTheNewToken) {
    AuthSim sim;
    const StoredSignIn kept = sim.mint(4 * 3600);
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    const std::string rejected = s.session.access_token();
    std::vector<std::thread> users;
    std::atomic<int> renewed{0};
    for (int i = 0; i < 4; ++i)
        users.emplace_back([&] {
            if (s.session.renew_after_401(rejected))
                ++renewed;
        });
    for (auto& user : users)
        user.join();
    EXPECT_EQ(renewed, 4);
    EXPECT_EQ(sim.counter("refreshes"), 1);
    EXPECT_EQ(sim.counter("refresh_reuse"), 0);
    EXPECT_NE(s.session.access_token(), rejected);
}

TEST(SignInSession, ARefreshWithoutAnswerIsNeverSentAgainTheOldTokenIsCheckedInstead) {
    // The service takes the refresh token, and its answer is lost on the way back.
    AuthSim sim({"--fault-drop", "/oauth2/token*1"});
    const StoredSignIn kept = sim.mint(4 * 3600);
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    const int validations = sim.counter("validations");

    EXPECT_FALSE(s.session.renew_after_401(kept.access_token));
    EXPECT_EQ(sim.counter("refreshes"), 1);
    EXPECT_EQ(sim.counter("validations"), validations + 1); // the old token, checked instead
    EXPECT_TRUE(s.store.last().refresh_token.empty());      // the spent token is forgotten
    // The old token is still good, so the run goes on with it; no second refresh ever.
    EXPECT_TRUE(s.session.signed_in());
    EXPECT_EQ(s.session.access_token(), kept.access_token);
    EXPECT_FALSE(s.session.renew_after_401(kept.access_token));
    EXPECT_EQ(sim.counter("refreshes"), 1);
    EXPECT_EQ(sim.counter("refresh_reuse"), 0);
}

TEST(SignInSession, ARefreshCutOffByACrashIsNotRepeatedByTheNextRun) {
    AuthSim sim;
    StoredSignIn kept = sim.mint(auth::kRefreshBefore - 60);
    kept.refresh_in_flight = true; // the last run died with its refresh on the way
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    EXPECT_EQ(s.session.access_token(), kept.access_token);
    EXPECT_EQ(sim.counter("refreshes"), 0);
    EXPECT_TRUE(s.store.last().refresh_token.empty());
    EXPECT_FALSE(s.store.last().refresh_in_flight);
}

TEST(SignInSession, ASignInRevokedOnTheSiteEndsAtTheHourlyCheckAndKeepsTheClientId) {
    AuthSim sim;
    Session s(sim, sim.mint(4 * 3600));
    ASSERT_TRUE(s.session.start());
    ASSERT_EQ(sim.post("/sim/oauth2/revoke-all"), 200);
    s.clock.advance(auth::kValidateEvery);
    EXPECT_THROW(s.session.access_token(), SignInNeeded);
    EXPECT_FALSE(s.session.signed_in());
    EXPECT_TRUE(s.store.last().access_token.empty());
    EXPECT_TRUE(s.store.last().refresh_token.empty());
    EXPECT_EQ(s.store.last().client_id, kTestClientId);
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_NE(s.notes[0].find("sign in again"), std::string::npos);
    EXPECT_EQ(sim.counter("refreshes"), 0); // not an expiry: no refresh is tried
}

TEST(SignInSession, ARefusedRefreshEndsTheSignIn) {
    AuthSim sim;
    const StoredSignIn kept = sim.mint(4 * 3600);
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    ASSERT_EQ(sim.post("/sim/oauth2/revoke-all"), 200);
    EXPECT_FALSE(s.session.renew_after_401(kept.access_token));
    EXPECT_FALSE(s.session.signed_in());
    EXPECT_THROW(s.session.access_token(), SignInNeeded);
    EXPECT_EQ(sim.counter("refresh_reuse"), 0);
}

TEST(SignInSession, MissingScopesAreNamedWithWhatWillNotWork) {
    AuthSim sim;
    Session s(sim, sim.mint(4 * 3600, "moderator:read:followers moderator:read:chatters"));
    ASSERT_TRUE(s.session.start());
    ASSERT_EQ(s.notes.size(), 2u);
    EXPECT_EQ(s.notes[0], "moderation:read missing: moderators are read from chat badges only");
    EXPECT_EQ(s.notes[1], "chat:read missing: the chat cannot be joined");
}

TEST(SignInSession, LogoutRevokesAndForgets) {
    AuthSim sim;
    const StoredSignIn kept = sim.mint(4 * 3600);
    Session s(sim, kept);
    ASSERT_TRUE(s.session.start());
    const std::string said = s.session.logout();
    EXPECT_NE(said.find("revoked"), std::string::npos) << said;
    EXPECT_EQ(sim.counter("revocations"), 1);
    EXPECT_EQ(sim.id.validate(kept.access_token).kind, auth::Validation::Kind::Invalid);
    EXPECT_FALSE(s.store.last().signed_in());
    EXPECT_EQ(s.store.last().client_id, kTestClientId);
}

TEST(SignInSession, NoSecretInAnyNoticeOrReason) {
    AuthSim sim({"--fault-drop", "/oauth2/token*1"});
    const StoredSignIn kept = sim.mint(auth::kRefreshBefore - 60);
    Session s(sim, kept);
    s.store.initial->refresh_in_flight = false;
    ASSERT_TRUE(s.session.start());
    s.session.access_token(); // a refresh whose answer is lost
    ASSERT_EQ(sim.post("/sim/oauth2/revoke-all"), 200);
    s.clock.advance(auth::kValidateEvery);
    EXPECT_THROW(s.session.access_token(), SignInNeeded);
    std::vector<std::string> said = s.notes;
    said.push_back(s.session.reason());
    for (const std::string& text : said) {
        EXPECT_EQ(text.find(kept.access_token), std::string::npos) << text;
        EXPECT_EQ(text.find(kept.refresh_token), std::string::npos) << text;
        EXPECT_EQ(text.find("simaccess"), std::string::npos) << text;
        EXPECT_EQ(text.find("simrefresh"), std::string::npos) << text;
    }
}

// One keyring entry as two running copies see it: each its own object, one kept sign-in.
class KeyringEntry final : public auth::TokenStore {
public:
    KeyringEntry(std::shared_ptr<auth::MemoryTokenStore> entry) : entry_(std::move(entry)) {}
    auth::StoreRead load() override { return entry_->load(); }
    Status save(const StoredSignIn& s) override { return entry_->save(s); }
    Status clear() override { return entry_->clear(); }
    std::string where() const override { return "the keyring"; }
    std::string renewal_lock_path() const override { return entry_->lock_path; }

private:
    std::shared_ptr<auth::MemoryTokenStore> entry_;
};

// Two running copies (the window and a --watch job) read one kept sign-in: through the
// keyring, or through the same `credentials` file. Whichever renews first, the other takes
// its token instead of sending the same renewal token again.
TEST(SignInSession, TwoCopiesOnOneKeptSignInRenewOnce) {
    for (const bool keyring : {true, false}) {
        SCOPED_TRACE(keyring ? "one keyring entry" : "one credentials file");
        AuthSim sim;
        TempDir dir;
        TestClock clock;
        std::unique_ptr<auth::TokenStore> store_a, store_b;
        if (keyring) {
            auto entry = std::make_shared<auth::MemoryTokenStore>();
            entry->lock_path = dir.file("runtime/lumacast/sign-in.lock");
            store_a = std::make_unique<KeyringEntry>(entry);
            store_b = std::make_unique<KeyringEntry>(entry);
        } else {
            store_a = std::make_unique<auth::FileTokenStore>(dir.dir());
            store_b = std::make_unique<auth::FileTokenStore>(dir.dir());
        }
        const StoredSignIn kept = sim.mint(auth::kRefreshBefore + 60);
        ASSERT_TRUE(store_a->save(kept));
        SignInSession a(sim.id, *store_a, clock.clock());
        SignInSession b(sim.id, *store_b, clock.clock());
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start()); // both hold the same record now
        clock.advance(120);     // less than ten minutes left for both

        std::string token_b;
        std::thread other([&] { token_b = b.access_token(); });
        const std::string token_a = a.access_token();
        other.join();
        EXPECT_NE(token_a, kept.access_token);
        EXPECT_EQ(token_b, token_a);
        EXPECT_EQ(sim.counter("refreshes"), 1);
        EXPECT_EQ(sim.counter("refresh_reuse"), 0);

        // A 401 of the old token at either copy: the new token, nothing sent.
        EXPECT_TRUE(b.renew_after_401(kept.access_token));
        EXPECT_EQ(sim.counter("refreshes"), 1);
        EXPECT_EQ(store_b->load().sign_in.access_token, token_a);
    }
}

// A copy whose record is older than the store's must not write it back over the renewed one.
TEST(SignInSession, AStaleCopyDoesNotOverwriteARenewedSignIn) {
    AuthSim sim;
    TempDir dir;
    TestClock clock;
    auth::FileTokenStore store_a(dir.dir()), store_b(dir.dir());
    const StoredSignIn kept = sim.mint(4 * 3600);
    ASSERT_TRUE(store_a.save(kept));
    SignInSession a(sim.id, store_a, clock.clock());
    SignInSession b(sim.id, store_b, clock.clock());
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(a.renew_after_401(kept.access_token)); // a renews
    const std::string renewed = store_a.load().sign_in.access_token;
    ASSERT_NE(renewed, kept.access_token);
    clock.advance(auth::kValidateEvery); // b's hourly check finds its old token still valid
    EXPECT_EQ(b.access_token(), renewed);
    EXPECT_EQ(store_b.load().sign_in.access_token, renewed);
}

// A renewal the store could not take: the store still holds the token it replaced, whose
// renewal token is spent. That one is never taken back as if another copy had renewed.
TEST(SignInSession, ARenewalTheStoreCouldNotTakeIsNotUndoneByTheStore) {
    AuthSim sim;
    TempDir dir;
    TestClock clock;
    auth::MemoryTokenStore store;
    store.lock_path = dir.file("sign-in.lock");
    const StoredSignIn kept = sim.mint(4 * 3600);
    ASSERT_TRUE(store.save(kept));
    SignInSession s(sim.id, store, clock.clock());
    ASSERT_TRUE(s.start());
    store.fail_saves = "the keyring is locked";
    ASSERT_TRUE(s.renew_after_401(kept.access_token));
    const std::string renewed = s.access_token();
    ASSERT_NE(renewed, kept.access_token);
    EXPECT_EQ(store.load().sign_in.access_token, kept.access_token); // not kept

    clock.advance(auth::kValidateEvery); // the hourly check looks at the store again
    EXPECT_EQ(s.access_token(), renewed);
    EXPECT_TRUE(s.renew_after_401(renewed)); // renews with its own renewal token
    EXPECT_EQ(sim.counter("refresh_reuse"), 0);
}

// A sign-in that is not used because others may read its file is revoked by --logout.
TEST(SignInSession, LogoutTakesBackASignInThatOthersCouldRead) {
    AuthSim sim;
    TempDir dir;
    TestClock clock;
    auth::FileTokenStore store(dir.dir());
    const StoredSignIn kept = sim.mint(4 * 3600);
    ASSERT_TRUE(store.save(kept));
    std::filesystem::permissions(dir.file("credentials"), std::filesystem::perms(0644));
    SignInSession s(sim.id, store, clock.clock());
    std::vector<std::string> notes;
    s.set_notice([&notes](const std::string& n) { notes.push_back(n); });
    EXPECT_FALSE(s.start());
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("others may read"), std::string::npos) << notes[0];

    const std::string said = s.logout();
    EXPECT_EQ(said.rfind("Signed out:", 0), 0u) << said;
    EXPECT_EQ(sim.counter("revocations"), 1);
    EXPECT_EQ(sim.id.validate(kept.access_token).kind, auth::Validation::Kind::Invalid);
    const auth::StoreRead after = store.load();
    ASSERT_EQ(after.status, auth::StoreRead::Status::Found) << after.reason; // owner-only again
    EXPECT_FALSE(after.sign_in.signed_in());
    EXPECT_EQ(after.sign_in.client_id, kTestClientId);
}

} // namespace
} // namespace lc::test
