// A copy started on a data folder that a running copy holds ends with status 6 before any
// sign-in work: it checks no token, renews none and writes nothing, so it cannot spend the
// running copy's renewal token.
#include "auth/token_store.h"
#include "auth_sim.h"
#include "platform/file.h"
#include "support/spawn.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lc::test {
namespace {

TEST(SecondCopy, EndsBeforeAnySignInWork) {
    AuthSim sim;
    TempDir data;
    auth::StoredSignIn kept = sim.mint(60); // less than ten minutes: due for renewal
    kept.expires_at = 1;
    data.write("credentials", auth::format_sign_in(kept));
    ASSERT_EQ(::chmod(data.file("credentials").c_str(), 0600), 0);
    const std::string stored = data.read("credentials");
    bool in_use = false;
    std::string error;
    const DataDirLock running = DataDirLock::take(DataDir(data.dir()), in_use, error);
    ASSERT_TRUE(running.held()) << error;
    const int validations = sim.counter("validations");

    const pid_t pid =
        spawn_process({LUMACAST_BINARY_DIR "/lumacast", "--headless", "--data-dir", data.dir(),
                       "--api", "helix", "--api-host", sim.sim.host(), "--id-host", sim.sim.host(),
                       "--ca-file", sim.sim.ca_file(), "--channel", "vardo"},
                      {"LUMACAST_CLIENT_ID=" + std::string(kTestClientId),
                       // No keyring: the sign-in is the file's.
                       "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    const std::optional<int> status = wait_exit(pid, std::chrono::seconds(60));
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 6);
    EXPECT_EQ(sim.counter("validations"), validations);
    EXPECT_EQ(sim.counter("refreshes"), 0);
    EXPECT_EQ(data.read("credentials"), stored);
}

} // namespace
} // namespace lc::test
