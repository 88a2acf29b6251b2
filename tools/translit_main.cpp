// kalamora-translit: converts romanized Telugu to Telugu script.
//   kalamora-translit WORDS...   converts the words, joined by spaces
//   kalamora-translit < in > out converts standard input, streaming
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "engine/stream_transliterator.h"
#include "engine/transliterator.h"
#include "engine/utf8.h"

#ifdef _WIN32
#define KALAMORA_FILENO _fileno
#define KALAMORA_FSTAT _fstat
using StatBuf = struct _stat;
#else
#define KALAMORA_FILENO fileno
#define KALAMORA_FSTAT fstat
using StatBuf = struct stat;
#endif

namespace {

int fail(const std::string& message) {
    std::cerr << "kalamora-translit: " << message << "\n";
    return 1;
}

bool stdin_is_directory() {
    StatBuf st{};
    return KALAMORA_FSTAT(KALAMORA_FILENO(stdin), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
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

    if (stdin_is_directory()) return fail("the input is a directory, not a file or a stream");
    bool write_failed = false;
    kalamora::StreamTransliterator stream([&](std::string_view out) {
        if (!write_failed && std::fwrite(out.data(), 1, out.size(), stdout) != out.size()) write_failed = true;
    });
    const std::size_t chunk_size = 64 * 1024;
    std::unique_ptr<char[]> chunk(new char[chunk_size]);
    while (!write_failed) {
        std::size_t n = std::fread(chunk.get(), 1, chunk_size, stdin);
        if (n > 0 && !stream.feed(std::string_view(chunk.get(), n))) break;
        if (n < chunk_size) break;
    }
    const bool read_failed = std::ferror(stdin) != 0;
    const int read_errno = errno;
    if (stream.ok() && !read_failed && !write_failed) stream.finish();
    if (std::fflush(stdout) != 0) write_failed = true;
    if (!stream.ok()) return fail(stream.error());
    if (read_failed) return fail(std::string("could not read the input: ") + std::strerror(read_errno));
    if (write_failed) return fail("could not write the output");
    return 0;
}
