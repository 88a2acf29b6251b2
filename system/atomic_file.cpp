/*
 * Replaces a file's contents by filling a temporary file in the same folder and moving it over the
 * target. The Windows and POSIX branches follow the same order, and a failure at any step surfaces
 * as an exception.
 */
#include "system/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kalamora {

// Writes next to the target, flushes it to disk, then renames over it, so
// the old file stays whole until the new one is complete.
void write_file_atomically(const fs::path& path, const std::string& bytes) {
    fs::path tmp = path;
#ifdef _WIN32
    // The process id keeps two running copies from sharing a temporary file: config.json becomes
    // config.json.tmp4242 in process 4242.
    tmp += ".tmp" + std::to_string(GetCurrentProcessId());
    {
        // The inner scope closes the stream before the move, since Windows will not rename a file
        // this process holds open.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error(std::strerror(errno));
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("write failed");
        }
    }
    if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before the cleanup, which may overwrite it.
        DWORD err = GetLastError();
        std::error_code ec;
        fs::remove(tmp, ec);
        throw std::system_error(static_cast<int>(err), std::system_category());
    }
#else
    tmp += ".tmp" + std::to_string(getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    };
    std::size_t done = 0;
    // write may take fewer bytes than asked, so the loop resumes at done; an interrupted call is
    // simply repeated.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    // fail is not used here, because it would close the descriptor twice.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        throw std::system_error(err, std::generic_category());
    }
#endif
}

}  // namespace kalamora
