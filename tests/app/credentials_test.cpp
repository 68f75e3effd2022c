// What a run signs in with: the client id's sources in order, a token from the environment
// used as it is, and `--login`, a headless run and `--logout` against the simulator with the
// sign-in kept in the data folder's file.
#include "app/signin/credentials.h"
#include "headless_run.h"

#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

namespace lc {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;

// The map is moved into the returned function, which therefore stays usable after the caller's
// temporary is gone. A name that is not in the map gives no value, which differs from a variable
// set to an empty string.
EnvLookup lookup(Env env) {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        const auto it = env.find(name);
        if (it == env.end())
            return std::nullopt;
        return it->second;
    };
}

TEST(ClientId, TheEnvironmentThenTheBuiltInThenTheKeptOne) {
    using S = ClientIdChoice::Source;
    struct Case {
        Env env;
        const char* built_in;
        const char* kept;
        const char* id;
        S source;
    };
    // Each row leaves out the sources ahead of the expected one. The second shows that a variable
    // set to nothing counts as not set, so the built-in id wins over the kept one.
    const Case cases[] = {
        {{{"LUMACAST_CLIENT_ID", "envid"}}, "builtin", "kept", "envid", S::Environment},
        {{{"LUMACAST_CLIENT_ID", ""}}, "builtin", "kept", "builtin", S::BuiltIn},
        {{}, "", "kept", "kept", S::Kept},
        {{}, "", "", "", S::None},
    };
    for (const Case& c : cases) {
        const ClientIdChoice got = choose_client_id(lookup(c.env), c.built_in, c.kept);
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.source, c.source);
    }
    try {
        // An id with a line break is refused with an error. The message has to name the variable,
        // so the user can find it, but must not repeat the value.
        choose_client_id(lookup({{"LUMACAST_CLIENT_ID", "SECRET\r\nX: y"}}), "", "");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("LUMACAST_CLIENT_ID"), std::string::npos);
        EXPECT_EQ(message.find("SECRET"), std::string::npos);
    }
}

// The parts own the store; `store` is a plain pointer for looking into it, taken before the move,
// and must not be used once the owner has destroyed it. The built-in id is cleared so that the one
// of this build cannot change a result.
ProgramSignIn::Parts memory_parts(auth::MemoryTokenStore*& store) {
    ProgramSignIn::Parts parts;
    auto memory = std::make_unique<auth::MemoryTokenStore>();
    store = memory.get();
    parts.store = std::move(memory);
    parts.built_in_client_id = "";
    return parts;
}

TEST(ProgramSignIn, ATokenFromTheEnvironmentIsUsedAsItIsAndNothingIsKept) {
    auth::MemoryTokenStore* store = nullptr;
    ProgramSignIn sign_in(Options{},
                          lookup({{"LUMACAST_CLIENT_ID", "id"}, {"LUMACAST_ACCESS_TOKEN", "tok"}}),
                          memory_parts(store));
    sign_in.start(nullptr);
    EXPECT_EQ(sign_in.session(), nullptr);
    const HttpCredentials got = sign_in.stages_config().credentials();
    EXPECT_EQ(got.client_id, "id");
    EXPECT_EQ(got.access_token, "tok");
    EXPECT_FALSE(sign_in.access()->renew_after_401("tok")); // nothing to refresh
    // This has to be checked before the next sign-in is made, because memory_parts then points
    // `store` at a new one.
    EXPECT_EQ(store->saves, 0);

    ProgramSignIn without_id(Options{}, lookup({{"LUMACAST_ACCESS_TOKEN", "tok"}}),
                             memory_parts(store));
    // A token without a client id is noticed only when credentials are asked for, whereas a token
    // with a line break already makes the constructor throw.
    EXPECT_THROW(without_id.stages_config().credentials(), SignInNeeded);
    EXPECT_THROW(
        ProgramSignIn(Options{}, lookup({{"LUMACAST_ACCESS_TOKEN", "a\nb"}}), memory_parts(store)),
        std::runtime_error);
}

// Signs in with `lumacast --login` as the program does, with a file in `data`.
struct HeadlessSignIn {
    HeadlessSignIn(const test::SimProcess& sim, const test::TempDir& data) {
        options = test::sim_options(sim, data);
        // The sign-in requests have a host of their own, which must lead to the simulator too.
        options.id_host = sim.host();
    }
    // Each call makes a new sign-in over the same data folder, as a new run of the program would.
    // What one leaves for the next goes through the file. The sign-in reads `waited` through this
    // object, so the helper has to outlive it.
    std::unique_ptr<ProgramSignIn> make(Env env = {{"LUMACAST_CLIENT_ID", "headlesstest"}}) {
        ProgramSignIn::Parts parts;
        parts.store = std::make_unique<auth::FileTokenStore>(options.data_dir);
        parts.built_in_client_id = "";
        parts.ticks = [this] {
            return std::chrono::steady_clock::time_point(waited);
        };
        return std::make_unique<ProgramSignIn>(options, lookup(std::move(env)), std::move(parts));
    }
    // The login's waits pass at once: they move the time the sign-in's polls are paced by.
    auth::LoginIo io(std::ostream& out, std::ostream& err) {
        return {out, err, [this](std::chrono::milliseconds time) {
                    waited += time;
                    return true;
                }};
    }
    Options options;
    // Shared by the waits of io() and the clock of make(): a wait of 5 seconds moves the clock on
    // by 5 seconds without any real delay.
    std::chrono::milliseconds waited{0};
};

