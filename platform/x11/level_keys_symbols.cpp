// What our level keys hold: every character the converter can type, the
// rarest last; pure, any thread.
#include <X11/keysym.h>

#include <algorithm>
#include <initializer_list>
#include <set>

#include "engine/transliterator.h"
#include "engine/utf8.h"
#include "platform/x11/keysym_names.h"
#include "platform/x11/level_keys.h"

namespace kalamora::x11 {

std::vector<KeySym> LevelKeys::typed_symbols() {
    std::vector<KeySym> out{XK_BackSpace, XK_space};
    std::set<char32_t> seen;
    // The most frequent in Telugu text first: they get the base level.
    for (char32_t cp : std::u32string(U"\u0C4D\u0C3E\u0C3F\u0C41\u0C46\u0C47\u0C4B\u0C02\u0C28\u0C30\u0C2E"
                                      U"\u0C15\u0C24\u0C32\u0C35\u0C26")) {
        seen.insert(cp);
        out.push_back(keysym_for(cp));
    }
    for (const RuleTable* t : {&SPECIAL_MAP, &CONSONANTS_MAP, &VOWEL_MODS, &INDEPENDENT_VOWELS}) {
        for (const auto& rule : *t) {
            if (auto cps = utf8::decode(rule.second)) {
                for (char32_t cp : *cps) {
                    if (seen.insert(cp).second) out.push_back(keysym_for(cp));
                }
            }
        }
    }
    // The virama and ZWNJ, which rules also put out between letters, and
    // the length mark that a decomposed ై is shown with.
    for (char32_t cp : {U'\u0C4D', U'\u200C', U'\u0C56'}) {
        if (seen.insert(cp).second) out.push_back(keysym_for(cp));
    }
    return out;
}

LevelKeys::Placement LevelKeys::placement() {
    // Archaic or very rare in running text.
    static const std::u32string RAREST = U"\u0C0B\u0C19\u0C31\u0C44\u0C60";
    Placement p;
    for (KeySym sym : typed_symbols()) {
        const bool rare = std::any_of(RAREST.begin(), RAREST.end(), [&](char32_t cp) { return keysym_for(cp) == sym; });
        if (!rare) p.required.push_back(sym);
    }
    // Passing keys are typed again behind the word: the commonest in text
    // first. Whatever the user's keys type goes there when we have a Shift
    // key of our own (a keycode taken from these places).
    p.optional = {XK_period, XK_comma, XK_question, XK_exclam, XK_Return, XK_Tab};
    for (char32_t cp : RAREST) p.optional.push_back(keysym_for(cp));
    for (KeySym sym : std::initializer_list<KeySym>{XK_minus, XK_semicolon, XK_colon, XK_apostrophe, XK_quotedbl,
                                                    XK_parenleft, XK_parenright}) {
        p.optional.push_back(sym);
    }
    for (KeySym sym = XK_0; sym <= XK_9; ++sym) p.optional.push_back(sym);
    // The Latin letters of a word converted at its end, typed again behind
    // our typing, where the keymap has room (with no Shift of ours).
    for (KeySym sym = XK_a; sym <= XK_z; ++sym) p.optional.push_back(sym);
    for (KeySym sym = XK_A; sym <= XK_Z; ++sym) p.optional.push_back(sym);
    return p;
}

}  // namespace kalamora::x11
