#include "update/http.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "update/install.h"
#include "update/names.h"

namespace quillon::update {

namespace {

// Texts (the mirror list, the update list, signatures) are small; a server
// that sends more is not answering the question asked.
constexpr std::size_t kTextLimit = 4 * 1024 * 1024;

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

void EnsureCurl() { static CurlGlobal global; }

bool StartsWithNoCase(const std::string& text, const char* head) {
    return UpperAscii(text.substr(0, std::char_traits<char>::length(head))) == UpperAscii(head);
}

std::string EscapePath(const std::string& remote) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : remote) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::uint32_t VersionDigits(const std::string& text, std::size_t& p) {
    std::uint32_t v = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
        v = v * 16 + static_cast<std::uint32_t>(text[p] - '0');
        ++p;
    }
    return v;
}

std::string VersionText(std::uint32_t version) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "V%X", version);
    return buf;
}

std::vector<UpdateEntry> ParseUpdateListText(const std::string& body) {
    std::vector<UpdateEntry> list;
    std::size_t p = 0;
    const std::size_t n = body.size();
    while (p < n) {
        while (p < n && (body[p] == '\r' || body[p] == '\n' || body[p] == ' ')) ++p;
        if (p >= n) break;
        // The name: blanks and commas left out, up to the character before a
        // comma. A line without a comma runs on into the next one.
        std::string name;
        while (p < n) {
            char c = body[p];
            if (c != ' ' && c != ',') name += c;
            bool commaNext = p + 1 < n && body[p + 1] == ',';
            ++p;
            if (commaNext) break;
        }
        if (p < n && body[p] == ',') ++p;
        while (p < n && body[p] != 'V' && body[p] != 'v') ++p;
        if (p < n) ++p;
        std::uint32_t version = VersionDigits(body, p);
        if (!name.empty() && version != 0 && list.size() < kUpdateListCapacity)
            list.push_back({UpperAscii(name), version, false});
    }
    return list;
}

struct uHTTP::Transfer {
    FILE* file = nullptr;  // the body goes here when set, else into `body`
    std::size_t limit = kTextLimit;
    std::size_t received = 0;
    std::string header;
    std::string body;
    bool overLimit = false;
    bool timedOut = false;
    std::int64_t lastNow = -1;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    int timeoutMs = kDefaultTimeoutMs;
    uHTTP* owner = nullptr;
};

uHTTP::uHTTP() { EnsureCurl(); }
uHTTP::~uHTTP() = default;

std::string uHTTP::TransferProgress() const {
    std::lock_guard<std::mutex> lock(progressLock_);
    return progress_;
}

void uHTTP::SetProgress(std::int64_t now, std::int64_t total) {
    std::string text = std::to_string(now) + " / " + std::to_string(total);
    std::lock_guard<std::mutex> lock(progressLock_);
    progress_ = std::move(text);
}

std::string uHTTP::UrlOf(const std::string& remoteName) const {
    std::string base = UpdateBase;
    if (!StartsWithNoCase(base, "https://") && !StartsWithNoCase(base, "http://")) base = "http://" + base;
    return base + "update/" + EscapePath(remoteName);
}

bool uHTTP::Perform(const std::string& remoteName, Transfer& t) {
    t.timeoutMs = timeoutMs_;
    t.owner = this;
    SetProgress(0, 0);
    CURL* curl = curl_easy_init();
    if (!curl) {
        t.header = "the HTTP client cannot start";
        return false;
    }
    char error[CURL_ERROR_SIZE] = {};
    std::string url = UrlOf(remoteName);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");  // straight to the server, as the programs always did
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs_));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(
        curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* tr = static_cast<Transfer*>(user);
            std::string line(data, size * count);
            // An interim answer (100 Continue) is followed by the real one.
            if (line.rfind("HTTP/", 0) == 0) tr->header.clear();
            if (tr->header.size() < kTextLimit) tr->header += line;
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* user) -> size_t {
            auto* tr = static_cast<Transfer*>(user);
            std::size_t bytes = size * count;
            if (tr->received + bytes > tr->limit) {
                tr->overLimit = true;
                return 0;
            }
            tr->received += bytes;
            if (tr->file) return std::fwrite(data, 1, bytes, tr->file) == bytes ? bytes : 0;
            tr->body.append(data, bytes);
            return bytes;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(
        curl, CURLOPT_XFERINFOFUNCTION,
        +[](void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) -> int {
            auto* tr = static_cast<Transfer*>(user);
            auto now = std::chrono::steady_clock::now();
            if (dlnow != tr->lastNow) {
                tr->lastNow = dlnow;
                tr->lastActivity = now;
                tr->owner->SetProgress(dlnow, dltotal);
            } else if (now - tr->lastActivity > std::chrono::milliseconds(tr->timeoutMs)) {
                tr->timedOut = true;
                return 1;
            }
            return 0;
        });
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

    CURLcode rc = CURLE_OK;
    auto work = [&] { rc = curl_easy_perform(curl); };
    if (Runner) Runner(work);
    else work();
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) return true;
    if (t.timedOut) t.header = "time-out: no answer for " + std::to_string(timeoutMs_) + " ms";
    else if (t.overLimit) t.header = "the answer is longer than expected";
    else t.header = error[0] ? error : curl_easy_strerror(rc);
    return false;
}

