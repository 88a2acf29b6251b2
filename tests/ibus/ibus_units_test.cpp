// The IBus engine's pure parts: key events from IBus keyvals and states,
// what the engine sends for each decision of the key path and how that is
// paced for XIM clients, the suggestion list as the engine shows and picks
// from it. Plus the single-instance lock.
#include <gtest/gtest.h>
#include <ibus.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/learned_words.h"
#include "engine/suggester.h"
#include "engine/word_dictionary.h"

#include "platform/ibus/ibus_keys.h"
#include "platform/ibus/ibus_properties.h"
#include "platform/ibus/input_sources.h"
#include "keyboard/key_handler.h"
#include "platform/single_instance.h"
#include "tests/key_steps.h"

using namespace kalamora;

// Drives the engine's decision code directly, with literal keyvals, states, texts and times, and
// opens no bus connection. A press becomes a KeyEvent, KeyHandler answers with a KeyDecision, and
// plan_step turns that decision plus the word before and after the press into an EngineStep, which
// XimPacing may then hold back or rewrite. The trackers for releases, handed-back keys and input
// sources remember earlier calls, so their tests replay ordered steps on one object, and the order
// of those steps is part of the expectation. The lock test at the end works on real files and on
// the process environment.
TEST(IBusKeys, NamesTheKeysTheKeyPathKnows) {
    const struct {
        unsigned keyval;
        const char* name;
    } cases[] = {
        {IBUS_KEY_a, "a"},
        {IBUS_KEY_A, "A"},
        {IBUS_KEY_asciitilde, "~"},
        {IBUS_KEY_underscore, "_"},
        {IBUS_KEY_question, "?"},
        {IBUS_KEY_space, "space"},
        {IBUS_KEY_Return, "enter"},
        {IBUS_KEY_KP_Enter, "enter"},
        {IBUS_KEY_BackSpace, "backspace"},
        {IBUS_KEY_Shift_R, "shift"},
        {IBUS_KEY_Caps_Lock, "caps lock"},
        {IBUS_KEY_F8, "f8"},
        {IBUS_KEY_Left, "left"},
        {0x1000C15, "\u0C15"},
        {IBUS_KEY_VoidSymbol, ""},
    };
    // Return and the keypad's Enter must share one name, while "a" and "A" stay apart. 0x1000C15
    // is a Unicode keysym, 0x1000000 plus the code point U+0C15, so its name is that Telugu
    // letter. VoidSymbol has no name and gives an empty string rather than a failure.
    for (const auto& c : cases) EXPECT_EQ(ibus::key_name(c.keyval), c.name) << c.keyval;
    // Unlike key_name, the hotkey name folds case, so T gives "t" whether or not Shift or Caps
    // Lock produced the capital.
    EXPECT_EQ(ibus::hotkey_key_name(IBUS_KEY_T), "t");
}

TEST(IBusKeys, EventCarriesKindModifiersAndCapsLock) {
    // Mod1 is read as alt and the lock bit as caps_lock, which is kept apart from the modifiers.
    // The name stays "T" although Shift is also reported, so the case of a letter comes from the
    // keyval.
    KeyEvent e = ibus::key_event(IBUS_KEY_T, IBUS_SHIFT_MASK | IBUS_MOD1_MASK | IBUS_LOCK_MASK);
    EXPECT_EQ(e.kind, KeyKind::down);
    EXPECT_EQ(e.name, "T");
    EXPECT_TRUE(e.modifiers.shift && e.modifiers.alt && !e.modifiers.ctrl && !e.modifiers.win);
    EXPECT_TRUE(e.caps_lock);
    // The release bit alone turns the kind into up. Super is read as win, and without the lock bit
    // caps_lock is false again.
    e = ibus::key_event(IBUS_KEY_a, IBUS_RELEASE_MASK | IBUS_CONTROL_MASK | IBUS_SUPER_MASK);
    EXPECT_EQ(e.kind, KeyKind::up);
    EXPECT_TRUE(e.modifiers.ctrl && e.modifiers.win && !e.caps_lock);
}

// The text returned here is what plan_step can join to a word's commit. An empty result therefore
// does not mean an unknown key: Return and Tab give "" and still act in the client, and a comma
// with Ctrl or a "t" with Alt gives "" because it is a chord.
TEST(IBusKeys, TypedTextOnlyForKeysThatTypeOnTheirOwn) {
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_space, 0), " ");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_question, IBUS_SHIFT_MASK), "?");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_7, 0), "7");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_Return, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_Tab, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_BackSpace, 0), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_comma, IBUS_CONTROL_MASK), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_t, IBUS_MOD1_MASK), "");
    // A dead key types nothing by itself: outside a word it composes as usual.
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_dead_tilde, IBUS_SHIFT_MASK), "");
    EXPECT_EQ(ibus::typed_text(IBUS_KEY_dead_acute, 0), "");
}

// "us intl": within a word a dead key counts as its character.
TEST(IBusKeys, ADeadKeyInAWordCountsAsItsCharacter) {
    // Each row is compared with the same word typed with plain characters and not with a
    // spelled-out result, so a change to the transliteration rules does not break this table.
    const struct {
        std::vector<unsigned> keys;
        std::vector<unsigned> same_as;
    } cases[] = {
        {{IBUS_KEY_n, IBUS_KEY_a, IBUS_KEY_dead_tilde, IBUS_KEY_y, IBUS_KEY_a},
         {IBUS_KEY_n, IBUS_KEY_a, IBUS_KEY_asciitilde, IBUS_KEY_y, IBUS_KEY_a}},
        {{IBUS_KEY_k, IBUS_KEY_dead_grave, IBUS_KEY_a}, {IBUS_KEY_k, IBUS_KEY_grave, IBUS_KEY_a}},
        {{IBUS_KEY_k, IBUS_KEY_a, IBUS_KEY_dead_circumflex}, {IBUS_KEY_k, IBUS_KEY_a, IBUS_KEY_asciicircum}},
    };
    for (const auto& c : cases) {
        // Builds a new handler for each key list, because a word left open by one list would
        // otherwise continue into the next.
        auto word = [](const std::vector<unsigned>& keys) {
            KeyHandler handler;
            handler.set_telugu(true);
            // The state is 0 even for "~", which needs Shift on many layouts: what the key counts
            // as is taken from the keyval.
            for (unsigned keyval : keys) handler.handle_key_event(ibus::key_event(keyval, 0));
            return ibus::word_of(handler);
        };
        EXPECT_EQ(word(c.keys), word(c.same_as));
    }
    // The equality above rests on this mapping: a dead key carries the name of a plain character,
    // and the dead diaeresis stands for the double quote.
    EXPECT_EQ(ibus::key_name(IBUS_KEY_dead_tilde), "~");
    EXPECT_EQ(ibus::key_name(IBUS_KEY_dead_diaeresis), "\"");
}

