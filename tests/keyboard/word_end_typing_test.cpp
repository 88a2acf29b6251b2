/*
 * Types strings into a simulated program and checks that the text, once its words have ended, is
 * what the converter gives for the same input. A key goes to KeyHandler, WordEndTyping turns the
 * handler's decision into its own, and the result is applied to GreedyEditor; converted works out
 * the text to expect. WordEndTyping needs the word as it stood before the handler saw the key. The
 * last test is apart from this and checks which programs, by their names, get typing at the word
 * end.
 */
#include "keyboard/word_end_typing.h"

#include <gtest/gtest.h>

#include "engine/transliterator.h"
#include "engine/utf8.h"
#include "keyboard/typing_way.h"

namespace kalamora {
namespace {

// A program that decides itself what Backspace removes: after Telugu it
// takes the whole run of Telugu letters, as no real one does, so any
// Backspace of ours over Telugu shows.
class GreedyEditor {
public:
    // After "a" and two Telugu characters one call leaves just "a", so a Backspace sent over
    // Telugu takes the whole run and the text no longer matches. On empty text it does nothing.
    void backspace() {
        if (text_.empty()) return;
        if (text_.back() < 0x80) {
            text_.pop_back();
            return;
        }
        while (!text_.empty() && text_.back() >= 0x80) text_.pop_back();
    }
    void type(const std::string& s) { text_ += *utf8::decode(s); }
    std::string text() const {
        std::string out;
        for (char32_t c : text_) utf8::append(out, c);
        return out;
    }

private:
    // Code points rather than bytes, so that pop_back takes off a whole character.
    std::u32string text_;
};

// Keys through the handler and WordEndTyping, as a facility does: '<' is
// Backspace, '|' a click that leaves the caret, '^' a capital follows.
struct Typist {
    KeyHandler handler;
    WordEndTyping word_end;
    GreedyEditor editor;
    Typist() { handler.set_telugu(true); }

