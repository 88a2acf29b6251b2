// Long random key sequences through the handler and the simulated editor,
// compared with a model of what the user meant: every finished word is the
// transliteration of its romanized letters, wherever the caret was.
#include <gtest/gtest.h>

#include <random>

#include "engine/transliterator.h"
#include "engine/utf8.h"
#include "keyboard/key_handler.h"
#include "platform/memory/memory_keyboard.h"

namespace kalamora {
namespace {

// text_ holds finished text as code points, and word_ the romanized letters of the open word,
// which belongs at caret_. The caret counts code points in text_ and does not include the open
// word, so whatever moves it or inserts text ends the word first.
class Model {
public:
    void letter(char32_t c) { word_.push_back(c); }
    // With a word open, one romanized letter goes, however many code points its Telugu took.
    // Otherwise one code point before the caret goes, and at the start of the text nothing
    // happens.
    void backspace() {
        if (!word_.empty()) {
            word_.pop_back();
        } else if (caret_ > 0) {
            text_.erase(--caret_, 1);
        }
    }
    // The caret advances by the length of the Telugu, not of the typed letters: "ka" is two
    // letters but one code point, so it moves by one.
    void end_word() {
        if (word_.empty()) return;
        std::string eng;
        for (char32_t c : word_) utf8::append(eng, c);
        auto telugu = *utf8::decode(transliterate(eng));
        text_.insert(caret_, telugu);
        caret_ += telugu.size();
        word_.clear();
    }
    void insert(char32_t c) {
        end_word();
        text_.insert(caret_, 1, c);
        ++caret_;
    }
    void move_to(std::size_t pos) {
        end_word();
        caret_ = std::min(pos, text_.size());
    }
    void left() {
        end_word();
        if (caret_ > 0) --caret_;
    }
    // Ends the word to measure the text as the editor shows it, then restores all three fields so
    // the word stays open.
    std::size_t length_with_word() {
        std::u32string copy_text = text_;
        std::size_t copy_caret = caret_;
        std::u32string copy_word = word_;
        end_word();
        std::size_t n = text_.size();
        text_ = copy_text, caret_ = copy_caret, word_ = copy_word;
        return n;
    }
    std::string shown() {
        // Works on a copy, so comparing after every step does not end the word under test.
        Model copy = *this;
        copy.end_word();
        std::string out;
        for (char32_t c : copy.text_) utf8::append(out, c);
        return out;
    }

private:
    std::u32string text_;
    std::u32string word_;
    std::size_t caret_ = 0;
};

TEST(RandomTyping, EditorAlwaysShowsWhatTheUserMeant) {
    const unsigned seeds = 200, steps = 1000;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        std::mt19937 rng(seed);
        // Gives 0 to n - 1. The generator is seeded with the loop counter, so the seed and step in
        // a failure message are enough to replay it.
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };

        MemoryKeyboard kb;
        kb.start({});
        kb.set_telugu(true);
        Model model;
        bool shift = false, caps = false;

        for (unsigned step = 0; step < steps; ++step) {
            int action = pick(100);
            if (action < 55) {
                char base = static_cast<char>('a' + pick(26));
                kb.press(std::string(1, base));
                // The keyboard is sent the lower-case key and applies Shift and Caps Lock itself;
                // the model needs the resulting letter. One of the two gives upper case, as 'k'
                // (107) - 32 = 'K' (75), and both together cancel out.
                model.letter(static_cast<char32_t>((shift != caps) ? base - 32 : base));
            } else if (action < 58) {
                kb.press("~");
                model.letter(U'~');
            } else if (action < 60) {
                kb.press("_");
                model.letter(U'_');
            } else if (action < 70) {
                kb.press("backspace");
                model.backspace();
            } else if (action < 76) {
                kb.press("space");
                model.insert(U' ');
            } else if (action < 78) {
                kb.press("enter");
                model.insert(U'\n');
            } else if (action < 82) {
                // The string has ten digits and six marks, which is the 16 that pick() chooses
                // from.
                char c = "0123456789.,?!-'"[pick(16)];
                kb.press(std::string(1, c));
                model.insert(static_cast<char32_t>(c));
            } else if (action < 85) {
                const char* mod = pick(2) ? "ctrl" : "alt";
                kb.hold(mod);
                kb.press(std::string(1, static_cast<char>('a' + pick(26))));
                kb.release(mod);
                // A Ctrl or Alt chord adds no text but closes the word.
                model.end_word();
            } else if (action < 89) {
                shift = !shift;
                shift ? kb.hold("shift") : kb.release("shift");
            } else if (action < 92) {
                kb.press_caps_lock();
                caps = !caps;
            } else if (action < 95) {
                kb.press("left");
                model.left();
            } else {
                // Measured before the click, with the open word included, since that is the text
                // on screen. The + 1 allows a click after the last character: a length of 3 gives
                // positions 0 to 3.
                std::size_t pos = static_cast<std::size_t>(pick(static_cast<int>(model.length_with_word()) + 1));
                kb.click(pos);
                model.move_to(pos);
            }
            // Checked after every step, open word included, and fatal: once the two differ, later
            // steps would only repeat the same mismatch.
            ASSERT_EQ(kb.text(), model.shown()) << "seed " << seed << ", step " << step;
        }
    }
}

}  // namespace
}  // namespace kalamora