// The plan depends on the word before and after the key, the key's own text and whether it is a
// chord. With "క" open, "?" gives one commit "క?" and nothing to forward. A key without text gives
// the commit "క" and is forwarded behind it. A chord gives the same commit, but the event itself
// is left to the client.
TEST(IBusKeys, PlanPerDecision) {
    const std::string ka = "\u0C15", kaa = "\u0C15\u0C3E";
    struct Decision {
        bool pass, ends_word;
    };
    // One row of plan_step's inputs and the wanted step. The initialisers of want read consume,
    // update_preedit, preedit, commit, forward; two bools stand side by side, so a swapped pair
    // would still compile.
    struct Case {
        const char* what;
        Decision d;
        bool telugu;
        std::string before, after, key_text;
        bool chord;
        ibus::EngineStep want;
    };
    const Case cases[] = {
        {"letter joins the word", {false, false}, true, ka, kaa, "a", false, {true, true, kaa, "", false}},
        {"backspace empties the word", {false, false}, true, ka, "", "", false, {true, true, "", "", false}},
        {"word end with its text: one commit",
         {true, true},
         true,
         ka,
         "",
         "?",
         false,
         {true, true, "", ka + "?", false}},
        {"word end without text: commit, then the key",
         {true, true},
         true,
         ka,
         "",
         "",
         false,
         {true, true, "", ka, true}},
        {"chord ends the word and passes", {true, true}, true, ka, "", "", true, {false, true, "", ka, false}},
        {"text key with no word, Telugu mode", {true, false}, true, "", "", " ", false, {true, false, "", " ", false}},
        {"non-text key with no word passes", {true, false}, true, "", "", "", false, {false, false, "", "", false}},
        {"English mode passes text", {true, false}, false, "", "", "a", false, {false, false, "", "", false}},
    };
    // The decision is copied field by field onto a default KeyDecision, so the rows name just the
    // two members that vary here. The label is printed with each check, since a bare true or false
    // would not tell which row failed.
    for (const Case& c : cases) {
        KeyDecision d;
        d.pass = c.d.pass;
        d.ends_word = c.d.ends_word;
        const ibus::EngineStep got = ibus::plan_step(d, c.telugu, c.before, c.after, c.key_text, c.chord);
        EXPECT_EQ(got.consume, c.want.consume) << c.what;
        EXPECT_EQ(got.update_preedit, c.want.update_preedit) << c.what;
        EXPECT_EQ(got.preedit, c.want.preedit) << c.what;
        EXPECT_EQ(got.commit, c.want.commit) << c.what;
        EXPECT_EQ(got.forward, c.want.forward) << c.what;
    }
}

TEST(IBusKeys, ComposerShowsTheWordAndEndsIt) {
    KeyHandler composer;
    // Returns the decision of a single press. The composer is captured by reference, so successive
    // presses build up one word.
    auto press = [&](unsigned keyval, unsigned state = 0) {
        return composer.handle_key_event(ibus::key_event(keyval, state));
    };
    EXPECT_TRUE(press(IBUS_KEY_k).pass);  // English mode
    composer.set_telugu(true);
    // A key that joins the word is not passed on, because it shows up in the pre-edit instead. The
    // same k was passed a moment earlier, before Telugu mode was on.
    EXPECT_FALSE(press(IBUS_KEY_k).pass);
    EXPECT_FALSE(press(IBUS_KEY_A, IBUS_SHIFT_MASK).pass);
    EXPECT_EQ(ibus::word_of(composer), "\u0C15\u0C3E");
    const KeyDecision end = press(IBUS_KEY_space);
    // Both flags are set together: the space closes the word and still has an effect of its own.
    // plan_step relies on this pair to tell a word end from a key pressed with no word open.
    EXPECT_TRUE(end.pass && end.ends_word);
    EXPECT_FALSE(composer.buffer().is_active());
}

namespace {

// The long vowel sign U+0C47 matters: the entry must differ from what the rules alone make of
// "nenu", otherwise there would be nothing for Tab to move to.
const std::string NENU_WORD = "\u0C28\u0C47\u0C28\u0C41";  // నేను, a dictionary word for "nenu"
const std::string MIRU_WORD = "\u0C2E\u0C40\u0C30\u0C41";  // మీరు

// A composer in Telugu mode with a small dictionary and learned words kept
// in memory.
struct SuggestingComposer {
    explicit SuggestingComposer(SuggestionOptions options = {}) {
        // The dictionary goes through its byte form, build and then from_bytes, so these tests
        // also depend on the two agreeing.
        auto dictionary = std::make_shared<const WordDictionary>(
            WordDictionary::from_bytes(WordDictionary::build({{NENU_WORD, 1000}, {MIRU_WORD, 800}})));
        // The suggester gets the same LearnedWords object that the tests hold in learned, which is
        // how they can see what was learned. The member initialisers run before this constructor
        // body, so learned already exists here.
        composer.set_suggester(std::make_shared<const Suggester>(std::move(dictionary), learned), options);
        composer.set_telugu(true);
    }

    // What the engine sends for the press, as process_key plans it.
    ibus::EngineStep press(unsigned keyval, unsigned state = 0) {
        // The word must be read before the key is handled, since a key that ends the word empties
        // it and plan_step would then have nothing to commit.
        const std::string before = ibus::word_of(composer);
        const KeyDecision d = composer.handle_key_event(ibus::key_event(keyval, state));
        // The chord flag is fixed to false, so this helper suits plain and shifted keys. A Ctrl or
        // Alt chord pressed through it would be planned as an ordinary key.
        return ibus::plan_step(d, composer.telugu_on(), before, ibus::word_of(composer),
                               ibus::typed_text(keyval, state), false);
    }

    void type(const std::string& latin) {
        // For printable ASCII the keyval equals the character code, so "n" can be sent as it is.
        // The cast keeps a negative char from becoming a huge keyval. The planned steps are
        // dropped, as callers look at the composer afterwards.
        for (char c : latin) press(static_cast<unsigned char>(c));
    }