void uHTTP::HttpGet(const std::string& remoteName) {
    RequestFailed = true;
    StatusCode = 0;
    ResponseHeader.clear();
    ResponseBody.clear();
    Transfer t;
    Perform(remoteName, t);
    ResponseHeader = std::move(t.header);
    ResponseBody = std::move(t.body);
    ParseStatus();
}

bool uHTTP::HttpDownload(const std::filesystem::path& localPath, const std::string& remoteName) {
    RequestFailed = true;
    StatusCode = 0;
    ResponseHeader.clear();
    ResponseBody.clear();
    std::string tmp = localPath.string() + ".part-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        ResponseHeader = "cannot create " + tmp;
        return false;
    }
    ::fchmod(fd, 0644);
    Transfer t;
    t.file = ::fdopen(fd, "wb");
    t.limit = kInstallLimit;
    bool ok = t.file && Perform(remoteName, t);
    ResponseHeader = std::move(t.header);
    ParseStatus();
    if (t.file) {
        ok = std::fflush(t.file) == 0 && ::fsync(fd) == 0 && ok;
        ok = std::fclose(t.file) == 0 && ok;
    } else {
        ::close(fd);
    }
    ok = ok && !RequestFailed && std::rename(tmp.c_str(), localPath.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

void uHTTP::ParseStatus() {
    if (ResponseHeader.rfind("HTT", 0) != 0) return;
    std::size_t blank = ResponseHeader.find(' ');
    std::string rest = blank == std::string::npos ? std::string() : ResponseHeader.substr(blank + 1);
    std::size_t cr = rest.find('\r');
    if (cr != std::string::npos) rest.resize(cr);
    ResponseHeader = rest;
    int code = 0;
    for (char c : rest) {
        if (c < '0' || c > '9' || code > 100000) break;
        code = code * 10 + (c - '0');
    }
    StatusCode = code;
    if (StatusCode == 200) RequestFailed = false;
}

std::optional<std::string> uHTTP::FetchSignature(const std::string& remoteName) {
    HttpGet(remoteName + ".sig");
    if (RequestFailed) return std::nullopt;
    return ResponseBody;
}

bool uHTTP::FetchUpdater() {
    fetchError_.clear();
    std::filesystem::path tmp = ProgramFolder / "TMP";
    if (!HttpDownload(tmp, kUpdaterRemote)) {
        fetchError_ = "download failed: " + ResponseHeader;
        return false;
    }
    InstallRequest r;
    r.downloaded = tmp;
    r.target = ProgramFolder / InstalledName(kUpdaterName);
    r.listName = kUpdaterName;
    r.signature = FetchSignature(kUpdaterRemote);
    r.key = UpdateKey;
    fetchError_ = InstallFile(r);
    return fetchError_.empty();
}

bool uHTTP::CheckVersions(const std::string& ownName, std::uint32_t ownVersion) {
    bool any = false;
    for (UpdateEntry& e : UpdateList) {
        e.needsUpdate = false;
        if (e.name == kUpdaterName) {
            if (e.version != kUpdaterVersion || !std::filesystem::exists(ProgramFolder / InstalledName(kUpdaterName)))
                FetchUpdater();
        } else if (e.name == ownName) {
            e.needsUpdate = e.version != ownVersion;
        }
        any = any || e.needsUpdate;
    }
    return any;
}

}  // namespace quillon::update
