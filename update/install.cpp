#include "update/install.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "update/names.h"

namespace quillon::update {

namespace {

constexpr std::size_t kChecksumOffset = 18;

std::uint16_t WordSum(const std::vector<std::uint8_t>& data) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) sum += data[i] | (data[i + 1] << 8);
    return static_cast<std::uint16_t>(sum);
}

bool IsPe(const std::vector<std::uint8_t>& data) { return data.size() >= 2 && data[0] == 'M' && data[1] == 'Z'; }

}  // namespace

bool CheckAndClearPeChecksum(std::vector<std::uint8_t>& data) {
    // Too short to carry the word: no Windows program.
    if (data.size() < kChecksumOffset + 2) return false;
    std::uint16_t expected = static_cast<std::uint16_t>(data[kChecksumOffset] | (data[kChecksumOffset + 1] << 8));
    data[kChecksumOffset] = data[kChecksumOffset + 1] = 0;
    return WordSum(data) == expected;
}

void StampPeChecksum(std::vector<std::uint8_t>& data) {
    if (data.size() < kChecksumOffset + 2) data.resize(kChecksumOffset + 2, 0);
    data[kChecksumOffset] = data[kChecksumOffset + 1] = 0;
    std::uint16_t sum = WordSum(data);
    data[kChecksumOffset] = static_cast<std::uint8_t>(sum & 0xFF);
    data[kChecksumOffset + 1] = static_cast<std::uint8_t>(sum >> 8);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& file, std::uintmax_t limit) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
    if (size && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    // A file that grew while we read it is not the file that was checked.
    if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;
    return data;
}

bool ReplaceFile(const std::filesystem::path& target, const std::vector<std::uint8_t>& data, unsigned newMode) {
    mode_t mode = static_cast<mode_t>(newMode);
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode = old.st_mode & 07777;
    std::string tmp = target.string() + ".new-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w <= 0) ok = false;
        else done += static_cast<std::size_t>(w);
    }
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), target.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

std::string InstallFile(const InstallRequest& r) {
    auto data = ReadWholeFile(r.downloaded, kInstallLimit);
    if (!data) return "the downloaded file cannot be read";
    bool program = IsProgramName(r.listName);
    if (program) {
        if (!r.key) return "no update key is configured; program files are refused";
        if (!r.signature) return "the signature is missing";
        if (!VerifySignature(*data, *r.signature, *r.key)) return "the signature does not match";
    }
    // Windows programs carry a checksum word of their own; it must add up.
    if ((ContainsNoCase(r.listName, ".EXE") || ContainsNoCase(r.listName, ".DLL")) && IsPe(*data) &&
        !CheckAndClearPeChecksum(*data))
        return "the checksum does not match";
    if (!ReplaceFile(r.target, *data, program ? 0755 : 0644)) return "the file cannot be written";
    return {};
}

}  // namespace quillon::update
