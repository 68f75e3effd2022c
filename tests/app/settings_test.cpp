#include "app/settings.h"
#include "support/temp_dir.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <vector>

namespace lc {
namespace {

using test::TempDir;

TEST(ParseIniInteger, DecimalHexAndRefusals) {
    struct Case {
        std::string_view text;
        bool ok;
        std::int32_t value;
    };
    const Case cases[] = {
        {"266", true, 266},
        {" 12 ", true, 12},
        {"-5", true, -5},
        {"0x10", true, 16},
        {"0X1f", true, 31},
        {"-0x10", true, -16},
        {"abc", false, 0},
        {"", false, 0},
        {"12abc", false, 0},
        {"0x", false, 0},
        {"0xZZ", false, 0},
        {"--1", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, -2147483647 - 1},
        {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        std::int32_t v = 0;
        EXPECT_EQ(parse_ini_integer(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(IniFile, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    TempDir tmp;
    IniFile ini(tmp.file("Lumacast.INI"));
    EXPECT_EQ(ini.ReadInteger("SCREEN", "width", 266), 266);
    EXPECT_EQ(ini.ReadString("CHANNEL", "NAME", "vardo"), "vardo");
    EXPECT_FALSE(tmp.exists("Lumacast.INI"));

    ini.WriteInteger("SCREEN", "OnTop", 1);
    ini.WriteInteger("SOUND", "Chat", 1);
    ini.WriteInteger("SCREEN", "left", -20);
    EXPECT_EQ(tmp.read("Lumacast.INI"), "[SCREEN]\nOnTop=1\nleft=-20\n\n[SOUND]\nChat=1\n");
    EXPECT_EQ(ini.ReadInteger("screen", "LEFT", 0), -20);
}

TEST(IniFile, FindsNamesInAnyCaseAndReadsValuesLikeTheProfileFunctions) {
    TempDir tmp;
    tmp.write("s.ini", "; my settings\n[screen]\nLeft = 40\nwidth=abc\nheight=0x100\n"
                       "[Channel]\nname=\n[SOUND]\nStatus=2\n[CHANNEL]\nNAME=second\n");
    IniFile ini(tmp.file("s.ini"));
    EXPECT_EQ(ini.ReadInteger("SCREEN", "left", 0), 40);
    EXPECT_EQ(ini.ReadInteger("SCREEN", "width", 266), 266); // no number: default
    EXPECT_EQ(ini.ReadInteger("SCREEN", "height", 600), 256);
    EXPECT_EQ(ini.ReadInteger("SOUND", "Status", 0), 2);
    // An empty value is a value: the key exists, so the default does not apply. The first
    // section of a name wins.
    EXPECT_EQ(ini.ReadString("CHANNEL", "NAME", "vardo"), "");
}

TEST(IniFile, WriteKeepsTheRestOfAHandEditedFile) {
    TempDir tmp;
    tmp.write("s.ini", "; comment on top\r\n[Screen]\r\n; where the window stands\r\nleft=1\r\n"
                       "custom=keep me\r\n\r\n[Other]\r\nx=y\r\n");
    IniFile ini(tmp.file("s.ini"));
    ini.WriteInteger("SCREEN", "LEFT", 5); // existing key: replaced in place
    ini.WriteInteger("SCREEN", "top", 7);  // new key: at the end of its section
    ini.WriteString("CHANNEL", "NAME", "abc");
    EXPECT_EQ(tmp.read("s.ini"),
              "; comment on top\r\n[Screen]\r\n; where the window stands\r\nLEFT=5\r\n"
              "custom=keep me\r\ntop=7\r\n\r\n[Other]\r\nx=y\r\n\r\n[CHANNEL]\r\nNAME=abc\r\n");
}

// Writing back the value a key has leaves the file alone (it is not replaced: same inode);
// a key written in another form is written.
TEST(IniFile, AWriteThatChangesNothingLeavesTheFileAlone) {
    TempDir tmp;
    tmp.write("s.ini", "[SCREEN]\nOnTop=1\nleft = 5\n");
    const auto inode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(tmp.file("s.ini").c_str(), &st), 0);
        return st.st_ino;
    };
    const auto before = inode();
    IniFile ini(tmp.file("s.ini"));
    ini.WriteInteger("SCREEN", "OnTop", 1);
    EXPECT_EQ(inode(), before);
    ini.WriteInteger("SCREEN", "left", 5);
    EXPECT_EQ(tmp.read("s.ini"), "[SCREEN]\nOnTop=1\nleft=5\n");
}

TEST(IniFile, RefusedWriteNamesTheFileAndChangesNothing) {
    TempDir tmp;
    tmp.write("s.ini", "[SCREEN]\nOnTop=0\n");
    // A folder that cannot take the temporary file: read-only for a normal user, and a path
    // through a plain file, which refuses even root.
    std::vector<std::string> paths = {tmp.file("s.ini") + "/s.ini"};
    if (!test::running_as_root())
        paths.push_back(tmp.file("s.ini"));
    ::chmod(tmp.path().c_str(), 0555);
    for (const auto& path : paths) {
        IniFile ini(path);
        try {
            ini.WriteInteger("SCREEN", "OnTop", 1);
            ADD_FAILURE() << "the write should have been refused: " << path;
        } catch (const SettingsError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
    ::chmod(tmp.path().c_str(), 0755);
    EXPECT_EQ(tmp.read("s.ini"), "[SCREEN]\nOnTop=0\n");
}

TEST(IniFile, ValueWithLineBreakIsRefused) {
    TempDir tmp;
    IniFile ini(tmp.file("s.ini"));
    EXPECT_THROW(ini.WriteString("CHANNEL", "NAME", "a\n[SCREEN]"), std::invalid_argument);
    EXPECT_FALSE(tmp.exists("s.ini"));
}

// An editor's byte-order mark must not hide the first section: a write would add a second
// [SCREEN] that later reads never see.
TEST(IniFile, AByteOrderMarkHidesNoSection) {
    TempDir tmp;
    tmp.write("s.ini", "\xEF\xBB\xBF[SCREEN]\r\nOnTop=0\r\n");
    IniFile ini(tmp.file("s.ini"));
    EXPECT_EQ(ini.ReadInteger("SCREEN", "OnTop", 1), 0);
    ini.WriteInteger("SCREEN", "OnTop", 1);
    EXPECT_EQ(tmp.read("s.ini"), "\xEF\xBB\xBF[SCREEN]\r\nOnTop=1\r\n");
}

// chmod 0444 is how a user freezes the settings: the file stays as it is (a rename over it
// would replace it anyway), and the program says once that nothing is stored.
TEST(IniFile, AReadOnlyFileIsKeptAndSaidOnce) {
    TempDir tmp;
    const std::string frozen = "[SCREEN]\nOnTop=0\n";
    tmp.write("s.ini", frozen);
    ::chmod(tmp.file("s.ini").c_str(), 0444);
    IniFile ini(tmp.file("s.ini"));
    std::vector<std::string> said;
    ini.set_not_stored_handler([&](const std::string& text) { said.push_back(text); });
    ini.WriteInteger("SCREEN", "OnTop", 1);
    ini.WriteString("CHANNEL", "NAME", "other");
    EXPECT_EQ(tmp.read("s.ini"), frozen);
    struct stat st {};
    ASSERT_EQ(::stat(tmp.file("s.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("read-only"), std::string::npos) << said[0];
    EXPECT_EQ(ini.ReadInteger("SCREEN", "OnTop", 1), 0);
}

TEST(IniFile, ASymlinkedFileStaysALink) {
    TempDir tmp;
    tmp.write("real.ini", "[SCREEN]\nOnTop=0\n");
    std::filesystem::create_symlink(tmp.file("real.ini"), tmp.file("s.ini"));
    IniFile ini(tmp.file("s.ini"));
    ini.WriteInteger("SCREEN", "OnTop", 1);
    EXPECT_TRUE(std::filesystem::is_symlink(tmp.file("s.ini")));
    EXPECT_EQ(tmp.read("real.ini"), "[SCREEN]\nOnTop=1\n");
}

} // namespace
} // namespace lc
