// The suggestion list through a facility: Tab and Shift+Tab choose a word
// in the simulated editor, and the listener hears every change of the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/suggester.h"
#include "engine/word_dictionary.h"
#include "platform/memory/memory_keyboard.h"

namespace kalamora {
namespace {

// The rules give "nenu" and "miru" a short vowel where the dictionary words have the long one, so
// these words can be typed only by choosing them from the list.
const std::string NENU_WORD = "\u0C28\u0C47\u0C28\u0C41";   // నేను
const std::string NENU_RULES = "\u0C28\u0C46\u0C28\u0C41";  // నెను, the rules' output for "nenu"
const std::string MIRU_WORD = "\u0C2E\u0C40\u0C30\u0C41";   // మీరు
const std::string MIRU_RULES = "\u0C2E\u0C3F\u0C30\u0C41";  // మిరు

// Builds the dictionary's bytes in memory and reads them back, so no file is needed. Neither
// NENU_RULES nor MIRU_RULES is among the four words, so a list with both spellings got one from
// here and the other from the conversion rules.
std::shared_ptr<const Suggester> fixture_suggester() {
    auto dictionary = std::make_shared<const WordDictionary>(WordDictionary::from_bytes(WordDictionary::build(
        {{NENU_WORD, 1000}, {MIRU_WORD, 800}, {"\u0C05\u0C2E\u0C4D\u0C2E", 500}, {"\u0C28\u0C3E\u0C28\u0C41", 20}})));
    return std::make_shared<const Suggester>(std::move(dictionary));
}

// A simulated editor in Telugu mode with the fixture's suggestions, and
// every list its listener heard.
struct Editor {
    // The listener goes in first, before start and before a suggester can offer anything, so told
    // misses no list. It holds this object's address, so an Editor must stay where it was built: a
    // copy's listener would still write to the first one's told.
    Editor() {
        kb.set_suggestion_listener([this](const ShownSuggestions& shown) { told.push_back(shown); });
        kb.start([](const std::string& d) { ADD_FAILURE() << d; });
        kb.set_suggester(fixture_suggester(), SuggestionOptions{});
        kb.set_telugu(true);
    }

    // Sends one press per byte, named by that byte, so latin must be ASCII letters; keys with
    // longer names, such as "space", go to kb.press.
    void type(const std::string& latin) {
        for (char c : latin) kb.press(std::string(1, c));
    }

    // press returns whether the key got through to the editor, so false here means that the list
    // took the Tab. Call this only while a list is offered; Shift is released again so that later
    // keys come without it.
    void press_tab(bool backwards) {
        if (backwards) kb.hold("shift");
        EXPECT_FALSE(kb.press("tab")) << "Tab reached the editor while a list was offered";
        if (backwards) kb.release("shift");
    }

    // Tabs from the highlighted word to word in the list last told, in one
    // direction; fails when word is not in it.
    std::size_t tabs_to(const std::string& word, bool backwards) {
        if (told.empty()) {
            ADD_FAILURE() << "no list was told";
            return 0;
        }
        const SuggestionList& list = told.back().list;
        const auto it = std::find(list.words.begin(), list.words.end(), word);
        if (it == list.words.end()) {
            ADD_FAILURE() << "the word is not offered";
            return 0;
        }
        const std::size_t n = list.words.size();
        const auto at = static_cast<std::size_t>(it - list.words.begin());
        // Adding n first keeps the unsigned subtraction from going below zero. With three words,
        // the first highlighted and the word at index 2, forward gives (2 + 3 - 0) % 3 = 2 Tabs
        // and backwards (0 + 3 - 2) % 3 = 1. Zero means that the word is highlighted already.
        return backwards ? (list.highlighted + n - at) % n : (at + n - list.highlighted) % n;
    }

    MemoryKeyboard kb;
    std::vector<ShownSuggestions> told;
};

class SuggestionTyping : public ::testing::Test {
protected:
    void type(const std::string& latin) { editor.type(latin); }
    void press_tab(bool backwards) { editor.press_tab(backwards); }

