// Writes data/telugu_rules.json from the engine's own tables, so the key map
// shows exactly what typing gives.
//   make_rules > data/telugu_rules.json
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "engine/transliterator.h"

using Config = nlohmann::ordered_json;

namespace {

// The consonant key as typed before "a": keys that already carry their "a"
// ("ksha", "nga") lose it, and keys that then repeat another are left out.
Config consonants() {
    Config out = Config::object();
    for (const auto& [key, letter] : kalamora::CONSONANTS_MAP) {
        std::string typed = key.back() == 'a' ? key.substr(0, key.size() - 1) : key;
        if (typed == "KSHA") continue;  // "KSH" + "a" already teaches this
        if (!out.contains(typed)) out[typed] = letter;
    }
    return out;
}

Config from_table(const kalamora::RuleTable& table) {
    Config out = Config::object();
    for (const auto& [key, value] : table) out[key] = value;
    return out;
}

}  // namespace

int main() {
    Config rules = Config::object();
    rules["vowels"] = from_table(kalamora::INDEPENDENT_VOWELS);
    rules["consonants"] = consonants();
    rules["modifiers"] = from_table(kalamora::VOWEL_MODS);
    rules["special"] = from_table(kalamora::SPECIAL_MAP);
    std::cout << rules.dump(2, ' ', false) << "\n";
    return 0;
}
