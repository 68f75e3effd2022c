// The sign-in's text and the owner-only file it is kept in where no keyring runs.
#include "auth/token_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lc::test {
namespace {

using auth::StoredSignIn;
using auth::StoreRead;

// The access token is distinctive text, so that a test can search a message for it and show it did
// not leak. The mark refresh_in_flight is left at its default here, and a test that needs it sets
// it.
StoredSignIn sample() {
    StoredSignIn s;
    s.client_id = "abc123";
    s.access_token = "acc0123456789";
    s.refresh_token = "ref0123456789";
    s.expires_at = 1'800'014'400;
    s.login = "vardo";
    s.user_id = "141981764";
    s.scopes = {"moderator:read:followers", "chat:read"};
    return s;
}

// Compares field by field, so a failure names the field that differs. A field added to
// StoredSignIn must be added here too, or a round trip that loses it still passes.
void expect_same(const StoredSignIn& a, const StoredSignIn& b) {
    EXPECT_EQ(a.client_id, b.client_id);
    EXPECT_EQ(a.access_token, b.access_token);
    EXPECT_EQ(a.refresh_token, b.refresh_token);
    EXPECT_EQ(a.expires_at, b.expires_at);
    EXPECT_EQ(a.login, b.login);
    EXPECT_EQ(a.user_id, b.user_id);
    EXPECT_EQ(a.scopes, b.scopes);
    EXPECT_EQ(a.refresh_in_flight, b.refresh_in_flight);
}

TEST(SignInText, RoundTripsAndRefusesWhatCouldEndALineOrHeader) {
    StoredSignIn s = sample();
    // The mark keeps a later run from sending a renewal token twice, so it has to survive the text
    // form like the tokens do.
    s.refresh_in_flight = true;
    const auto back = auth::parse_sign_in(auth::format_sign_in(s));
    ASSERT_TRUE(back);
    expect_same(*back, s);

    struct Case {
        const char* text;
        bool ok;
    };
    // Unknown keys are skipped, but a bad value under a known key refuses the whole text. The
    // twenty nines exceed even an unsigned 64-bit number (about 1.8e19), so they must be refused,
    // not wrapped. In "a\x01z" the letter after the escape must not be a hex digit, or the
    // compiler would read it as part of the escape.
    const Case cases[] = {
        {"access_token=abc\r\nlogin=ann\r\n", true}, // CR LF from an editor
        {"# only a comment\n", true},
        {"unknown_key=whatever\naccess_token=abc\n", true},
        {"access_token=\n", true}, // empty: not signed in
        {"access_token=a b\n", false},
        {"access_token=a\x01z\n", false},
        {"login=ann-marie\n", false},
        {"user_id=12a\n", false},
        {"expires_at=-5\n", false},
        {"expires_at=99999999999999999999\n", false},
        {"refresh_in_flight=yes\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(auth::parse_sign_in(c.text).has_value(), c.ok) << c.text;
    // A line of # signs is a comment and would parse, so only the length, one byte over the limit,
    // can be the cause of the refusal. The token of plain letters below works the same way.
    EXPECT_FALSE(auth::parse_sign_in(std::string(auth::kMaxSignInText + 1, '#')));
    EXPECT_FALSE(auth::token_text_ok(std::string(auth::kMaxTokenBytes + 1, 'a')));
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. When stat
// fails, the zeroed struct gives 0, which no check for 0600 accepts.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(CredentialsFile, IsWrittenOwnerOnlyAndReadBack) {
    TempDir dir;
    auth::FileTokenStore store(dir.dir());
    EXPECT_EQ(store.load().status, StoreRead::Status::Empty);
    const mode_t old_mask = ::umask(0); // a lax umask must not open the file up
    // The umask belongs to the whole process and a failing ASSERT returns at once, so the result
    // is only stored here and checked after the old mask is back.
    const Status saved = store.save(sample());
    ::umask(old_mask);
    // Comparing the text first makes a failed save print its reason.
    ASSERT_EQ(saved.error(), "");
    ASSERT_TRUE(saved);
    EXPECT_EQ(mode_of(dir.file("credentials")), 0600u);
    const StoreRead read = store.load();
    ASSERT_EQ(read.status, StoreRead::Status::Found);
    expect_same(read.sign_in, sample());
    EXPECT_FALSE(dir.exists("credentials.tmp"));
    ASSERT_TRUE(store.clear());
    EXPECT_EQ(store.load().status, StoreRead::Status::Empty);
}

TEST(CredentialsFile, IsRefusedWithTheReasonWhenOthersCouldReadItOrItIsNoPlainFile) {
    struct Case {
        mode_t mode;
        const char* reason;
    };
    // 0640 opens the file to the group alone, and 0602 lets others write but not read: either is
    // enough to refuse it.
    for (const Case c :
         {Case{0644, "(mode 0644)"}, Case{0640, "(mode 0640)"}, Case{0602, "(mode 0602)"}}) {
        TempDir dir;
        auth::FileTokenStore store(dir.dir());
        ASSERT_TRUE(store.save(sample()));
        ::chmod(dir.file("credentials").c_str(), c.mode);
        const StoreRead read = store.load();
        EXPECT_EQ(read.status, StoreRead::Status::Refused);
        // The reason must help the user find the file, so it holds the path and the mode, but no
        // token.
        EXPECT_NE(read.reason.find("others may read or change it"), std::string::npos);
        EXPECT_NE(read.reason.find(c.reason), std::string::npos) << read.reason;
        EXPECT_NE(read.reason.find(dir.file("credentials")), std::string::npos);
        EXPECT_EQ(read.reason.find(sample().access_token), std::string::npos);
        EXPECT_FALSE(read.sign_in.signed_in());
        // Signing in again replaces it with a private one.
        ASSERT_TRUE(store.save(sample()));
        EXPECT_EQ(mode_of(dir.file("credentials")), 0600u);
        EXPECT_EQ(store.load().status, StoreRead::Status::Found);
    }

    TempDir dir;
    auth::FileTokenStore store(dir.dir());
    dir.write("elsewhere", auth::format_sign_in(sample()));
    ::chmod(dir.file("elsewhere").c_str(), 0600);
    // The target is owner-only and holds a valid sign-in, so the link alone causes the refusal.
    std::filesystem::create_symlink(dir.file("elsewhere"), dir.file("credentials"));
    EXPECT_EQ(store.load().status, StoreRead::Status::Refused);
    EXPECT_NE(store.load().reason.find("symbolic link"), std::string::npos);

    TempDir dir2;
    std::filesystem::create_directory(dir2.file("credentials"));
    auth::FileTokenStore store2(dir2.dir());
    EXPECT_EQ(store2.load().status, StoreRead::Status::Refused);
    EXPECT_NE(store2.load().reason.find("not a plain file"), std::string::npos);

    TempDir dir3;
    // With mode 0600 set below, the file passes the permission check, and the blank inside the
    // token is what refuses it.
    dir3.write("credentials", "access_token=a b\n");
    ::chmod(dir3.file("credentials").c_str(), 0600);
    EXPECT_EQ(auth::FileTokenStore(dir3.dir()).load().status, StoreRead::Status::Refused);
}

TEST(MissingScopes, EachScopeNamesWhatWillNotWork) {
    EXPECT_TRUE(auth::missing_scope_notes(auth::split_scopes(auth::kSignInScopes)).empty());
    // The scopes given are those granted; the notes name the ones left out.
    const auto notes = auth::missing_scope_notes({"chat:read", "moderator:read:chatters"});
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "moderator:read:followers missing: the follower list cannot be downloaded");
    EXPECT_EQ(notes[1], "moderation:read missing: moderators are read from chat badges only");
}

} // namespace
} // namespace lc::test