    Editor editor;
    // kb and told are references into editor, so editor must be declared above them to exist when
    // they are bound.
    MemoryKeyboard& kb = editor.kb;
    std::vector<ShownSuggestions>& told = editor.told;
};

TEST(SuggestionChoice, TabsChooseTheWordTheEndingKeyCommits) {
    enum class Choice { none, forward, backward, whole_circle };
    struct Case {
        const char* name;
        std::string latin;
        Choice choice;
        std::string wanted;  // reached with Tabs, for forward and backward
        std::string end_key;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"Tab to the dictionary word, Space", "nenu", Choice::forward, NENU_WORD, "space", NENU_WORD + " "},
        {"Shift+Tab to it, Enter", "nenu", Choice::backward, NENU_WORD, "enter", NENU_WORD + "\n"},
        {"another word, Tab, a full stop", "miru", Choice::forward, MIRU_WORD, ".", MIRU_WORD + "."},
        {"the list ignored gives the rules' output", "nenu", Choice::none, "", "space", NENU_RULES + " "},
        {"Tab round the whole list comes back to it", "miru", Choice::whole_circle, "", "space", MIRU_RULES + " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e;
        e.type(c.latin);
        ASSERT_FALSE(e.told.empty());
        ASSERT_GT(e.told.back().list.words.size(), 1u) << "a list of one cannot be moved through";
        const bool backwards = c.choice == Choice::backward;
        std::size_t tabs = 0;
        // As many Tabs as words end where they began: from the first of three the highlight goes
        // to 1, to 2 and back to 0.
        if (c.choice == Choice::whole_circle) tabs = e.told.back().list.words.size();
        if (c.choice == Choice::forward || c.choice == Choice::backward) {
            tabs = e.tabs_to(c.wanted, backwards);
            EXPECT_GT(tabs, 0u) << "the word wanted is shown already: the case tests nothing";
        }
        for (std::size_t i = 0; i < tabs; ++i) e.press_tab(backwards);
        e.kb.press(c.end_key);
        EXPECT_EQ(e.kb.text(), c.text);
        EXPECT_TRUE(e.told.back().list.words.empty()) << "the list stays after the word ended";
    }
}

TEST_F(SuggestionTyping, TheListenerHearsEachChangeAndAnEmptyListAtTheEnd) {
    type("nenu");
    ASSERT_FALSE(told.empty());
    // A copy, not a reference: told grows with the next Tab and may move its elements.
    const ShownSuggestions offered = told.back();
    EXPECT_FALSE(offered.placed) << "an editor in memory has no place on a screen";
    ASSERT_GT(offered.list.words.size(), 1u);
    EXPECT_EQ(offered.list.words[offered.list.highlighted], NENU_RULES) << "the rules' output is shown first";
    EXPECT_EQ(kb.text(), NENU_RULES);

    const std::size_t heard = told.size();
    kb.hold("shift");  // a modifier alone changes nothing
    kb.release("shift");
    EXPECT_EQ(told.size(), heard);

    press_tab(false);
    ASSERT_EQ(told.size(), heard + 1);
    EXPECT_EQ(told.back().list.words, offered.list.words);
    EXPECT_EQ(told.back().list.highlighted, (offered.list.highlighted + 1) % offered.list.words.size());
    EXPECT_EQ(kb.text(), told.back().list.words[told.back().list.highlighted]) << "the editor shows the highlight";

    kb.press("space");
    ASSERT_EQ(told.size(), heard + 2);
    EXPECT_TRUE(told.back().list.words.empty());
    kb.press("space");
    EXPECT_EQ(told.size(), heard + 2) << "an empty list is told once";
}

TEST_F(SuggestionTyping, EveryWayAWordEndsHidesTheList) {
    struct Case {
        const char* name;
        std::function<void(MemoryKeyboard&)> end;
    };
    // The cases share one editor and its text carries over from one to the next, so the checks
    // look at the list alone.
    const std::vector<Case> cases = {
        {"a click", [](MemoryKeyboard& k) { k.click(0); }},
        {"English mode", [](MemoryKeyboard& k) { k.set_telugu(false); }},
        {"a shortcut",
         [](MemoryKeyboard& k) {
             k.hold("ctrl");
             k.press("a");
             k.release("ctrl");
         }},
        {"an arrow key", [](MemoryKeyboard& k) { k.press("left"); }},
        {"Backspace to nothing",
         [](MemoryKeyboard& k) {
             // One Backspace for each letter of "nenu", which leaves nothing of the word to
             // suggest for.
             for (int i = 0; i < 4; ++i) k.press("backspace");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed after the English mode case, which leaves Telugu off for the next one.
        kb.set_telugu(true);
        type("nenu");
        ASSERT_FALSE(told.empty());
        ASSERT_FALSE(told.back().list.words.empty());
        c.end(kb);
        EXPECT_TRUE(told.back().list.words.empty());
    }
}

TEST_F(SuggestionTyping, TabWithoutAListReachesTheEditor) {
    EXPECT_TRUE(kb.press("tab"));
    EXPECT_EQ(kb.text(), "\t");
    kb.set_suggester(nullptr, SuggestionOptions{});
    type("nenu");
    // Either no list was told or the last one told is empty; both mean that nothing is offered.
    EXPECT_TRUE(told.empty() || told.back().list.words.empty());
    EXPECT_TRUE(kb.press("tab")) << "without suggestions Tab ends the word and passes";
    EXPECT_EQ(kb.text(), "\t" + NENU_RULES + "\t");
}

TEST_F(SuggestionTyping, AHiddenListOffersNoTabs) {
    SuggestionOptions hidden;
    hidden.show_list = false;
    // Replaces the fixture's options: a suggester is there as before, but with show_list off the
    // listener hears no words and Tab passes, ending the word as the rules wrote it.
    kb.set_suggester(fixture_suggester(), hidden);
    type("nenu");
    EXPECT_TRUE(told.empty() || told.back().list.words.empty());
    EXPECT_TRUE(kb.press("tab"));
    EXPECT_EQ(kb.text(), NENU_RULES + "\t");
}

}  // namespace
}  // namespace kalamora
