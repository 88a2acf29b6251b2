// Word suggestions from a small fixture dictionary: casual typings find the
// intended word, the rules' output is always offered, learning reorders,
// and damaged files are refused or set aside.
#include "engine/suggester.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace kalamora {
namespace {
namespace fs = std::filesystem;

// Common words weigh more; a few near-misses of them are in the list too,
// as word lists gathered from the web have them.
const std::vector<std::pair<std::string, double>> FIXTURE = {
    {"నేను", 9},     {"మీరు", 9},   {"ఎలా", 8},  {"ఉన్నారు", 8}, {"బాగున్నాను", 6}, {"నమస్కారం", 7}, {"సమయం", 7},
    {"అందరు", 6},   {"అమ్మ", 8},   {"కూడా", 9}, {"తెలుగు", 8}, {"కృష్ణ", 6},    {"విండో", 5},    {"ఖాళీ", 5},
    {"ప్రభుత్వం", 7}, {"అది", 9},    {"ఆది", 3},  {"కొండ", 6},   {"కొండకు", 4},   {"రెండు", 7},   {"పండు", 5},
    {"గుండె", 5},    {"మండలం", 4}, {"ఎల", 1},  {"నెను", 0.5},
};

// Built once and shared by the tests. The words go through build and from_bytes, so the tests read
// the same binary form that a dictionary file has.
std::shared_ptr<const WordDictionary> fixture() {
    static const auto dictionary =
        std::make_shared<const WordDictionary>(WordDictionary::from_bytes(WordDictionary::build(FIXTURE)));
    return dictionary;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

struct Typing {
    const char* latin;
    const char* word;
};

TEST(Suggester, CasualTypingsGiveTheIntendedWordFirst) {
    // No learned words are given, so the order rests on the dictionary and the model.
    const Suggester suggester(fixture());
    const Typing cases[] = {
        {"nenu", "నేను"},
        {"meeru", "మీరు"},
        {"miru", "మీరు"},
        {"ela", "ఎలా"},
        {"elaa", "ఎలా"},
        {"unnaru", "ఉన్నారు"},
        {"unnaaru", "ఉన్నారు"},
        {"bagunnanu", "బాగున్నాను"},
        {"namaskaram", "నమస్కారం"},
        {"namaskaaram", "నమస్కారం"},
        {"samayam", "సమయం"},
        {"andaru", "అందరు"},
        {"ama", "అమ్మ"},
        {"amma", "అమ్మ"},
        {"kooda", "కూడా"},
        {"kuda", "కూడా"},
        {"khaali", "ఖాళీ"},
        {"kaali", "ఖాళీ"},
        {"krishna", "కృష్ణ"},
        {"krushna", "కృష్ణ"},
        {"kRuShNa", "కృష్ణ"},
        {"vindo", "విండో"},
        {"windoa", "విండో"},
        {"prabutvam", "ప్రభుత్వం"},
        {"prabhuthvam", "ప్రభుత్వం"},
        {"adi", "అది"},
        {"telugu", "తెలుగు"},
        {"Telugu", "తెలుగు"},
    };
    for (const auto& c : cases) {
        // The plain rules often give another word: "nenu" converts to నెను, which is in the
        // fixture with weight 0.5, but నేను with weight 9 must come first. Likewise "ela" converts
        // to ఎల, weight 1, and must give ఎలా, weight 8.
        const std::vector<std::string> got = suggester.suggest(c.latin, 5);
        // This must be an ASSERT, since front() on an empty vector is undefined.
        ASSERT_FALSE(got.empty()) << c.latin;
        EXPECT_EQ(got.front(), c.word) << "typed " << c.latin;
    }
}

TEST(Suggester, TheRulesOutputIsAlwaysOfferedAndNothingRepeats) {
    const Suggester suggester(fixture());
    for (const char* latin :
         {"nenu", "ela", "xyzzy", "kRShNa", "namaskAram", "a", "q", "bhAratadEsham", "ka~ya", "n_a", "a1"}) {
        // The limit of 2 is the tightest: for "nenu" the rules' నెను must keep one of the two
        // places although నేను outranks it.
        for (std::size_t n : {2, 3, 5, 9}) {
            const std::vector<std::string> got = suggester.suggest(latin, n);
            EXPECT_LE(got.size(), n) << latin;
            EXPECT_TRUE(contains(got, transliterate(latin))) << latin << " in " << n;
            // Sorting a copy brings equal words together for adjacent_find.
            std::vector<std::string> sorted = got;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << latin;
        }
    }
    // Empty input and a limit of 0 are the exceptions: nothing is offered, not even the rules'
    // output.
    EXPECT_TRUE(suggester.suggest("", 5).empty());
    EXPECT_TRUE(suggester.suggest("nenu", 0).empty());
}

TEST(Suggester, SpellsWordsTheDictionaryLacksFromWhatItLearnedOfTelugu) {
    // Not in the list; the rules give కొన్దలు, but "nd" is ండ in the
    // list's words, and the model knows it.
    const Suggester suggester(fixture());
    // find gives 0 for a word that is not in the list. Checked first, so that the suggestion below
    // cannot have come straight from the dictionary.
    ASSERT_EQ(fixture()->find("కొండలు"), 0U);
    const std::vector<std::string> got = suggester.suggest("kondalu", 5);
    EXPECT_TRUE(contains(got, "కొండలు"));
    EXPECT_TRUE(contains(got, transliterate("kondalu")));
}

TEST(Suggester, WithoutADictionaryOnlyTheModelAndTheRulesSpeak) {
    // A null dictionary is a valid argument, and the rules' output must still be offered.
    const Suggester suggester(nullptr);
    const std::vector<std::string> got = suggester.suggest("nenu", 5);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(contains(got, transliterate("nenu")));
}

// Gives each test an empty directory of its own, named after the seed and the test. SetUp deletes
// before it creates, because a run that died before TearDown may have left files under the same
// name.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kalamora-suggest-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Replaces the whole file. Binary mode keeps line ends as given on Windows, and the temporary
    // stream closes at the end of the statement, so a load right after it sees all the bytes.
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // A missing file reads as an empty string, so a test that must tell the two apart has to ask
    // fs::exists.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::path dir;
};

using LearnedWordsTest = TempDir;

TEST_F(LearnedWordsTest, PickedWordsRankHigherAndPersist) {
    const fs::path path = dir / LearnedWords::FILE_NAME;
    auto learned = std::make_shared<LearnedWords>(path);
    // The suggester shares this object, so a word remembered below counts in the next suggest call
    // without building a new suggester.
    const Suggester suggester(fixture(), learned);
    // "adi": అది is the common word; the user means ఆది.
    ASSERT_EQ(suggester.suggest("adi", 5).front(), "అది");
    // Two picks must be enough to lift ఆది, weight 3, above అది, weight 9.
    EXPECT_TRUE(learned->remember("ఆది"));
    EXPECT_TRUE(learned->remember("ఆది"));
    EXPECT_EQ(suggester.suggest("adi", 5).front(), "ఆది");
    // A word outside the dictionary, once picked, is offered again.
    const std::string own = "ఆదీశ్వర్";
    // Without this check the later one could pass on a word that was offered anyway.
    ASSERT_FALSE(contains(suggester.suggest("adishvar", 5), own));
    learned->remember(own);
    EXPECT_TRUE(contains(suggester.suggest("adishvar", 5), own));

    // A second object on the same path sees only what reached the disk. No save was called, so
    // remember itself must have written the file. An empty string from load means there is nothing
    // to report.
    auto again = std::make_shared<LearnedWords>(path);
    EXPECT_EQ(again->load(), "");
    EXPECT_EQ(again->count("ఆది"), 2U);
    EXPECT_EQ(Suggester(fixture(), again).suggest("adi", 5).front(), "ఆది");

    // Only the picked words are in the file.
    EXPECT_EQ(read(path), "ఆది\t2\n" + own + "\t1\n");
}

TEST_F(LearnedWordsTest, OffForgetAndTheCap) {
    const fs::path path = dir / LearnedWords::FILE_NAME;
    LearnedWords learned(path);
    learned.set_enabled(false);
    // While learning is off, remember must neither count the word nor create the file.
    learned.remember("అది");
    EXPECT_EQ(learned.count("అది"), 0U);
    EXPECT_FALSE(fs::exists(path));
    learned.set_enabled(true);
    EXPECT_FALSE(learned.remember("abc")) << "only Telugu words are learned";
    learned.remember("అది");
    EXPECT_TRUE(learned.forget_all());
    EXPECT_EQ(learned.size(), 0U);
    EXPECT_EQ(read(path), "");

    // Full: the word picked longest ago makes room (the file lists the
    // words in the order they were last picked).
    std::string text;
    std::vector<std::string> words;
    // Builds distinct three-letter strings from the 37 code points U+0C15 to U+0C39, enough for
    // 50,653. Each loop tests the limit, so all three stop once MAX_WORDS is reached. The strings
    // must differ, or the loaded size would fall short of the cap.
    for (char32_t a = 0x0C15; a <= 0x0C39 && words.size() < LearnedWords::MAX_WORDS; ++a) {
        for (char32_t b = 0x0C15; b <= 0x0C39 && words.size() < LearnedWords::MAX_WORDS; ++b) {
            for (char32_t c = 0x0C15; c <= 0x0C39 && words.size() < LearnedWords::MAX_WORDS; ++c) {
                std::string w;
                for (char32_t cp : {a, b, c}) utf8::append(w, cp);
                words.push_back(w);
                text += w + "\t1\n";
            }
        }
    }
    // The older object on this path is not used again, so it cannot write over this file.
    write(path, text);
    LearnedWords full(path);
    EXPECT_EQ(full.load(), "");
    ASSERT_EQ(full.size(), LearnedWords::MAX_WORDS);
    // words[0] is first in the file and so the stalest. Picking it moves it to the end with count
    // 2, which leaves words[1] as the stalest when అది needs a place.
    full.remember(words[0]);  // now the most recent
    full.remember("అది");
    EXPECT_EQ(full.size(), LearnedWords::MAX_WORDS);
    EXPECT_EQ(full.count(words[0]), 2U);
    EXPECT_EQ(full.count(words[1]), 0U) << "the stalest word made room";
    EXPECT_EQ(full.count("అది"), 1U);
}

TEST_F(LearnedWordsTest, ADamagedFileIsKeptAsBakAndLearningStartsAfresh) {
    // Each file holds a single bad line. A count of 0 is refused like a count that is no number.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not a count", "అది\tmany\n"},  {"not Telugu", "hello\t3\n"}, {"no tab", "అది\n"},
        {"bad UTF-8", "\xff\xfe\t1\n"}, {"zero", "అది\t0\n"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / LearnedWords::FILE_NAME;
        fs::path backup = path;
        backup += ".bak";
        // The cases share one path, so the last backup is removed to make sure the one checked
        // below comes from this case.
        fs::remove(backup);
        write(path, c.bytes);
        LearnedWords learned(path);
        const std::string line = learned.load();
        EXPECT_NE(line.find("damaged"), std::string::npos) << c.name;
        EXPECT_EQ(line.find(c.bytes), std::string::npos) << "the file's text is never repeated";
        EXPECT_EQ(read(backup), c.bytes) << c.name;
        // The damaged file was set aside, so the next word starts a new file that holds nothing
        // else.
        EXPECT_EQ(learned.size(), 0U);
        EXPECT_TRUE(learned.remember("అది"));
        EXPECT_EQ(read(path), "అది\t1\n") << c.name;
    }
}

using DictionaryFile = TempDir;

TEST_F(DictionaryFile, RefusesTruncatedForeignAndDamagedFilesClearly) {
    const std::string good = WordDictionary::build(FIXTURE);
    std::string flipped = good;
    // Flips four bits of the middle byte. The length stays right, so the damage can only be found
    // from the content.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    // The wording tells the cases apart: 20 bytes of a good file are "truncated", while an empty
    // file is not taken for a dictionary at all.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"truncated", good.substr(0, good.size() - 100), "truncated"},
        {"header only", good.substr(0, 20), "truncated"},
        {"foreign", "PK\x03\x04 some zip file", "not a Kalamora dictionary"},
        {"empty", "", "not a Kalamora dictionary"},
        {"damaged", flipped, "damaged"},
        {"longer", good + "x", "unexpected data"},
    };
    for (const auto& c : cases) {
        const fs::path path = dir / "words.bin";
        write(path, c.bytes);
        // A plain EXPECT_THROW would not let the message be checked. ADD_FAILURE is reached only
        // if the load returned, and an exception of another type escapes and fails the test.
        try {
            WordDictionary::load_file(path.u8string());
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const DictionaryError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
            EXPECT_NE(what.find(path.u8string()), std::string::npos) << "the message names the file";
        }
    }
    EXPECT_THROW(WordDictionary::load_file((dir / "missing.bin").u8string()), DictionaryError);

    // The counterpart to the refusals: the undamaged bytes load from the same path, so it was the
    // changes to them that were refused.
    write(dir / "words.bin", good);
    const WordDictionary loaded = WordDictionary::load_file((dir / "words.bin").u8string());
    EXPECT_EQ(loaded.word_count(), FIXTURE.size());
    EXPECT_NE(loaded.find("నేను"), 0U);
    EXPECT_EQ(loaded.find("నేన"), 0U) << "a prefix is not a word";
}

}  // namespace
}  // namespace kalamora
