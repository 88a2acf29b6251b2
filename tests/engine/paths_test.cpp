/*
 * Checks where the settings live on disk, how they are read, changed and written back, and how
 * resource files are found. A typical test puts chosen bytes at config_file(), calls
 * Settings::load(), then compares the values the readers give and the exact bytes left on disk.
 * Three outcomes are told apart: a missing file is created with the defaults, a damaged one is
 * kept under a .bak name and replaced, and a usable one stays as it is until save(). The fixture
 * redirects the environment variables before each test body, so paths must be asked for inside the
 * test.
 */
#include "system/paths.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace kalamora {
namespace {

// Compared byte for byte with files and with serialize(), so member order, the two-space indent
// and the lack of a final newline are all part of the expectation.
const char* const DEFAULT_TEXT =
    "{\n"
    "  \"hotkeys\": {\n"
    "    \"telugu_toggle\": \"alt+t\",\n"
    "    \"english\": \"alt+e\"\n"
    "  },\n"
    "  \"current_language\": \"telugu\",\n"
    "  \"auto_start\": true,\n"
    "  \"show_notifications\": true\n"
    "}";

void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    // The Windows runtime removes a variable that is given an empty value, so there set_env(name,
    // "") has the same effect as this call.
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

// Reads in binary mode so that line ends are compared as they are on disk. A file that cannot be
// opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the old content. It does not create folders, so tests make the parent folder first; the
// stream closes on return, which puts the bytes in the file before load() looks at it.
void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Every test gets its own APPDATA and HOME; the real ones are never touched.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("kalamora-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that stopped before TearDown may have left this folder behind, and an old config
        // file would spoil the first-run test.
        fs::remove_all(root);
        fs::create_directories(root / "appdata");
        fs::create_directories(root / "home");
        set_env("APPDATA", (root / "appdata").string());
        set_env("HOME", (root / "home").string());
        // Windows names the home folder in USERPROFILE, other systems in HOME, so both lead to the
        // same test folder.
        set_env("USERPROFILE", (root / "home").string());
    }
    void TearDown() override { fs::remove_all(root); }

    // Only builds the path and creates nothing. It holds while APPDATA has the value from SetUp.
    fs::path config_file() const { return root / "appdata" / "Kalamora" / "config.json"; }
    fs::path root;
};

TEST_F(ConfigTest, FirstRunWritesTheExactDefaultFile) {
    Settings cfg = Settings::load();
    EXPECT_TRUE(fs::is_directory(root / "appdata" / "Kalamora"));
    EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT);
    EXPECT_EQ(cfg, Settings());
    cfg.set_auto_start(false);  // a copy: the defaults never change
    EXPECT_TRUE(Settings().auto_start());
    EXPECT_EQ(Settings().serialize(), DEFAULT_TEXT);
}

// An empty object is a usable file, unlike an empty file, which counts as damaged below. The
// defaults come from the readers and are not filled into the object.
TEST_F(ConfigTest, EmptyObjectIsReturnedUntouchedAndReadersUseDefaults) {
    fs::create_directories(config_file().parent_path());
    spit(config_file(), "{}");
    Settings cfg = Settings::load();
    EXPECT_EQ(cfg.serialize(), "{}");  // an empty object
    EXPECT_EQ(slurp(config_file()), "{}");
    EXPECT_EQ(cfg.toggle_hotkey().text, "alt+t");
    EXPECT_TRUE(cfg.show_notifications());
}

TEST_F(ConfigTest, SaveKeepsOrderUnknownMembersAndTeluguUnescaped) {
    fs::create_directories(config_file().parent_path());
    spit(config_file(), "{\"zeta\": 1, \"hotkeys\": {\"telugu_toggle\": \"f8\"}, \"note\": \"\u0C24\u0C46\"}");
    Settings cfg = Settings::load();
    cfg.set_auto_start(false);
    ASSERT_TRUE(cfg.save());
    EXPECT_EQ(slurp(config_file()),
              "{\n  \"zeta\": 1,\n  \"hotkeys\": {\n    \"telugu_toggle\": \"f8\"\n  },\n"
              "  \"note\": \"\u0C24\u0C46\",\n  \"auto_start\": false\n}");
    // The temporary name must be gone after a successful save.
    EXPECT_FALSE(fs::exists(config_file().string() + ".tmp"));
}

