/*
 * Gives tests a throwaway folder tree, small file helpers and message boxes that only take notes.
 * SandboxTest points the settings variables at its folder and installs its RecordingBoxes before
 * each test, then undoes the installation and deletes the folder afterwards. A test reads
 * boxes.shown to see what the user would have been told, in call order.
 */
#pragma once
// Shared fixtures for the Qt tests: private settings and resource folders,
// and message boxes that record instead of showing.
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "ui/message_boxes.h"

namespace kalamora::testing_support {

struct ShownBox {
    std::string kind;
    QString title;
    QString text;
};

class RecordingBoxes : public MessageBoxes {
public:
    void warning(QWidget*, const QString& t, const QString& x) override { shown.push_back({"warning", t, x}); }
    void information(QWidget*, const QString& t, const QString& x) override { shown.push_back({"information", t, x}); }
    void critical(QWidget*, const QString& t, const QString& x) override { shown.push_back({"critical", t, x}); }
    bool question(QWidget*, const QString& t, const QString& x) override {
        shown.push_back({"question", t, x});
        return answer_yes;
    }
    // Entries are appended in the order of the calls and are not cleared by the class itself.
    std::vector<ShownBox> shown;
    // Read at the moment of each question, so a test must set it before the code under test asks.
    bool answer_yes = false;  // what every question is answered
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces existing contents. Binary mode here and in slurp keeps line endings as they are, so
// bytes can be compared exactly.
inline void spit(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A temporary APPDATA, HOME and XDG_CONFIG_HOME for one test; message boxes
// are recorded.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::filesystem::temp_directory_path() /
               (std::string("kalamora-") + info->test_suite_name() + "-" + info->name());
        // The folder name is the same on every run of a test, so leftovers of a run that never
        // reached TearDown have to go first.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "appdata");
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "xdg").c_str(), 1);
        set_message_boxes(&boxes);
    }
    void TearDown() override {
        // The boxes are a member of the fixture, so the pointer to them must be withdrawn before
        // the fixture is destroyed.
        set_message_boxes(nullptr);
        // SetUp does not set this one; a test may, and the value would otherwise carry over to the
        // next test in the process.
        unsetenv("KALAMORA_RESOURCE_DIR");
        std::filesystem::remove_all(root);
    }
    std::filesystem::path config_file() const { return root / "appdata" / "Kalamora" / "config.json"; }

    std::filesystem::path root;
    RecordingBoxes boxes;
};

}  // namespace kalamora::testing_support
