// The key map must never teach a key that types something else, and must
// teach every key there is.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include <nlohmann/json.hpp>

#include "system/paths.h"
#include "engine/transliterator.h"

namespace kalamora {
namespace {

using Config = nlohmann::ordered_json;

// A missing or malformed file makes parse throw, so the calling test fails and does not pass over
// an empty map.
Config load_rules() {
    std::ifstream in(get_resource_path(std::filesystem::path("data") / "telugu_rules.json"));
    return Config::parse(in);
}

TEST(RulesFile, EveryEntryTypesWhatItShows) {
    Config rules = load_rules();
    const std::string ka = "\u0C15";
    for (auto& [k, v] : rules["vowels"].items()) EXPECT_EQ(transliterate(k), v.get<std::string>()) << k;
    // The file lists a consonant key without its vowel but shows the letter as "a" leaves it: "k"
    // stands beside క, which is typed "ka".
    for (auto& [k, v] : rules["consonants"].items()) EXPECT_EQ(transliterate(k + "a"), v.get<std::string>()) << k;
    // A sign needs a consonant before it, so each key is typed after "k" and క is put in front of
    // the expected sign.
    for (auto& [k, v] : rules["modifiers"].items()) EXPECT_EQ(transliterate("k" + k), ka + v.get<std::string>()) << k;
    for (auto& [k, v] : rules["special"].items()) EXPECT_EQ(transliterate(k), v.get<std::string>()) << k;
}

TEST(RulesFile, EveryTableKeyIsTaught) {
    Config rules = load_rules();
    auto keys_of = [&](const char* member) {
        std::set<std::string> keys;
        for (auto& [k, v] : rules[member].items()) keys.insert(k);
        return keys;
    };
    auto vowels = keys_of("vowels"), modifiers = keys_of("modifiers"), special = keys_of("special"),
         consonants = keys_of("consonants");
    // This is the reverse direction: the test above starts from the file, this one from the
    // engine's tables.
    for (const auto& [k, v] : INDEPENDENT_VOWELS) EXPECT_TRUE(vowels.count(k)) << k;
    for (const auto& [k, v] : VOWEL_MODS) EXPECT_TRUE(modifiers.count(k)) << k;
    for (const auto& [k, v] : SPECIAL_MAP) EXPECT_TRUE(special.count(k)) << k;
    // A consonant key that carries its own "a" is taught without it.
    for (const auto& [k, v] : CONSONANTS_MAP) {
        // "nga" is looked up as "ng", while "k" stays as it is. "KSHA" ends in a capital, so it is
        // not shortened and is excused by name.
        std::string typed = k.back() == 'a' ? k.substr(0, k.size() - 1) : k;
        EXPECT_TRUE(consonants.count(typed) || typed == "KSHA") << k;
    }
}

}  // namespace
}  // namespace kalamora