TEST_F(ConfigTest, DamagedFilesAreKeptAsBackupAndReplacedByDefaults) {
    const std::string damaged[] = {
        "{\"hotkeys\": {\"telugu_toggle\": \"alt+t\"",  // truncated
        "{\"a\": \"\xC3\x28\"}",                        // invalid UTF-8
        "[1, 2]",                                       // not an object
        "{\"hotkeys\": 5}",                             // hotkeys not an object
        "",
    };
    // From the second round on, the backup of the round before is already there, so the loop also
    // checks that a newer backup replaces an older one.
    for (const auto& bytes : damaged) {
        fs::create_directories(config_file().parent_path());
        spit(config_file(), bytes);
        testing::internal::CaptureStdout();
        Settings cfg = Settings::load();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cfg, Settings()) << bytes;
        EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT) << bytes;
        EXPECT_EQ(slurp(config_file().string() + ".bak"), bytes);
        EXPECT_NE(out.find("config.json.bak"), std::string::npos) << out;
        // One newline means the user gets exactly one line of output for each damaged file.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
}

#ifndef _WIN32
// Entries that are no small regular file are damaged: kept as they are
// under the backup name, never read to the end, never blocking.
TEST_F(ConfigTest, HostileEntriesAreKeptAsTheyAreAndDefaultsUsed) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> kept;
    };
    // Opening a fifo without a writer can block, and /dev/zero has no end. The large file is
    // well-formed JSON, so only its size can make it damaged: 2 << 20 letters plus 9 bytes around
    // them give 2097161 bytes, just over 2 MiB. The link checks use symlink_status, which looks at
    // the link itself; following the dangling one would report that nothing is there.
    const Case cases[] = {
        {"fifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)) && fs::read_symlink(p) == "/dev/zero"; }},
        {"directory", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"2 MiB file", [](const fs::path& p) { spit(p, "{\"a\": \"" + std::string(2 << 20, 'x') + "\"}"); },
         [](const fs::path& p) { return fs::file_size(p) > (2u << 20); }},
        {"dangling link", [](const fs::path& p) { fs::create_symlink("nowhere", p); },
         [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }},
    };
    for (const auto& c : cases) {
        fs::create_directories(config_file().parent_path());
        // The round before left a default config file and a backup. Both must go, since mkfifo and
        // create_symlink fail on a name that exists. remove_all deletes a link, not its target,
        // and also copes with the directory case.
        fs::remove_all(config_file());
        fs::remove_all(config_file().string() + ".bak");
        c.make(config_file());
        testing::internal::CaptureStdout();
        EXPECT_EQ(Settings::load(), Settings()) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT) << c.name;
        EXPECT_TRUE(c.kept(config_file().string() + ".bak")) << c.name;
        EXPECT_NE(out.find("kept it as"), std::string::npos) << c.name << ": " << out;
    }
}

// When the damaged file cannot be kept, nothing overwrites it.
TEST_F(ConfigTest, ADamagedFileThatCannotBeKeptIsNeverOverwritten) {
    // A folder with something in it holds the backup name, so a file cannot be renamed over it and
    // a plain remove cannot clear it. The call also creates the config folder that spit() needs.
    fs::create_directories(config_file().string() + ".bak/occupied");
    const std::string bytes = "{\"hotkeys\": ";
    spit(config_file(), bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Settings::load(), Settings());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(config_file()), bytes);
    EXPECT_NE(out.find("could not be kept"), std::string::npos) << out;
    EXPECT_EQ(out.find("kept it as"), std::string::npos) << out;
}
#endif

// A wrong type inside hotkeys costs only that one member, while a hotkeys member that is itself no
// object makes the whole file damaged.
TEST_F(ConfigTest, WrongTypedMembersFallBackToDefaultsWithoutRewriting) {
    fs::create_directories(config_file().parent_path());
    const std::string text = "{\"hotkeys\": {\"telugu_toggle\": 5}, \"auto_start\": \"yes\"}";
    spit(config_file(), text);
    Settings cfg = Settings::load();
    EXPECT_EQ(cfg.toggle_hotkey().text, "alt+t");
    EXPECT_EQ(cfg.english_hotkey().text, "alt+e");
    EXPECT_TRUE(cfg.auto_start());
    EXPECT_EQ(slurp(config_file()), text);
}

TEST_F(ConfigTest, UnwritableFolderFailsTheSaveButLoadStillGivesDefaults) {
    // A file where the folder should be: no write can succeed, even as root.
    spit(root / "appdata" / "Kalamora", "not a folder");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Settings().save());
    std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(out.rfind("Error saving config: ", 0), 0u) << out;

    // Captured to keep the expected messages out of the test log; the text is thrown away.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Settings::load(), Settings());
    testing::internal::GetCapturedStdout();
}

