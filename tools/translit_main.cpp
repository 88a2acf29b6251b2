// kalamora-translit: converts romanized Telugu to Telugu script.
//   kalamora-translit WORDS...   converts the words, joined by spaces
//   kalamora-translit < in > out converts standard input, streaming
//   kalamora-translit --suggest N  candidates for each line of standard input
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "system/paths.h"
#include "engine/stream_transliterator.h"
#include "engine/suggester.h"
#include "engine/transliterator.h"
#include "engine/utf8.h"

#ifdef _WIN32
// The Windows C runtime spells these two with a leading underscore; the aliases let
// stdin_is_directory() be written once.
#define KALAMORA_FILENO _fileno
#define KALAMORA_FSTAT _fstat
using StatBuf = struct _stat;
#else
#define KALAMORA_FILENO fileno
#define KALAMORA_FSTAT fstat
using StatBuf = struct stat;
#endif

namespace {

// Hands back exit status 1, for bad data and failed reads or writes, so a caller can report and
// leave in one statement. Mistakes on the command line go through usage_error() and give 2.
int fail(const std::string& message) {
    std::cerr << "kalamora-translit: " << message << "\n";
    return 1;
}

// The file type is a field of several bits, so it is masked out with S_IFMT and compared whole. If
// fstat fails the answer is false, and the read loop in main() goes ahead.
bool stdin_is_directory() {
    StatBuf st{};
    return KALAMORA_FSTAT(KALAMORA_FILENO(stdin), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

const char* const USAGE = "usage: kalamora-translit [--suggest N] [--] [WORDS...]\n";

const char* const HELP =
    "Converts romanized Telugu (\"Tenglish\") to Telugu script.\n"
    "\n"
    "  kalamora-translit WORDS...     converts the words, joined by spaces\n"
    "  kalamora-translit < in > out   converts standard input, streaming\n"
    "  kalamora-translit --suggest N  reads lines and prints for each one line of up to N\n"
    "                                 Telugu candidates, tab-separated, best first\n"
    "\n"
    "Options:\n"
    "  --suggest N  word suggestions instead of the rules' conversion\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options: what follows are words\n";

int usage_error(const std::string& message) {
    std::cerr << "kalamora-translit: " << message << "\n" << USAGE;
    return 2;
}

// One line of candidates per line of input; a line of several words gets
// the candidates of the whole line read as one word.
int suggest_lines(std::size_t count) {
    // Stays null when load_file throws a DictionaryError: the run goes on with that null pointer
    // after a notice on standard error, instead of ending with an error status.
    std::shared_ptr<const kalamora::WordDictionary> dictionary;
    const auto path = kalamora::get_dictionary_path();
    try {
        dictionary =
            std::make_shared<const kalamora::WordDictionary>(kalamora::WordDictionary::load_file(path.u8string()));
    } catch (const kalamora::DictionaryError& e) {
        std::cerr << "kalamora-translit: " << e.what() << "; suggesting the rules' output only\n";
    }
    const kalamora::Suggester suggester(dictionary);
    std::string line;
    std::size_t number = 0;
    while (std::getline(std::cin, line)) {
        ++number;
        // getline strips only the line feed, so input with CRLF endings would otherwise carry a
        // carriage return into the word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Checked one line at a time, so the candidates of the lines before a bad one are already
        // written when the run stops.
        const std::size_t bad = kalamora::utf8::find_invalid(line);
        if (bad != std::string::npos) {
            return fail("invalid UTF-8 at line " + std::to_string(number) + ", byte offset " + std::to_string(bad));
        }
        const std::vector<std::string> words = suggester.suggest(line, count);
        // The tab goes before each candidate but the first, so none trails. A line without
        // candidates still prints an empty line, which keeps output lines in step with input
        // lines.
        for (std::size_t i = 0; i < words.size(); ++i) std::cout << (i ? "\t" : "") << words[i];
        std::cout << "\n";
    }
    // Flushed before the test, because a full disk may show only when the buffered text is really
    // written.
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // After the loop this is the index of the first word, or argc when only options were given.
    int first_word = 1;
    // Minus one means the option was not given; accepted values are 1 to 100, so a test for above
    // zero tells the two apart.
    long suggest = -1;
    for (; first_word < argc; ++first_word) {
        const std::string arg = argv[first_word];
        if (arg == "--") {
            // Steps past the marker itself, so it is not converted as a word.
            ++first_word;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << HELP;
            return 0;
        }
        if (arg == "--version") {
            std::cout << "kalamora-translit " << KALAMORA_VERSION << "\n";
            return 0;
        }
        if (arg == "--suggest" || arg.rfind("--suggest=", 0) == 0) {
            std::string value;
            if (arg == "--suggest") {
                if (first_word + 1 >= argc) return usage_error("--suggest needs a number");
                // Takes the value here, and the loop's own increment then moves past it: for
                // "--suggest 5" the index goes from 1 to 2 here, then to 3, which is argc.
                value = argv[++first_word];
            } else {
                value = arg.substr(std::strlen("--suggest="));
            }
            char* end = nullptr;
            // strtol sets errno on overflow but never clears it, so an older value would look like
            // a failure.
            errno = 0;
            suggest = std::strtol(value.c_str(), &end, 10);
            // "5x" leaves end at the x and is refused, as are 0 and 101 by the range.
            if (value.empty() || *end != '\0' || errno != 0 || suggest < 1 || suggest > 100) {
                return usage_error("--suggest needs a number from 1 to 100, not \"" + value + "\"");
            }
            continue;
        }
        // A lone "-" is taken as a word. The first word ends the scan, so an option written after
        // it is converted as text too.
        if (arg.size() > 1 && arg[0] == '-') return usage_error("unknown option " + arg);
        break;
    }
    if (suggest > 0) {
        if (first_word < argc) return usage_error("--suggest reads its words from standard input");
        return suggest_lines(static_cast<std::size_t>(suggest));
    }
    if (first_word < argc) {
        std::string text;
        for (int i = first_word; i < argc; ++i) {
            if (i > first_word) text += ' ';
            text += argv[i];
        }
        // The offset counts through the joined text, spaces included, not within one argument.
        std::size_t bad = kalamora::utf8::find_invalid(text);
        if (bad != std::string::npos) {
            return fail("invalid UTF-8 in the arguments at byte offset " + std::to_string(bad));
        }
        std::cout << kalamora::transliterate(text) << "\n";
        return std::cout.good() ? 0 : 1;
    }

    if (stdin_is_directory()) return fail("the input is a directory, not a file or a stream");
    bool write_failed = false;
    // The callback returns nothing, so a short write is kept in write_failed. That flag stops
    // further writes and ends the read loop.
    kalamora::StreamTransliterator stream([&](std::string_view out) {
        if (!write_failed && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) write_failed = true;
    });
    const std::size_t chunk_size = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[chunk_size]);
    while (!write_failed) {
        std::size_t n = std::fread(chunk.get(), 1, chunk_size, stdin);
        if (n > 0 && !stream.feed(std::string_view(chunk.get(), n))) break;
        // fread gives less than a full chunk only at the end of input or on an error; ferror below
        // tells which.
        if (n < chunk_size) break;
    }
    const bool read_failed = std::ferror(stdin) != 0;
    // Saved at once, since finish() and fflush may change errno before the message is made.
    const int read_errno = errno;
    // Runs before fflush so that whatever it sends to the callback is flushed too, and a failure
    // there still counts. It is skipped after any error.
    if (stream.ok() && !read_failed && !write_failed) stream.finish();
    if (std::fflush(stdout) != 0) write_failed = true;
    // Only one failure is reported: bad input first, then a failed read, then a failed write.
    if (!stream.ok()) return fail(stream.error());
    if (read_failed) return fail(std::string("could not read the input: ") + std::strerror(read_errno));
    if (write_failed) return fail("could not write the output");
    return 0;
}