    std::shared_ptr<LearnedWords> learned = std::make_shared<LearnedWords>();
    KeyHandler composer;
};

std::size_t index_of(const SuggestionList& list, const std::string& word) {
    // A word that is absent gives the list's size, not an error, so callers compare the result
    // with size() before indexing.
    return static_cast<std::size_t>(std::find(list.words.begin(), list.words.end(), word) - list.words.begin());
}

}  // namespace

// Tab and Shift+Tab while the list is offered never reach the client: the
// engine consumes them and shows the highlighted word as the pre-edit; the
// word the ending key commits is that one.
TEST(IBusSuggestions, TabsMoveTheHighlightAndThePreeditFollows) {
    const struct {
        const char* what;
        bool backwards;
        unsigned end_key;
        const char* end_text;
    } cases[] = {
        {"Tab, Space", false, IBUS_KEY_space, " "},
        {"Shift+Tab, a full stop", true, IBUS_KEY_period, "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SuggestingComposer s;
        s.type("nenu");
        // A copy, because the presses below change the composer's list and the original order and
        // highlight are still needed for comparison.
        const SuggestionList first = s.composer.suggestions();
        // With a single entry Tab would have nowhere to go, so the checks below need at least two.
        ASSERT_GE(first.words.size(), 2u);
        ASSERT_LT(index_of(first, NENU_WORD), first.words.size());
        EXPECT_EQ(ibus::word_of(s.composer), first.words[first.highlighted]);
        const std::size_t n = first.words.size(), at = index_of(first, NENU_WORD);
        // Counts the presses from the highlight to the dictionary word, with wrap-around. With 3
        // entries, the highlight at 0 and the word at 1, Tab needs (1 + 3 - 0) % 3 = 1 press and
        // Shift+Tab (0 + 3 - 1) % 3 = 2. Adding n before subtracting keeps the unsigned difference
        // from going below zero.
        const std::size_t tabs = c.backwards ? (first.highlighted + n - at) % n : (at + n - first.highlighted) % n;
        // At zero presses the loop would not run and the test would pass without having moved
        // anything.
        ASSERT_GT(tabs, 0u) << "the rules' output is the dictionary word";
        for (std::size_t i = 0; i < tabs; ++i) {
            // With Shift held, X keymaps report Tab under its own keyval, ISO_Left_Tab, so the
            // backwards case has to send that one together with the Shift bit.
            const ibus::EngineStep step =
                c.backwards ? s.press(IBUS_KEY_ISO_Left_Tab, IBUS_SHIFT_MASK) : s.press(IBUS_KEY_Tab);
            const SuggestionList& list = s.composer.suggestions();
            EXPECT_TRUE(step.consume && !step.forward && step.commit.empty()) << "Tab reached the client";
            EXPECT_EQ(list.words, first.words) << "Tab changes the highlight only";
            EXPECT_TRUE(step.update_preedit);
            EXPECT_EQ(step.preedit, list.words[list.highlighted]);
        }
        // Reaching exactly this index shows that each press moved by one entry and wrapped at the
        // ends.
        EXPECT_EQ(s.composer.suggestions().highlighted, at);
        const ibus::EngineStep end = s.press(c.end_key);
        // The word and the ending key's text arrive in one commit, for example "నేను." for the
        // full stop, so the client cannot see the stop before the word.
        EXPECT_EQ(end.commit, NENU_WORD + c.end_text);
        EXPECT_TRUE(s.composer.suggestions().words.empty()) << "the list outlived its word";
        // Moving across other candidates must not teach them or count twice: the word is learned
        // once, when it is committed.
        EXPECT_EQ(s.learned->count(NENU_WORD), 1u);
    }
}

// A click on the candidate window names an entry of the page shown, the one
// holding the highlight.
TEST(IBusSuggestions, AClickNamesTheEntryOfTheShownPage) {
    // Builds a list whose entries are their own indexes as text. The entries play no part in the
    // expected results; the size and the highlight decide the page.
    const auto list_of = [](std::size_t n, std::size_t highlighted) {
        SuggestionList list;
        for (std::size_t i = 0; i < n; ++i) list.words.push_back(std::to_string(i));
        list.highlighted = highlighted;
        return list;
    };
    const std::size_t none = std::string::npos;
    // A page holds ten entries here. With 12 words and the highlight at 11 the second page is
    // shown, starting at 10, so click 1 gives 10 + 1 = 11 and click 2 would be 12, past the end,
    // which gives none. With the highlight at 9 the first page is still shown, so click 9 is index
    // 9.
    const struct {
        std::size_t words, highlighted;
        unsigned clicked;
        std::size_t index;
    } cases[] = {
        {5, 0, 0, 0},    {5, 3, 4, 4},    {5, 3, 5, none},                   // one page
        {12, 11, 0, 10}, {12, 11, 1, 11}, {12, 11, 2, none}, {12, 9, 9, 9},  // the second page, short
        {0, 0, 0, none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ibus::clicked_candidate(list_of(c.words, c.highlighted), c.clicked), c.index)
            << c.words << " words, highlight " << c.highlighted << ", click " << c.clicked;
    }
    // An empty list still gets a page size of one, so callers do not receive zero when there are
    // no candidates.
    EXPECT_EQ(ibus::candidate_page_size(0), 1u);
    EXPECT_EQ(ibus::candidate_page_size(5), 5u);
}

// A pick ends the word as the picked candidate and learns it; outside the
// list, with no word or in English mode nothing changes.
TEST(IBusSuggestions, APickCommitsThatCandidateAndLearnsIt) {
    // Positions are named and not numbered, because the length of the list is known only once the
    // word has been typed.
    enum class At { first, dictionary_word, last, past_the_end };
    const struct {
        const char* what;
        const char* typed;
        bool english;
        At at;
        bool picked;
    } cases[] = {
        {"the dictionary word", "nenu", false, At::dictionary_word, true},
        {"the first entry", "miru", false, At::first, true},
        {"the last entry", "nenu", false, At::last, true},
        {"past the end", "nenu", false, At::past_the_end, false},
        {"no word", "", false, At::first, false},
        {"English mode", "nenu", true, At::first, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SuggestingComposer s;
        // The mode is switched before typing, so the letters pass and no word is open when the
        // pick comes.
        if (c.english) s.composer.set_telugu(false);
        s.type(c.typed);
        // Copied before the pick, which empties the composer's list; the copy is what the
        // committed word is checked against.
        const SuggestionList list = s.composer.suggestions();
        const std::string word_before = ibus::word_of(s.composer);
        // With no word the list is empty, so index 0 is already outside it and the pick must be
        // refused. At::last needs a non-empty list, since size() - 1 would wrap round to a huge
        // index.
        const std::size_t index = c.at == At::first             ? 0
                                  : c.at == At::dictionary_word ? index_of(list, NENU_WORD)
                                  : c.at == At::last            ? list.words.size() - 1
                                                                : list.words.size();
        const std::string committed = ibus::pick(s.composer, index);
        // A refused pick returns an empty string and leaves the word, the list with its highlight,
        // and the learned words as they were, so the user can go on typing the same word.
        if (!c.picked) {
            EXPECT_EQ(committed, "");
            EXPECT_EQ(ibus::word_of(s.composer), word_before);
            EXPECT_EQ(s.composer.suggestions(), list);
            EXPECT_EQ(s.learned->size(), 0u);
            continue;
        }
        // Also catches a dictionary word that was not offered, because index_of then returned the
        // size of the list.
        ASSERT_LT(index, list.words.size());
        EXPECT_EQ(committed, list.words[index]);
        EXPECT_FALSE(s.composer.buffer().is_active());
        EXPECT_TRUE(s.composer.suggestions().words.empty());
        EXPECT_EQ(s.learned->count(committed), 1u);
        // Together with the count above this shows that the picked word was learned and nothing
        // else, such as the form that was highlighted before the pick.
        EXPECT_EQ(s.learned->size(), 1u);
    }
}

// Casual spelling shows the best candidate; with the list hidden there is
// nothing to show, and Tab ends the word as typed.
TEST(IBusSuggestions, OptionsDecideWhatIsShown) {
    SuggestionOptions casual;
    casual.casual_spelling = true;
    SuggestingComposer shown(casual);
    shown.type("nenu");
    // In the default options the same typing shows the rules' output first and the dictionary word
    // takes Tab presses to reach. With casual spelling it is the highlighted entry at once.
    EXPECT_EQ(ibus::word_of(shown.composer), NENU_WORD);
    EXPECT_EQ(shown.composer.suggestions().highlighted, 0u);

    SuggestionOptions hidden;
    hidden.show_list = false;
    SuggestingComposer none(hidden);
    none.type("nenu");
    EXPECT_TRUE(none.composer.suggestions().words.empty());
    // Saved before the Tab, which ends the word; afterwards word_of would no longer return it.
    const std::string typed = ibus::word_of(none.composer);
    const ibus::EngineStep tab = none.press(IBUS_KEY_Tab);
    // With no list to move in, Tab is an ordinary word end without text: the engine takes the
    // event, commits the word and forwards the key, so the client receives them in that order.
    EXPECT_TRUE(tab.consume && tab.forward) << "Tab ends the word and goes on behind it";
    EXPECT_EQ(tab.commit, typed);
}

namespace {

// What the engine sends for one press, as a step of a table below.
std::string describe(const ibus::EngineStep& step, const std::string& held) {
    // The parts come in a fixed order, and the tables depend on it: pass, pre-edit, commit,
    // forward, held. A consumed step that clears the pre-edit while "క " is held reads "[], held క
    // ". A consumed step that sends nothing gives an empty string.
    std::string out = step.consume ? "" : "pass";
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    // Tests the flag and not the text, so clearing the pre-edit shows as "[]" and differs from
    // leaving it alone.
    if (step.update_preedit) add("[" + step.preedit + "]");
    if (!step.commit.empty()) add("commit " + step.commit);
    if (step.forward) add("forward");
    if (!held.empty()) add("held " + held);
    return out;
}

}  // namespace

// An XIM client's keys through the key path and the pacing, as the engine
// handles them. "+k" presses k and "-k" releases it; "C-" holds Ctrl, "S-"
// Shift. Each step shows what the engine sends for that event: "pass" (the
// client gets the key itself), "[pre-edit]", "commit text", "forward" (the
// key, behind the commit), and the text then held back.
TEST(IBusKeys, ClientKindFromTheNameItGives) {
    // The kind depends on the form of the name, not on the toolkit's name appearing in it:
    // "gtk3-im:..." is a GTK client but a bare "gtk3" is not. A null name is allowed and counts as
    // other.
    const std::pair<const char*, ibus::Client> cases[] = {
        {"gtk3-im:firefox-esr", ibus::Client::gtk},
        {"gtk-im:gvim", ibus::Client::gtk},
        {"gtk4-im:app", ibus::Client::gtk},
        {"QIBusInputContext", ibus::Client::qt},
        {"xim:xterm", ibus::Client::xim},
        {"fake", ibus::Client::other},
        {"gtk3", ibus::Client::other},
        {nullptr, ibus::Client::other},
    };
    for (const auto& [name, kind] : cases) EXPECT_EQ(ibus::client_kind(name), kind) << (name ? name : "null");
}

// The text after the caret is ignored: with the caret at 4, "కృష్ tail" still ends in the word. A
// caret of 99 is taken as the end of the text. An empty word gives false, although every text
// trivially ends with it, so nothing counts as taken when nothing was sent.
TEST(IBusKeys, TheClientTookTheWordWhenItEndsTheTextBeforeTheCaret) {
    struct Case {
        const char* text;
        unsigned caret;  // in code points
        const char* word;
        bool took;
    };
    const Case cases[] = {
        {"\u0C05\u0C2E\u0C4D\u0C2E \u0C15\u0C43\u0C37\u0C4D", 9, "\u0C15\u0C43\u0C37\u0C4D", true},
        // The caret counts code points, not bytes: at 5 it stands after the space.
        {"\u0C05\u0C2E\u0C4D\u0C2E \u0C15\u0C43\u0C37\u0C4D", 5, "\u0C15\u0C43\u0C37\u0C4D", false},
        {"\u0C15\u0C43\u0C37\u0C4D tail", 4, "\u0C15\u0C43\u0C37\u0C4D", true},
        {"\u0C15\u0C43\u0C37\u0C4D", 99, "\u0C15\u0C43\u0C37\u0C4D", true},  // a caret past the end
        {"\u0C37\u0C4D", 2, "\u0C15\u0C43\u0C37\u0C4D", false},              // shorter than the word
        {"\u0C15", 1, "", false},
        {"", 0, "\u0C15", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ibus::ends_before_caret(c.text, c.caret, c.word), c.took) << c.text << " @" << c.caret;
    }
}

TEST(IBusKeys, ChromiumSeesADeadConsonantApartFromTheTextAfterIt) {
    // Two things must hold: the GTK form of the name and a Chromium-family program after it. A
    // bare "chromium" and other GTK programs therefore give false, and so does null.
    const std::pair<const char*, bool> clients[] = {
        {"gtk3-im:chromium", true},
        {"gtk3-im:google-chrome", true},
        {"gtk4-im:msedge", true},
        {"gtk3-im:gvim", false},
        {"gtk3-im:firefox-esr", false},
        {"xim", false},
        {"QIBusInputContext", false},
        {"chromium", false},
        {nullptr, false},
    };
    for (const auto& [name, joins] : clients) {
        EXPECT_EQ(ibus::joins_across_virama(name), joins) << (name ? name : "null");
    }

    const std::string ka_dead = "\u0C15\u0C4D", ka = "\u0C15";
    // U+200C is the zero width non-joiner. After a final virama it keeps the consonant from
    // forming a conjunct with the client's text that follows the pre-edit. It is added for display
    // when the flag is set and the word ends in the virama, so "క" and the empty pre-edit stay
    // unchanged.
    EXPECT_EQ(ibus::preedit_text(ka_dead, true), ka_dead + "\u200C");
    EXPECT_EQ(ibus::preedit_text(ka_dead, false), ka_dead);
    EXPECT_EQ(ibus::preedit_text(ka, true), ka);
    EXPECT_EQ(ibus::preedit_text("", true), "");
}

TEST(XimPacing, TextGoesOutBehindTheReleaseOfItsKey) {
    // k alone is the consonant with a virama, and typing "a" behind it removes the virama to give
    // ka. The third string is the independent vowel that "a" produces with no consonant before it.
    const std::string ka = "\u0C15", k = "\u0C15\u0C4D", a = "\u0C05";
    struct Case {
        const char* what;
        KeySteps steps;
    };
    // Held text collects until a release. In the repeat case the first space closes the word and
    // holds "క్ ", and two more spaces add one blank each without touching the pre-edit, so the
    // release commits the word with three blanks. The release need not belong to the key that
    // produced the text: "?" goes out behind the release of "a".
    const Case cases[] = {
        {"space ends the word; both wait for the space's release",
         {{"+k", "[" + k + "]"},
          {"-k", "pass"},
          {"+a", "[" + ka + "]"},
          {"-a", "pass"},
          {"+space", "[], held " + ka + " "},
          {"-space", "pass, commit " + ka + " "}}},
        {"\"?\" typed while the word's last key is down goes out behind that key's release",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"-k", "pass"},
          {"+S-question", "[], held " + ka + "?"},
          {"-a", "pass, commit " + ka + "?"},
          {"-S-question", "pass"}}},
        {"Enter and Tab ending a word join its commit as text; Enter with no word passes",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"+Return", "[], held " + ka + "\n"},
          {"-Return", "pass, commit " + ka + "\n"},
          {"+k", "[" + k + "]"},
          {"+Tab", "[], held " + k + "\t"},
          {"-Tab", "pass, commit " + k + "\t"},
          {"+Return", "pass"}}},
        {"a held key's repeats before its release wait for that release",
         {{"+k", "[" + k + "]"},
          {"+space", "[], held " + k + " "},
          {"+space", "held " + k + "  "},
          {"+space", "held " + k + "   "},
          {"-space", "pass, commit " + k + "   "}}},
        {"Backspace inside the word shortens the pre-edit; with no word it passes",
         {{"+k", "[" + k + "]"},
          {"+a", "[" + ka + "]"},
          {"+BackSpace", "[" + k + "]"},
          {"-BackSpace", "pass"},
          {"+BackSpace", "[]"},
          {"+BackSpace", "pass"}}},
        {"a chord ends the word and is forwarded behind it",
         {{"+k", "[" + k + "]"}, {"+Control_L", "pass"}, {"+C-c", "[], commit " + k + ", forward"}, {"-C-c", "pass"}}},
        {"a key going on while text is held is forwarded behind that text and the word it ends",
         {{"+k", "[" + k + "]"},
          {"+space", "[], held " + k + " "},
          {"+Left", "commit " + k + " , forward"},
          {"+a", "[" + a + "]"},
          {"+space", "[], held " + a + " "},
          {"+k", "[" + k + "], held " + a + " "},
          {"+Right", "[], commit " + a + " " + k + ", forward"},
          {"-space", "pass"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The composer and the pacing both carry state between events, so each case starts with
        // new ones and its steps share them.
        KeyHandler composer;
        composer.set_telugu(true);
        ibus::XimPacing pacing;
        // The event handler leaves its outcome here and the second callable given to
        // expect_key_steps reads it back, since the handler itself returns nothing.
        std::string sent;
        auto event = [&](const std::string& key) {
            std::string name = key.substr(1);
            unsigned state = 0;
            // Strips the prefixes in this order, once each, so a key with both has to be written
            // "C-S-x". Both are two characters long, which is what the erase counts on.
            for (const auto& [prefix, mask] : {std::pair{"C-", IBUS_CONTROL_MASK}, std::pair{"S-", IBUS_SHIFT_MASK}}) {
                if (name.rfind(prefix, 0) == 0) {
                    state |= mask;
                    name.erase(0, 2);
                }
            }
            const unsigned keyval = ibus_keyval_from_name(name.c_str());
            // An unknown name gives VoidSymbol, so a misspelt step stops here instead of being
            // replayed as a key without meaning. In a lambda ASSERT leaves just the lambda.
            ASSERT_NE(keyval, static_cast<unsigned>(IBUS_KEY_VoidSymbol)) << name;
            // A release does not reach the composer here: it passes to the client and takes along
            // whatever text is held, with the commit behind it. If nothing is held it simply
            // passes.
            if (key[0] == '-') {
                const std::string text = pacing.take_held();
                sent = text.empty() ? "pass" : "pass, commit " + text;
                return;
            }
            const std::string before = ibus::word_of(composer);
            const KeyDecision decision = composer.handle_key_event(ibus::key_event(keyval, state));
            const Modifiers m = ibus::modifiers(state);
            // Shift is left out of the chord test, because a shifted key such as "?" still types
            // text. The plan is the same one other clients get; press then adapts it. Return
            // planned as "commit, then forward" becomes held text ending in "\n", and Left,
            // planned to pass, is forwarded behind text still held.
            const ibus::EngineStep planned =
                ibus::plan_step(decision, composer.telugu_on(), before, ibus::word_of(composer),
                                ibus::typed_text(keyval, state), m.ctrl || m.alt || m.win);
            sent = describe(pacing.press(planned, keyval), pacing.held());
        };
        expect_key_steps(c.steps, event, [&] { return sent; });
    }
}

TEST(HotkeyReleases, NoModifierOfAConsumedHotkeyIsLeftAloneToTheClient) {
    // "+t A" a hotkey press with Alt held (consumed), "+h" another press,
    // "-Alt_L" a release; "eat" or "pass" is what the engine does with it.
    struct Step {
        // For hotkey and "+" steps wanted stays empty and is not checked; a release is the step
        // that gives an answer.
        const char* key;
        unsigned keycode;
        const char* wanted;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const unsigned alt = 64, ctrl = 37, t = 28, h = 43, shift = 50;
    // A claim on a release is used up once, so the second lone Alt in the first case passes. In
    // the Ctrl+Alt case Alt's release comes under the keyval Meta_L with Alt's keycode and must
    // still be eaten. Shift was not in the hotkey's state, so its release belongs to the client.
    const Case cases[] = {
        {"Alt+T: the T's and Alt's releases are eaten, a later lone Alt passes",
         {{"hotkey A t", t, ""}, {"-t", t, "eat"}, {"-Alt_L", alt, "eat"}, {"-Alt_L", alt, "pass"}}},
        {"Alt released before the T", {{"hotkey A t", t, ""}, {"-Alt_L", alt, "eat"}, {"-t", t, "eat"}}},
        {"Ctrl+Alt+T: both modifiers' releases are eaten, Shift's (not held) passes",
         {{"hotkey CA t", t, ""},
          {"-t", t, "eat"},
          {"-Shift_L", shift, "pass"},
          {"-Control_L", ctrl, "eat"},
          {"-Meta_L", alt, "eat"}}},
        {"another key reaches the client with Alt held: Alt's release is its own again",
         {{"hotkey A t", t, ""}, {"-t", t, "eat"}, {"+h", h, ""}, {"-h", h, "pass"}, {"-Alt_L", alt, "pass"}}},
        {"no hotkey: every release passes", {{"+h", h, ""}, {"-h", h, "pass"}, {"-Alt_L", alt, "pass"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ibus::HotkeyReleases releases;
        for (const Step& step : c.steps) {
            const std::string key = step.key;
            if (key.rfind("hotkey ", 0) == 0) {
                // Takes the letters between "hotkey " and the next blank. For "hotkey CA t" the
                // blank is at 9, so 9 - 7 = 2 characters from position 7 give "CA". The key name
                // behind them is for the reader; the tracker gets the keycode.
                const std::string mods = key.substr(7, key.find(' ', 7) - 7);
                unsigned state = 0;
                if (mods.find('A') != std::string::npos) state |= IBUS_MOD1_MASK;
                if (mods.find('C') != std::string::npos) state |= IBUS_CONTROL_MASK;
                releases.consumed(step.keycode, state);
            } else if (key[0] == '+') {
                // Once another key has gone out with Alt held, the client knows about the Alt, so
                // eating its release would leave it pressed there.
                releases.other_press();
            } else {
                const unsigned keyval = ibus_keyval_from_name(key.substr(1).c_str());
                ASSERT_NE(keyval, static_cast<unsigned>(IBUS_KEY_VoidSymbol)) << key;
                // The wanted text is made a std::string so that the contents are compared and not
                // two pointers.
                EXPECT_EQ(releases.take_release(keyval, step.keycode) ? "eat" : "pass", std::string(step.wanted))
                    << key;
            }
        }
    }
}

TEST(PassOrder, KeysBehindAHandedBackKeyWaitForTheClientOnlyWhileOurTextMayBeOnItsWay) {
    // "out": pre-edit sent, "commit": that text committed; "+": a press
    // handed back (→ whether the keys behind now wait); "keep": a key
    // arriving while waiting; "around": the text before the client's caret
    // (→ "resume" when it shows the handed-back key handled); "resume": the
    // client caught up or the timeout (→ the keys to run).
    struct Step {
        const char* what;
        const char* key;
        const char* wanted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A wait ends when the client's text shows two things in turn: the commit, then a change after
    // it. For "క " followed by Backspace, seeing "క " is just the commit arriving, and "క" is the
    // sign that the Backspace was handled. Without a committed text to look for, the first change
    // counts.
    const Case cases[] = {
        {"Enter after our text: the keys behind it wait, then run in order",
         {{"out", "", ""},
          {"+", "Return", "wait"},
          {"keep", "k", ""},
          {"keep", "a", ""},
          {"resume", "", "k a"},
          {"+", "Return", "no wait"}}},
        {"nothing of ours sent since the client caught up: no wait",
         {{"+", "BackSpace", "no wait"}, {"out", "", ""}, {"resume", "", ""}, {"+", "Left", "no wait"}}},
        {"modifier presses never wait",
         {{"out", "", ""}, {"+", "Shift_L", "no wait"}, {"+", "Control_R", "no wait"}, {"+", "Return", "wait"}}},
        {"Enter after a commit: resumed once the text shows the commit, then something else",
         {{"commit", "క.", ""},
          {"+", "Return", "wait"},
          {"keep", "k", ""},
          {"around", "అ", ""},
          {"around", "అ క.", ""},
          {"keep", "a", ""},
          {"around", "", "resume"},
          {"resume", "", "k a"}}},
        {"the commit seen before the key was handed back: the next change is the sign",
         {{"commit", "\u0C15.", ""}, {"around", "\u0C15.", ""}, {"+", "Return", "wait"}, {"around", "", "resume"}}},
        {"Backspace after a commit: one character less is the sign",
         {{"commit", "క ", ""}, {"+", "BackSpace", "wait"}, {"around", "క ", ""}, {"around", "క", "resume"}}},
        {"pre-edit only: any change of the text is the sign",
         {{"out", "", ""}, {"+", "Left", "wait"}, {"around", "ab", "resume"}}},
        {"a key handed back while already waiting does not start another wait",
         {{"out", "", ""}, {"+", "Return", "wait"}, {"+", "Tab", "no wait"}, {"resume", "", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ibus::PassOrder order;
        for (const Step& step : c.steps) {
            const std::string what = step.what;
            // Looked up for every step, but used by "+" and "keep" alone. In the other steps key
            // holds text or nothing, so the lookup is not checked for VoidSymbol.
            const unsigned keyval = ibus_keyval_from_name(step.key);
            if (what == "out") {
                order.sent_output();
            } else if (what == "commit") {
                order.sent_output(step.key);
            } else if (what == "around") {
                const std::string text = step.key;
                // The caret is put at the end of the text and counted in code points, as
                // surrounding expects; a byte length would be three times too large for Telugu
                // letters.
                const auto caret = static_cast<unsigned>(g_utf8_strlen(text.c_str(), -1));
                EXPECT_EQ(order.surrounding(text, caret) ? "resume" : "", std::string(step.wanted)) << text;
            } else if (what == "+") {
                EXPECT_EQ(order.passed(keyval) ? "wait" : "no wait", std::string(step.wanted)) << step.key;
                // The reverse is not checked: "no wait" means that this key starts no wait, and an
                // earlier key may still be waited for, as in the last case.
                if (std::string(step.wanted) == "wait") {
                    EXPECT_TRUE(order.waiting());
                }
            } else if (what == "keep") {
                // Keys are kept only during a wait, so a table row that keeps one outside it is a
                // mistake in the table and ends the test.
                ASSERT_TRUE(order.waiting());
                order.keep({keyval, 0, 0});
            } else {
                std::string names;
                // resume hands back the kept keys in the order they arrived and ends the wait.
                // With nothing kept it returns an empty list, which the rows write as "".
                for (const auto& key : order.resume())
                    names += (names.empty() ? "" : " ") + std::string(ibus_keyval_name(key.keyval));
                EXPECT_EQ(names, step.wanted);
                EXPECT_FALSE(order.waiting());
            }
        }
    }
}

TEST(PassOrder, TheWaitFollowsTheClientsLag) {
    ibus::PassOrder order;
    EXPECT_EQ(order.timeout_ms(), 200u);  // nothing measured: a short wait
    // The last argument is a time in milliseconds, passed in so that the test needs no clock and
    // no sleeping. The lag is the time from this call to the first surrounding text that shows the
    // commit.
    order.sent_output("\u0C15 ", 1000);
    order.surrounding("\u0C15 ", 2, 1100);  // the commit seen 100 ms later
    // A lag of 100 ms raises the wait from 200 to 800, eight times the lag.
    EXPECT_EQ(order.timeout_ms(), 800u);
    order.surrounding("\u0C15 ", 2, 9000);  // seen again: no new measure
    // Had the second sighting been measured from the same commit, it would have counted as 8000 ms
    // of lag.
    EXPECT_EQ(order.timeout_ms(), 800u);
    order.sent_output("\u0C05 ", 10000);
    order.surrounding("\u0C05 ", 2, 10010);  // caught up: the old lag fades
    // A quick answer of 10 ms lowers the wait to three quarters of 800 and not at once to a short
    // one, so one fast reply does not undo what a slow client has shown.
    EXPECT_EQ(order.timeout_ms(), 600u);
    order.sent_output("\u0C06 ", 20000);
    order.surrounding("\u0C06 ", 2, 25000);  // a long lag, bounded
    // The lag is 5000 ms; eight times that would be 40000, and the limit cuts it to 10000.
    EXPECT_EQ(order.timeout_ms(), 10000u);
}

TEST(IBusMenu, IndicatorAndRadioItemsFollowTheMode) {
    ibus::ModeMenu menu;
    // Turns a missing text into an empty string, since a std::string must not be built from a null
    // pointer.
    auto text = [](IBusText* t) { return std::string(t ? ibus_text_get_text(t) : ""); };
    IBusPropList* list = menu.list();
    std::vector<std::string> keys;
    // ibus_prop_list_get returns null past the last entry, which ends the loop.
    for (guint i = 0; ibus_prop_list_get(list, i); ++i)
        keys.push_back(ibus_property_get_key(ibus_prop_list_get(list, i)));
    // The order is checked as well as the keys, and the check on the Settings label further down
    // relies on it by taking entry 1.
    EXPECT_EQ(keys, (std::vector<std::string>{"InputMode", "Settings", "Exit"}));
    IBusProperty* mode = menu.input_mode();
    EXPECT_EQ(ibus_property_get_prop_type(mode), PROP_TYPE_MENU);
    IBusPropList* sub = ibus_property_get_sub_props(mode);
    ASSERT_NE(sub, nullptr);
    // Compares pointers: the submenu must hold the very objects the accessors return, otherwise
    // set_mode could change an item that is not the one in the menu.
    EXPECT_EQ(ibus_prop_list_get(sub, 0), menu.telugu_item());
    EXPECT_EQ(ibus_prop_list_get(sub, 1), menu.english_item());
    EXPECT_EQ(ibus_prop_list_get(sub, 2), nullptr);
    EXPECT_EQ(ibus_property_get_prop_type(menu.telugu_item()), PROP_TYPE_RADIO);

    // Starts in English mode.
    EXPECT_EQ(text(ibus_property_get_symbol(mode)), "EN");
    EXPECT_EQ(text(ibus_property_get_label(mode)), "English mode (EN)");
    EXPECT_EQ(ibus_property_get_state(menu.english_item()), PROP_STATE_CHECKED);
    EXPECT_EQ(ibus_property_get_state(menu.telugu_item()), PROP_STATE_UNCHECKED);

    // mode and list were fetched before this call and are read again after it, so set_mode has to
    // update the existing properties in place and not build new ones.
    menu.set_mode(true);
    EXPECT_EQ(text(ibus_property_get_symbol(mode)), "\u0C24\u0C46");
    // Counts code points: the sign is a consonant plus a vowel mark, two in all, though it takes
    // six bytes.
    EXPECT_LT(g_utf8_strlen(text(ibus_property_get_symbol(mode)).c_str(), -1), 3);  // GNOME shows it
    EXPECT_EQ(text(ibus_property_get_label(mode)), "Telugu mode (\u0C24\u0C46)");
    EXPECT_EQ(ibus_property_get_state(menu.telugu_item()), PROP_STATE_CHECKED);
    EXPECT_EQ(ibus_property_get_state(menu.english_item()), PROP_STATE_UNCHECKED);
    EXPECT_EQ(text(ibus_property_get_label(ibus_prop_list_get(list, 1))), "Settings\u2026");
    menu.set_mode(false);
    EXPECT_EQ(text(ibus_property_get_symbol(mode)), "EN");
}

// Choosing a radio item activates two of them, the new one as checked and the old one as
// unchecked. Answering both would switch the mode and switch it straight back.
TEST(IBusMenu, ActivatedItemsAskForTheirCommand) {
    using Command = KeyboardFacility::MenuCommand;
    EXPECT_EQ(ibus::menu_command("InputMode.Telugu", PROP_STATE_CHECKED), Command::telugu);
    EXPECT_EQ(ibus::menu_command("InputMode.English", PROP_STATE_CHECKED), Command::english);
    // GNOME activates the radio item left with "unchecked": nothing to do.
    EXPECT_EQ(ibus::menu_command("InputMode.Telugu", PROP_STATE_UNCHECKED), std::nullopt);
    EXPECT_EQ(ibus::menu_command("InputMode.English", PROP_STATE_UNCHECKED), std::nullopt);
    // Settings and Exit are plain items, so an unchecked state is normal for them and must not
    // suppress the command.
    EXPECT_EQ(ibus::menu_command("Settings", PROP_STATE_UNCHECKED), Command::settings);
    EXPECT_EQ(ibus::menu_command("Exit", PROP_STATE_UNCHECKED), Command::exit);
    // The parent entry opens the submenu and has no command of its own; an unknown or empty key is
    // treated the same way.
    EXPECT_EQ(ibus::menu_command("InputMode", PROP_STATE_UNCHECKED), std::nullopt);
    EXPECT_EQ(ibus::menu_command("", PROP_STATE_CHECKED), std::nullopt);
}

TEST(InputSources, GnomeOwnsThemOnlyWithItsShellOnTheBusAndItsSettings) {
    // Goes through the four combinations of the two facts, and just the one with both true gives
    // gnome.
    ibus::DesktopFacts facts;
    EXPECT_EQ(ibus::source_manager(facts), ibus::SourceManager::none);
    facts.input_sources_schema = true;  // installed on many desktops that are not GNOME
    EXPECT_EQ(ibus::source_manager(facts), ibus::SourceManager::none);
    facts.input_sources_schema = false;
    facts.gnome_shell_on_bus = true;
    EXPECT_EQ(ibus::source_manager(facts), ibus::SourceManager::none);
    facts.input_sources_schema = true;
    EXPECT_EQ(ibus::source_manager(facts), ibus::SourceManager::gnome);
    // The manager being GNOME does not mean that the engine is among its sources; the list of
    // sources is a separate fact and is still empty here.
    EXPECT_FALSE(ibus::lists_kalamora(facts));
    facts.sources = {"xkb:us", "ibus:kalamora"};
    EXPECT_TRUE(ibus::lists_kalamora(facts));
}

TEST(InputSources, ElsewhereKalamoraSelectsItsEngineAndFollowsNothing) {
    // Built without a manager, the follower answers nullopt to any of these names, so the mode
    // stays with the hotkeys and the menu.
    ibus::SourceFollower follower;
    EXPECT_TRUE(follower.selects_engine());
    EXPECT_EQ(follower.on_selected("kalamora"), std::nullopt);
    EXPECT_EQ(follower.on_selected("xkb:us::eng"), std::nullopt);
}

// The answer has three values: true turns Telugu on, false turns it off and nullopt leaves the
// mode alone. It comes from a change in whether kalamora is selected, so moving from one foreign
// layout to another, or selecting kalamora twice, gives nullopt.
TEST(InputSources, UnderGnomeSelectingTheSourceTurnsTeluguOn) {
    ibus::SourceFollower follower(ibus::SourceManager::gnome);
    EXPECT_FALSE(follower.selects_engine());
    // Started while another source is current: it waits, in English.
    EXPECT_EQ(follower.on_selected("xkb:us::eng"), std::nullopt);
    EXPECT_FALSE(follower.selected());
    EXPECT_EQ(follower.on_selected("kalamora"), true);
    EXPECT_TRUE(follower.selected());
    // Selected again (ibus-daemon back after a restart): the hotkeys' choice stays.
    EXPECT_EQ(follower.on_selected("kalamora"), std::nullopt);
    // An empty name is not another source: taken as one it would turn Telugu off here, and the
    // next "kalamora" would turn it on again against the user's choice.
    EXPECT_EQ(follower.on_selected(""), std::nullopt);  // no engine named yet
    EXPECT_TRUE(follower.selected());
    EXPECT_EQ(follower.on_selected("xkb:us::eng"), false);
    EXPECT_EQ(follower.on_selected("xkb:de::ger"), std::nullopt);
    EXPECT_EQ(follower.on_selected("kalamora"), true);

    ibus::SourceFollower started_for_it(ibus::SourceManager::gnome);
    // The empty name must not use up the first selection, so the real name that follows still
    // turns Telugu on.
    EXPECT_EQ(started_for_it.on_selected(""), std::nullopt);
    EXPECT_EQ(started_for_it.on_selected("kalamora"), true);  // ibus-daemon started it for the source
}

TEST(SingleInstance, SecondHolderOfTheSessionLockHandsOver) {
    // The process id in the name keeps test runs at the same time from meeting on one lock.
    const auto dir = std::filesystem::temp_directory_path() / ("kalamora-lock-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The environment is set before the first SingleInstance, because the path of its lock is
    // derived from the runtime directory and the display.
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("DISPLAY", ":57", 1);
    unsetenv("WAYLAND_DISPLAY");
    {
        SingleInstance first;
        EXPECT_TRUE(first.is_first());
        // The colon of ":57" becomes an underscore in the file name.
        EXPECT_EQ(first.lock_path(), (dir / "kalamora-_57.lock").string());
        SingleInstance second;
        // Both objects live in one process and must still exclude each other. A lock owned by the
        // process, such as a POSIX fcntl record lock, would be granted a second time here.
        EXPECT_FALSE(second.is_first());
        // The second holder learns the id of the process with the lock, which in this test is its
        // own.
        EXPECT_EQ(second.other_pid(), static_cast<long>(getpid()));
        setenv("DISPLAY", ":58", 1);  // another session
        SingleInstance other_session;
        EXPECT_TRUE(other_session.is_first());
        // Set back so that after_exit competes for the first lock; with ":58" left in place it
        // would test a different file.
        setenv("DISPLAY", ":57", 1);
    }
    // The block has ended, so the earlier holders are destroyed and the lock is free. Its file may
    // still be there, and that alone must not count as a running instance.
    SingleInstance after_exit;
    EXPECT_TRUE(after_exit.is_first());
    std::filesystem::remove_all(dir);
}