TEST_F(ConfigTest, EverySettingRoundTripsThroughTheFile) {
    Settings written;
    written.set_toggle_hotkey(Hotkey::parse("ctrl+shift+,"));
    written.set_auto_start(false);
    written.set_show_notifications(false);
    ASSERT_TRUE(written.save());
    const std::string bytes = slurp(config_file());

    const Settings read = Settings::load();
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.toggle_hotkey().text, "ctrl+shift+,");
    EXPECT_EQ(read.english_hotkey().text, "alt+e");
    EXPECT_FALSE(read.auto_start());
    EXPECT_FALSE(read.show_notifications());
    // Saving what was just loaded must give the same bytes, so repeated loads and saves do not
    // make the file drift.
    ASSERT_TRUE(read.save());
    EXPECT_EQ(slurp(config_file()), bytes);
    // Guards the comparison itself: an equality that always held would pass the check against
    // written.
    EXPECT_FALSE(Settings::load() == Settings());
}

// Files in the writer's layout, as earlier versions wrote them, come back
// byte for byte from a load and a save.
TEST_F(ConfigTest, ExistingFilesSaveBackByteForByte) {
    // The last file has its hotkeys in the other order, members the program does not know, a
    // nested list with null, and a fraction, all of which must survive.
    const std::string files[] = {
        DEFAULT_TEXT,
        "{}",
        "{\n  \"show_notifications\": false,\n  \"hotkeys\": {\n    \"english\": \"f9\",\n"
        "    \"telugu_toggle\": \"caps lock\",\n    \"extra\": [\n      1,\n      null\n    ]\n  },\n"
        "  \"theme\": {\n    \"name\": \"\u0C24\u0C46\",\n    \"scale\": 1.5\n  },\n  \"auto_start\": true\n}",
    };
    for (const auto& text : files) {
        fs::create_directories(config_file().parent_path());
        spit(config_file(), text);
        const Settings cfg = Settings::load();
        EXPECT_EQ(cfg.serialize(), text);
        ASSERT_TRUE(cfg.save());
        EXPECT_EQ(slurp(config_file()), text);
    }
}

TEST_F(ConfigTest, ReadersGiveEachMemberOrItsDefault) {
    struct Case {
        const char* file;
        const char* toggle;
        const char* english;
        bool auto_start;
        bool notifications;
    };
    // A value of the wrong type gives the default and is not converted: auto_start 0 reads as
    // true, and so does show_notifications "false". In the last row telugu_toggle stands outside
    // hotkeys, so it is ignored.
    const Case cases[] = {
        {"{}", "alt+t", "alt+e", true, true},
        {"{\"hotkeys\": {}}", "alt+t", "alt+e", true, true},
        {"{\"hotkeys\": {\"telugu_toggle\": \"f8\", \"english\": \"f9\"}}", "f8", "f9", true, true},
        {"{\"hotkeys\": {\"english\": null}, \"auto_start\": false}", "alt+t", "alt+e", false, true},
        {"{\"show_notifications\": false, \"auto_start\": 0}", "alt+t", "alt+e", true, false},
        {"{\"telugu_toggle\": \"f8\", \"show_notifications\": \"false\"}", "alt+t", "alt+e", true, true},
    };
    for (const auto& c : cases) {
        fs::create_directories(config_file().parent_path());
        spit(config_file(), c.file);
        const Settings cfg = Settings::load();
        EXPECT_EQ(cfg.toggle_hotkey().text, c.toggle) << c.file;
        EXPECT_EQ(cfg.english_hotkey().text, c.english) << c.file;
        EXPECT_EQ(cfg.auto_start(), c.auto_start) << c.file;
        EXPECT_EQ(cfg.show_notifications(), c.notifications) << c.file;
        // Reading fills no gaps on disk, even where members are missing or have the wrong type.
        EXPECT_EQ(slurp(config_file()), c.file);
    }
}

