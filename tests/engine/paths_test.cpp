#include "engine/paths.h"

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
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Every test gets its own APPDATA and HOME; the real ones are never touched.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kalamora-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "appdata");
        fs::create_directories(root / "home");
        set_env("APPDATA", (root / "appdata").string());
        set_env("HOME", (root / "home").string());
        set_env("USERPROFILE", (root / "home").string());
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path config_file() const { return root / "appdata" / "Kalamora" / "config.json"; }
    fs::path root;
};

TEST_F(ConfigTest, FirstRunWritesTheExactDefaultFile) {
    Config cfg = load_config();
    EXPECT_TRUE(fs::is_directory(root / "appdata" / "Kalamora"));
    EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT);
    EXPECT_EQ(cfg, DEFAULT_CONFIG);
    cfg["auto_start"] = false;  // a copy: the constant never changes
    EXPECT_TRUE(DEFAULT_CONFIG["auto_start"].get<bool>());
    EXPECT_EQ(serialize_config(DEFAULT_CONFIG), DEFAULT_TEXT);
}

TEST_F(ConfigTest, EmptyObjectIsReturnedUntouchedAndReadersUseDefaults) {
    fs::create_directories(config_file().parent_path());
    spit(config_file(), "{}");
    Config cfg = load_config();
    EXPECT_TRUE(cfg.is_object());
    EXPECT_TRUE(cfg.empty());
    EXPECT_EQ(slurp(config_file()), "{}");
    EXPECT_EQ(config_hotkey(cfg, "telugu_toggle", "alt+t"), "alt+t");
    EXPECT_TRUE(config_bool(cfg, "show_notifications", true));
}

TEST_F(ConfigTest, SaveKeepsOrderUnknownMembersAndTeluguUnescaped) {
    fs::create_directories(config_file().parent_path());
    spit(config_file(), "{\"zeta\": 1, \"hotkeys\": {\"telugu_toggle\": \"f8\"}, \"note\": \"\u0C24\u0C46\"}");
    Config cfg = load_config();
    cfg["auto_start"] = false;
    ASSERT_TRUE(save_config(cfg));
    EXPECT_EQ(slurp(config_file()),
              "{\n  \"zeta\": 1,\n  \"hotkeys\": {\n    \"telugu_toggle\": \"f8\"\n  },\n"
              "  \"note\": \"\u0C24\u0C46\",\n  \"auto_start\": false\n}");
    EXPECT_FALSE(fs::exists(config_file().string() + ".tmp"));
}

TEST_F(ConfigTest, DamagedFilesAreKeptAsBackupAndReplacedByDefaults) {
    const std::string damaged[] = {
        "{\"hotkeys\": {\"telugu_toggle\": \"alt+t\"",  // truncated
        "{\"a\": \"\xC3\x28\"}",                        // invalid UTF-8
        "[1, 2]",                                        // not an object
        "{\"hotkeys\": 5}",                              // hotkeys not an object
        "",
    };
    for (const auto& bytes : damaged) {
        fs::create_directories(config_file().parent_path());
        spit(config_file(), bytes);
        testing::internal::CaptureStdout();
        Config cfg = load_config();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cfg, DEFAULT_CONFIG) << bytes;
        EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT) << bytes;
        EXPECT_EQ(slurp(config_file().string() + ".bak"), bytes);
        EXPECT_NE(out.find("config.json.bak"), std::string::npos) << out;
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
        fs::remove_all(config_file());
        fs::remove_all(config_file().string() + ".bak");
        c.make(config_file());
        testing::internal::CaptureStdout();
        EXPECT_EQ(load_config(), DEFAULT_CONFIG) << c.name;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(slurp(config_file()), DEFAULT_TEXT) << c.name;
        EXPECT_TRUE(c.kept(config_file().string() + ".bak")) << c.name;
        EXPECT_NE(out.find("kept it as"), std::string::npos) << c.name << ": " << out;
    }
}

// When the damaged file cannot be kept, nothing overwrites it.
TEST_F(ConfigTest, ADamagedFileThatCannotBeKeptIsNeverOverwritten) {
    fs::create_directories(config_file().string() + ".bak/occupied");
    const std::string bytes = "{\"hotkeys\": ";
    spit(config_file(), bytes);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_config(), DEFAULT_CONFIG);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slurp(config_file()), bytes);
    EXPECT_NE(out.find("could not be kept"), std::string::npos) << out;
    EXPECT_EQ(out.find("kept it as"), std::string::npos) << out;
}
#endif

TEST_F(ConfigTest, WrongTypedMembersFallBackToDefaultsWithoutRewriting) {
    fs::create_directories(config_file().parent_path());
    const std::string text = "{\"hotkeys\": {\"telugu_toggle\": 5}, \"auto_start\": \"yes\"}";
    spit(config_file(), text);
    Config cfg = load_config();
    EXPECT_EQ(config_hotkey(cfg, "telugu_toggle", "alt+t"), "alt+t");
    EXPECT_EQ(config_hotkey(cfg, "english", "alt+e"), "alt+e");
    EXPECT_TRUE(config_bool(cfg, "auto_start", true));
    EXPECT_EQ(slurp(config_file()), text);
}

TEST_F(ConfigTest, UnwritableFolderFailsTheSaveButLoadStillGivesDefaults) {
    // A file where the folder should be: no write can succeed, even as root.
    spit(root / "appdata" / "Kalamora", "not a folder");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(save_config(DEFAULT_CONFIG));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Error saving config: ", 0), 0u) << out;

    testing::internal::CaptureStdout();
    EXPECT_EQ(load_config(), DEFAULT_CONFIG);
    testing::internal::GetCapturedStdout();
}

TEST_F(ConfigTest, EmptyAppdataFallsBackToHome) {
    set_env("APPDATA", "");
    EXPECT_EQ(get_config_dir(), root / "home" / "Kalamora");
    unset_env("APPDATA");
    EXPECT_EQ(get_config_path(), root / "home" / "Kalamora" / "config.json");
    EXPECT_TRUE(fs::is_directory(root / "home" / "Kalamora"));
}

TEST(ResourcePaths, FoundFromTheProgramOrTheOverride) {
    unset_env(RESOURCE_DIR_ENV);
    EXPECT_TRUE(fs::exists(get_resource_path(fs::path("data") / "telugu_rules.json")));
    set_env(RESOURCE_DIR_ENV, "/opt/elsewhere");
    EXPECT_EQ(get_resource_path("icon.png"), fs::path("/opt/elsewhere") / "icon.png");
    unset_env(RESOURCE_DIR_ENV);
}

}  // namespace
}  // namespace kalamora