    // The order matters: erasures remove the Latin letters shown so far, the decision's text takes
    // their place, and a passed key lands after it, as the space does after a converted word.
    void apply(const KeyDecision& d, const std::string& key_text) {
        for (std::size_t i = 0; i < d.erase_count; ++i) editor.backspace();
        editor.type(d.text);
        if (!d.pass) return;
        if (key_text == "\b") {
            editor.backspace();
        } else {
            editor.type(key_text);
        }
    }
    void press(const KeyEvent& event, const std::string& key_text) {
        // Taken in a statement of its own: handling the event can change the buffer, and the order
        // in which call arguments are evaluated is not fixed.
        const std::string before = handler.buffer().get_telugu();
        apply(word_end.on_key(event, before, handler.handle_key_event(event)), key_text);
    }
    void type(const std::string& typed) {
        for (char c : typed) {
            if (c == '|') {
                const std::string word = handler.buffer().get_telugu();
                handler.end_word();
                apply(word_end.finish(word), "");
                continue;
            }
            KeyEvent event{KeyKind::down, std::string(1, c), {}, false};
            if (c == ' ') event.name = "space";
            if (c == '<') event.name = "backspace";
            event.modifiers.shift = c >= 'A' && c <= 'Z';
            press(event, c == '<' ? "\b" : std::string(1, c));
            press(KeyEvent{KeyKind::up, event.name, event.modifiers, false}, "");
        }
    }
};

// The converter's text: each run of letters converted, '|' a word end
// that types nothing, anything else as it is.
std::string converted(const std::string& meant) {
    std::string out, word;
    // The added full stop makes the loop convert a last word that nothing follows; pop_back takes
    // it off again. For "nanna|" the bar ends the word, then the stop is added and removed.
    for (char c : meant + '.') {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += c;
            continue;
        }
        out += transliterate(word);
        word.clear();
        if (c != '|') out += c;
    }
    out.pop_back();
    return out;
}

TEST(WordEndTyping, ProgramsGetTheConvertersTextWithoutLosingTelugu) {
    struct Case {
        const char* typed;
        const char* meant;  // as the converter reads it
    };
    // In "amm<ma" Backspace leaves "am", and "ma" completes "amma". In "x<< a " the second
    // Backspace meets an empty editor and an empty word, and must not upset what is typed after
    // it.
    const Case cases[] = {
        {"namaskAram meeru ela unnaru? ", "namaskAram meeru ela unnaru? "},
        {"amm<ma, nEnu bAgunnAnu.", "amma, nEnu bAgunnAnu."},
        {"kRuSh|telugu ", "kRuSh|telugu "},
        {"ab<<cd ", "cd "},
        {"nanna|", "nanna"},
        {"x<< a ", " a "},
    };
    for (const auto& c : cases) {
        Typist t;
        t.type(c.typed);
        EXPECT_EQ(t.editor.text(), converted(c.meant)) << c.typed;
        EXPECT_EQ(t.word_end.latin_shown(), 0u) << c.typed;
    }
}

TEST(WordEndTyping, LettersShowAsTypedUntilTheWordEnds) {
    Typist t;
    t.type("nEnu");
    EXPECT_EQ(t.editor.text(), "nEnu");
    EXPECT_EQ(t.word_end.latin_shown(), 4u);
    // Another window took the focus: the letters stay as they are.
    t.word_end.abandon();
    // The handler drops the word as well. When "ba" ends, the erasure may cover its own two
    // letters and none of "nEnu".
    t.handler.end_word();
    t.type("ba ");
    EXPECT_EQ(t.editor.text(), "nEnu" + transliterate("ba") + " ");
}

TEST(TypingWayChooser, KnownProgramsAtWordEndOthersLive) {
    // The added name is matched without regard to case: "My-Term" here is found as "my-term"
    // below. click_keeps_caret is static and so cannot know of it, which the last check shows.
    const TypingWayChooser automatic(TypingWay::automatic, {"My-Term"});
    struct Case {
        std::vector<std::string> names;
        bool at_word_end;
    };
    const Case cases[] = {
        {{"xterm", "XTerm"}, true},
        {{"xfce4-terminal", "Xfce4-terminal"}, true},
        {{"gvim", "Gvim"}, true},
        {{"libreoffice", "libreoffice-writer"}, true},
        {{"ConsoleWindowClass", "conhost.exe"}, true},
        {{"ConsoleWindowClass", "cmd.exe"}, true},    // Windows names the console's first program
        {{"WineConsoleClass", "conhost.exe"}, true},  // Wine's console
        {{"WineConsoleClass", "unknown.exe"}, true},
        {{"my-term", "x"}, true},
        {{"gedit", "Gedit"}, false},
        {{"Notepad", "notepad.exe"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(automatic.at_word_end(c.names), c.at_word_end) << (c.names.empty() ? "" : c.names[0]);
    }
    EXPECT_FALSE(TypingWayChooser(TypingWay::while_typing).at_word_end({"xterm"}));
    EXPECT_TRUE(TypingWayChooser(TypingWay::at_word_end).at_word_end({"gedit"}));
    for (TypingWay way : {TypingWay::while_typing, TypingWay::at_word_end, TypingWay::automatic}) {
        EXPECT_EQ(parse_typing_way(typing_way_name(way)), way);
    }
    EXPECT_EQ(parse_typing_way("live"), std::nullopt);
    EXPECT_TRUE(TypingWayChooser::click_keeps_caret({"xterm", "XTerm"}));
    EXPECT_TRUE(TypingWayChooser::click_keeps_caret({"WineConsoleClass", "conhost.exe"}));
    EXPECT_FALSE(TypingWayChooser::click_keeps_caret({"gvim", "Gvim"}));
    EXPECT_FALSE(TypingWayChooser::click_keeps_caret({"my-term"}));
}

}  // namespace
}  // namespace kalamora