// The way of typing without an input method: its reader, its default kept
// out of the file, and the user's own programs.
TEST_F(ConfigTest, TypingWayAndWordEndPrograms) {
    fs::create_directories(config_file().parent_path());
    // The number 3 is no valid way, so the reader answers "automatic". The 7 in the list is
    // skipped by the reader but stays in the file.
    spit(config_file(), "{\"typing_way\": 3, \"word_end_programs\": [\"Foo\", 7, \"bar.exe\"]}");
    Settings cfg = Settings::load();
    EXPECT_EQ(cfg.typing_way(), "automatic");
    EXPECT_EQ(cfg.word_end_programs(), (std::vector<std::string>{"Foo", "bar.exe"}));
    cfg.set_typing_way("at_word_end");
    EXPECT_EQ(cfg.typing_way(), "at_word_end");
    // Setting the default removes the member, which is why typing_way is absent from the text
    // below.
    cfg.set_typing_way("automatic");
    EXPECT_EQ(cfg.serialize(), "{\n  \"word_end_programs\": [\n    \"Foo\",\n    7,\n    \"bar.exe\"\n  ]\n}");
    EXPECT_EQ(Settings().word_end_programs(), std::vector<std::string>{});
}

// Setters change their member in its place, or add it at the end; nothing
// else moves.
TEST_F(ConfigTest, SettersKeepOtherMembersAndTheirOrder) {
    fs::create_directories(config_file().parent_path());
    spit(config_file(), "{\"x\": 1, \"auto_start\": true, \"y\": [2]}");
    Settings cfg = Settings::load();
    cfg.set_auto_start(false);
    // There is no hotkeys object yet, so the first call adds one holding just this key, and the
    // second changes the value in place.
    cfg.set_toggle_hotkey(Hotkey::parse("f8"));
    cfg.set_toggle_hotkey(Hotkey::parse("f7"));
    // True is the default here too, but unlike typing_way this member is written out.
    cfg.set_show_notifications(true);
    EXPECT_EQ(cfg.serialize(),
              "{\n  \"x\": 1,\n  \"auto_start\": false,\n  \"y\": [\n    2\n  ],\n"
              "  \"hotkeys\": {\n    \"telugu_toggle\": \"f7\"\n  },\n  \"show_notifications\": true\n}");

    // Now the key sits between two others in an existing object and must keep its place there.
    spit(config_file(), "{\"hotkeys\": {\"english\": \"f9\", \"telugu_toggle\": \"f8\", \"z\": 0}}");
    cfg = Settings::load();
    cfg.set_toggle_hotkey(Hotkey::parse("alt+shift+t"));
    EXPECT_EQ(cfg.serialize(),
              "{\n  \"hotkeys\": {\n    \"english\": \"f9\",\n    \"telugu_toggle\": \"alt+shift+t\",\n"
              "    \"z\": 0\n  }\n}");
}

// A damaged file is kept; saving the defaults' copy later never touches it.
TEST_F(ConfigTest, ADamagedFileSurvivesLaterSaves) {
    fs::create_directories(config_file().parent_path());
    // The comma before the closing brace makes this invalid JSON.
    const std::string bytes = "{\"hotkeys\": {\"telugu_toggle\": \"f8\",}}";
    spit(config_file(), bytes);
    testing::internal::CaptureStdout();
    Settings cfg = Settings::load();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg.toggle_hotkey().text, "alt+t");
    cfg.set_toggle_hotkey(Hotkey::parse("f8"));
    ASSERT_TRUE(cfg.save());
    // The file is valid by now, so this load has nothing to back up and the earlier backup keeps
    // its bytes.
    EXPECT_EQ(Settings::load().toggle_hotkey().text, "f8");
    EXPECT_EQ(slurp(config_file().string() + ".bak"), bytes);
}

// An empty APPDATA counts the same as one that is not set.
TEST_F(ConfigTest, EmptyAppdataFallsBackToHome) {
    set_env("APPDATA", "");
    EXPECT_EQ(get_config_dir(), root / "home" / "Kalamora");
    unset_env("APPDATA");
    EXPECT_EQ(get_config_path(), root / "home" / "Kalamora" / "config.json");
    // SetUp created only the home folder, so asking for the paths is what made this one.
    EXPECT_TRUE(fs::is_directory(root / "home" / "Kalamora"));
}

// Needs no config folder, so it runs without the fixture and has to clean up its own variable. The
// first check expects the data folder to be reachable from where the test program lies.
TEST(ResourcePaths, FoundFromTheProgramOrTheOverride) {
    unset_env(RESOURCE_DIR_ENV);
    EXPECT_TRUE(fs::exists(get_resource_path(fs::path("data") / "telugu_rules.json")));
    set_env(RESOURCE_DIR_ENV, "/opt/elsewhere");
    EXPECT_EQ(get_resource_path("icon.png"), fs::path("/opt/elsewhere") / "icon.png");
    unset_env(RESOURCE_DIR_ENV);
}

}  // namespace
}  // namespace kalamora
