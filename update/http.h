#pragma once
// uHTTP: the downloader every program of the suite carries. It asks the
// update server for small texts (the mirror list, the update list) and whole
// files, reads the status line, parses the update list and decides which
// entries need an update. libcurl does the HTTP work.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "update/signature.h"

namespace quillon::update {

// The component's time-out: a request that makes no progress for this long is cut off.
inline constexpr int kDefaultTimeoutMs = 188888;
// Version of the updater the programs were shipped with; another version on
// the server is always fetched.
inline constexpr std::uint32_t kUpdaterVersion = 0x310;
inline constexpr const char* kUpdaterName = "TVU.EXE";
// Where the updater lies on the server, below the update address.
inline constexpr const char* kUpdaterRemote = "EMU/TVU.EXE";
inline constexpr std::size_t kUpdateListCapacity = 255;

struct UpdateEntry {
    std::string name;  // upper case
    std::uint32_t version = 0;
    bool needsUpdate = false;
};

// The version of "V120": each decimal digit taken as a hexadecimal one (0x120).
std::uint32_t VersionDigits(const std::string& text, std::size_t& p);
// "V120" for 0x120: the text the update list uses.
std::string VersionText(std::uint32_t version);

// The update list of a body: "NAME, Vdigits" entries separated by line ends.
std::vector<UpdateEntry> ParseUpdateListText(const std::string& body);

class uHTTP {
public:
    uHTTP();
    ~uHTTP();
    uHTTP(const uHTTP&) = delete;
    uHTTP& operator=(const uHTTP&) = delete;

    // A host name and a path ending in "/", without a scheme (plain HTTP), or
    // an address beginning with "https://" (TLS, certificates checked).
    std::string UpdateBase;
    // The folder of the running program; the updater is fetched into it.
    std::filesystem::path ProgramFolder;
    // Checks program files fetched by FetchUpdater; nothing: program files are refused.
    std::optional<PublicKey> UpdateKey = BuiltInUpdateKey();

    bool RequestFailed = true;
    int StatusCode = 0;
    std::string ResponseHeader;
    std::string ResponseBody;
    std::vector<UpdateEntry> UpdateList;

    // Milliseconds without progress after which a request is cut off.
    void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
    int TimeoutMs() const { return timeoutMs_; }

    // How a blocking request is run: inline by default; a window runs it on a
    // worker thread and keeps painting meanwhile. `work` must have run when it returns.
    std::function<void(const std::function<void()>& work)> Runner;

    // Received bytes and total, "n / total"; safe to read from another thread.
    std::string TransferProgress() const;

    // Text request of UpdateBase + "update/" + remoteName.
    void HttpGet(const std::string& remoteName);
    // The body into localPath. It is written under a temporary name and
    // renamed into place only when the whole body arrived with status 200, so
    // a failed request never leaves a half file there. True when it was.
    bool HttpDownload(const std::filesystem::path& localPath, const std::string& remoteName);
    // Reads the status line kept in ResponseHeader.
    void ParseStatus();
    void ParseUpdateList() { UpdateList = ParseUpdateListText(ResponseBody); }
    // Marks the entries that need an update, fetches the updater when its entry
    // asks for it, and tells whether any entry needs an update.
    bool CheckVersions(const std::string& ownName, std::uint32_t ownVersion);
    // The updater from the server, checked and installed into ProgramFolder.
    bool FetchUpdater();
    // NAME.sig served beside a program file; nothing when the server has none.
    std::optional<std::string> FetchSignature(const std::string& remoteName);
    // Why the last FetchUpdater did not install (empty when it did).
    const std::string& FetchError() const { return fetchError_; }

    // The URL a remote name is asked from.
    std::string UrlOf(const std::string& remoteName) const;

private:
    struct Transfer;
    bool Perform(const std::string& remoteName, Transfer& t);
    void SetProgress(std::int64_t now, std::int64_t total);

    int timeoutMs_ = kDefaultTimeoutMs;
    mutable std::mutex progressLock_;
    std::string progress_ = "0 / 0";
    std::string fetchError_;
};

}  // namespace quillon::update
