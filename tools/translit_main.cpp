// kalamora-translit: converts romanized Telugu to Telugu script.
//   kalamora-translit WORDS...   converts the words, joined by spaces
//   kalamora-translit < in > out converts standard input, streaming
#include <cstdio>
#include <iostream>
#include <string>

#include "engine/stream_transliterator.h"
#include "engine/transliterator.h"
#include "engine/utf8.h"

namespace {

int fail(const std::string& message) {
    std::cerr << "kalamora-translit: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        std::string text;
        for (int i = 1; i < argc; ++i) {
            if (i > 1) text += ' ';
            text += argv[i];
        }
        std::size_t bad = kalamora::utf8::find_invalid(text);
        if (bad != std::string::npos) {
            return fail("invalid UTF-8 in the arguments at byte offset " + std::to_string(bad));
        }
        std::cout << kalamora::transliterate(text) << "\n";
        return std::cout.good() ? 0 : 1;
    }

    std::ios::sync_with_stdio(false);
    kalamora::StreamTransliterator stream([](std::string_view out) { std::cout.write(out.data(), out.size()); });
    std::string chunk(64 * 1024, '\0');
    while (std::cin.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || std::cin.gcount() > 0) {
        if (!stream.feed(std::string_view(chunk.data(), static_cast<std::size_t>(std::cin.gcount())))) break;
    }
    if (stream.ok()) stream.finish();
    std::cout.flush();
    if (!stream.ok()) return fail(stream.error());
    if (!std::cout.good()) return fail("could not write the output");
    return 0;
}
