#include "keyboard/shown_word.h"

#include <gtest/gtest.h>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {
namespace {

// An editor that takes one code point per Backspace, or, like GTK's entry,
// a consonant together with a final U+0C48.
class Editor {
public:
    explicit Editor(bool gtk) : gtk_(gtk) {}
    void apply(const KeyDecision& d, const std::string& key_text) {
        for (std::size_t i = 0; i < d.erase_count; ++i) backspace();
        text_ += *utf8::decode(d.text);
        if (d.pass) text_ += *utf8::decode(key_text);
    }
    std::string text() const {
        std::string out;
        for (char32_t c : text_) utf8::append(out, c);
        return out;
    }

private:
    void backspace() {
        if (text_.empty()) return;
        const bool together = gtk_ && text_.size() >= 2 && text_.back() == U'\u0C48';
        text_.erase(text_.size() - (together ? 2 : 1));
    }
    bool gtk_;
    std::u32string text_;
};

// Keys through the handler and ShownWord, as the X11 facility does.
struct Typist {
    KeyHandler handler;
    ShownWord shown;
    Editor editor;
    explicit Typist(bool gtk) : editor(gtk) { handler.set_telugu(true); }
    KeyDecision press(const std::string& key) {
        const std::string before = handler.buffer().get_telugu();
        const KeyDecision d = shown.show(before, handler.handle_key_event(KeyEvent{KeyKind::down, key, {}, false}));
        editor.apply(d, key == "space" ? " " : key.size() == 1 && !KeyHandler::is_composing_key(key) ? key : "");
        return d;
    }
    void type(const std::string& romanized) {
        for (char c : romanized) press(c == ' ' ? "space" : c == '<' ? "backspace" : std::string(1, c));
    }
};

// The converter's text for romanized words separated by single spaces or
// ending in "." (which passes as itself).
std::string converted(const std::string& romanized) {
    std::string out, word;
    for (char c : romanized) {
        if (c == ' ' || c == '.') {
            out += transliterate(word) + c;
            word.clear();
        } else {
            word += c;
        }
    }
    return out + transliterate(word);
}

TEST(ShownWord, EveryEditorEndsWithTheConvertersText) {
    struct Case {
        const char* typed;  // '<' is Backspace
        const char* meant;
    };
    const Case cases[] = {
        {"udayam ", "udayam "},
        {"bhayi vijayawada ", "bhayi vijayawada "},
        {"kaivalyam samayamu ai jai ", "kaivalyam samayamu ai jai "},
        {"rachayita.", "rachayita."},
        {"nay< kayy< kaya<< ", "na kay ka "},
    };
    for (const Case& c : cases) {
        for (bool gtk : {false, true}) {
            Typist t(gtk);
            t.type(c.typed);
            EXPECT_EQ(t.editor.text(), converted(c.meant)) << c.typed << (gtk ? " (GTK)" : "");
        }
    }
}

TEST(ShownWord, EachKeyErasesOnlyWhatChanged) {
    struct Step {
        const char* key;
        std::size_t erase;
        const char* text;
    };
    // clang-format off
    const Step steps[] = {
        {"k", 0, "\u0C15\u0C4D"},
        {"a", 1, ""},                    // only the virama goes
        {"y", 0, "\u0C46\u0C56"},        // ై, decomposed while the word is open
        {"a", 2, "\u0C2F"},              // కయ
        {"m", 0, "\u0C2E\u0C4D"},
        {"backspace", 2, ""},
        {"i", 0, "\u0C46\u0C56"},        // కయై
        {"space", 2, "\u0C48"},          // put back as one code point; the key passes
        {"r", 0, "\u0C30\u0C4D"},
        {"space", 0, ""},                // nothing to put back
    };
    // clang-format on
    Typist t(false);
    std::string typed;
    for (const Step& s : steps) {
        typed += std::string(" ") + s.key;
        const KeyDecision d = t.press(s.key);
        EXPECT_EQ(d.erase_count, s.erase) << typed;
        EXPECT_EQ(d.text, s.text) << typed;
    }
}

TEST(ShownWord, EndingAWordPutsTheVowelSignBackAsOneCodePoint) {
    Typist t(true);
    t.type("kay");
    EXPECT_EQ(t.editor.text(), "\u0C15\u0C46\u0C56");
    const KeyDecision space = t.press("space");
    EXPECT_TRUE(space.pass);
    EXPECT_EQ(space.erase_count, 2u);
    EXPECT_EQ(space.text, "\u0C48");
    EXPECT_EQ(t.editor.text(), "\u0C15\u0C48 ");

    // A mode change ends the word where it stands.
    t.type("jai");
    t.editor.apply(t.shown.finish(t.handler.buffer().get_telugu()), "");
    EXPECT_EQ(t.editor.text(), "\u0C15\u0C48 \u0C1C\u0C48");
    EXPECT_TRUE(t.shown.shown().empty());
}

}  // namespace
}  // namespace kalamora
