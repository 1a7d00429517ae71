/*
 * Replaces a file by writing a unique temporary beside it, forcing it to disk and renaming it over
 * the target.
 */
#include "platform/files.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon::platform {

bool WriteFileAtomically(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::string tmp = file.string() + ".tmp-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    // fsync comes before the rename so the new name never points at data not yet on disk; mkstemp
    // creates the file as 0600, hence the fchmod.
    ok = ok && ::fsync(fd) == 0;
    ::fchmod(fd, 0644);
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), file.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

}  // namespace quillon::platform