TEST(ProgramSignIn, LoginThenAHeadlessRunThenLogout) {
    test::SimProcess sim({"--device-interval", "0", "--oauth-approve-after", "2"});
    test::TempDir data;
    HeadlessSignIn h(sim, data);

    std::ostringstream out;
    std::ostringstream err;
    // The sign-in object is gone at the end of this statement, so the later runs can know the
    // token only from the file.
    const int status = h.make()->login(h.io(out, err));
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_NE(out.str().find("Signed in as vardo"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("The sign-in is kept in the file " + data.file("credentials")),
              std::string::npos)
        << out.str();
    struct stat st {};
    ASSERT_EQ(::stat(data.file("credentials").c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type. 0600 lets the owner read and
    // write and gives nobody else access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string kept = data.read("credentials");
    EXPECT_NE(kept.find("client_id=headlesstest\n"), std::string::npos);

    // A later run uses the kept sign-in; the client id of the sign-in goes with its token.
    auto run = h.make({{"LUMACAST_CLIENT_ID", "otherid"}});
    std::vector<std::string> notes;
    run->start([&](const std::string& n) { notes.push_back(n); });
    EXPECT_TRUE(notes.empty());
    // The environment now names another id, yet the kept one has to win: a token belongs to the
    // client id it was issued to.
    const HttpCredentials used = run->stages_config().credentials();
    EXPECT_EQ(used.client_id, "headlesstest");
    EXPECT_NE(kept.find("access_token=" + used.access_token + "\n"), std::string::npos);
    const test::Outcome o = test::run_program(h.options, run->stages_config());
    EXPECT_EQ(o.status, kExitOk) << o.err;
    // The token must not show up in anything the run prints, on either stream.
    EXPECT_EQ(o.out.find(used.access_token), std::string::npos);
    EXPECT_EQ(o.err.find(used.access_token), std::string::npos);

    std::ostringstream said;
    EXPECT_EQ(h.make()->logout(said, err), 0);
    EXPECT_NE(said.str().find("revoked"), std::string::npos) << said.str();
    // `used` still holds the token from before the logout, so this shows that it was removed from
    // the file and not just revoked.
    EXPECT_EQ(data.read("credentials").find(used.access_token), std::string::npos);

    // Signed out: a headless run says how to sign in, and fails.
    auto after = h.make();
    after->start(nullptr);
    const test::Outcome refused = test::run_program(h.options, after->stages_config());
    EXPECT_EQ(refused.status, kExitFailed);
    EXPECT_NE(refused.err.find("lumacast --login"), std::string::npos) << refused.err;
}

TEST(ProgramSignIn, AFileOthersCanReadIsRefusedAndSaysWhy) {
    test::SimProcess sim;
    test::TempDir data;
    HeadlessSignIn h(sim, data);
    // The file is written by hand and then opened to others; setting the mode explicitly makes the
    // test independent of the umask.
    data.write("credentials", "client_id=x\naccess_token=stolen\n");
    ::chmod(data.file("credentials").c_str(), 0644);
    auto run = h.make();
    std::vector<std::string> notes;
    run->start([&](const std::string& n) { notes.push_back(n); });
    // One note is expected, giving the reason and the mode but not the token in the file.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("others may read or change it (mode 0644)"), std::string::npos);
    EXPECT_EQ(notes[0].find("stolen"), std::string::npos);
    // The refused file counts as no sign-in at all: its token is not used, even though the
    // environment supplies a client id.
    EXPECT_THROW(run->stages_config().credentials(), SignInNeeded);
}

TEST(ProgramSignIn, LoginWithoutAnyClientIdSaysWhereToGetOne) {
    test::SimProcess sim;
    test::TempDir data;
    HeadlessSignIn h(sim, data);
    std::ostringstream out;
    std::ostringstream err;
    // The empty environment replaces the default one of make(), the built-in id is cleared there
    // and the folder holds no file, so none of the three sources has an id.
    EXPECT_EQ(h.make({})->login(h.io(out, err)), auth::kExitSignInFailed);
    const std::string said = err.str();
    EXPECT_NE(said.find("No client id: set LUMACAST_CLIENT_ID"), std::string::npos);
    // One line break means the whole message is a single line, with no second error after it.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
}

} // namespace
} // namespace lc
