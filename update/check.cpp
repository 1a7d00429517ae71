#include "update/check.h"

#include <fstream>

#include "platform/files.h"
#include "update/names.h"

namespace quillon::update {

std::string BuiltInUpdateAddress() {
#ifdef QUILLON_UPDATE_ADDRESS
    return QUILLON_UPDATE_ADDRESS;
#else
    return "up.tarn.example/app/";
#endif
}

std::string HostOf(const std::string& address) {
    std::string a = address;
    if (std::size_t scheme = a.find("://"); scheme != std::string::npos) a = a.substr(scheme + 3);
    return a.substr(0, a.find('/'));
}

bool SaveMirrorList(const std::string& body, const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::size_t p = 0;
    while (p < body.size() && lines.size() < kMirrorListLines) {
        while (p < body.size() && (body[p] == '\r' || body[p] == '\n' || body[p] == ' ')) ++p;
        if (p >= body.size()) break;
        std::size_t end = body.find_first_of("\r\n", p);
        if (end == std::string::npos) end = body.size();
        lines.push_back(body.substr(p, std::min(end - p, kMirrorLineLength)));
        p = end;
    }
    if (lines.empty()) return false;
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return platform::WriteFileAtomically(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string UpdaterParameters(const uHTTP& http, const UpdateCheckOptions& options) {
    std::string folder = (options.Folder / "").string();
    std::string params = http.UpdateBase + "," + folder + options.OwnName + ", " + options.ServerFolder;
    for (const UpdateEntry& e : http.UpdateList)
        if (e.needsUpdate) params += "," + e.name;
    return params;
}

namespace {

// The list from the mirrors of WEB.TXT, one after the other, until one answers.
void TryMirrors(uHTTP& http, const std::filesystem::path& mirrorFile, const std::string& listName) {
    std::ifstream in(mirrorFile, std::ios::binary);
    if (!in) return;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMirrorLineLength) line.resize(kMirrorLineLength);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
        if (line.empty()) continue;
        if (line.back() != '/') line += '/';
        http.UpdateBase = line;
        http.HttpGet(listName);
        if (!http.RequestFailed) return;
    }
}

}  // namespace

CheckOutcome CheckForUpdate(uHTTP& http, const UpdateCheckOptions& options, platform::MessageBoxes& boxes,
                            const UpdateCheckHost& host) {
    const std::filesystem::path mirrorFile = options.Folder / kMirrorListName;
    const std::string listName = options.ServerFolder + "/UPDATE.TXT";
    http.ProgramFolder = options.Folder;
    http.UpdateBase = options.DefaultBase;
    http.HttpGet(kMirrorListName);
    if (!http.RequestFailed) SaveMirrorList(http.ResponseBody, mirrorFile);
    http.HttpGet(listName);
    if (http.RequestFailed) TryMirrors(http, mirrorFile, listName);
    if (http.RequestFailed) {
        boxes.Show(platform::BoxKind::Error, options.Caption,
                   options.ConnectHead + HostOf(options.DefaultBase) + options.ConnectTail, platform::Buttons::Yes);
        return CheckOutcome::ConnectFailed;
    }
    http.ParseUpdateList();
    if (!http.CheckVersions(options.OwnName, options.OwnVersion)) {
        boxes.Show(platform::BoxKind::Information, options.Caption, options.NoUpdate, platform::Buttons::Yes);
        return CheckOutcome::NoUpdate;
    }
    if (boxes.Show(platform::BoxKind::Confirmation, options.Caption, options.NeedUpdate, platform::Buttons::YesNo) !=
        platform::Answer::Yes)
        return CheckOutcome::Declined;
    std::filesystem::path updater = options.Folder / InstalledName(kUpdaterName);
    if (!host.StartProgram || !host.StartProgram({updater.string(), UpdaterParameters(http, options)})) {
        // Ending the program without an updater to replace it would only lose the user's session.
        boxes.Show(platform::BoxKind::Error, options.Caption, options.StartFailed + updater.string(),
                   platform::Buttons::Yes);
        return CheckOutcome::StartFailed;
    }
    if (host.Wait) host.Wait(8);
    if (host.CloseProgram) host.CloseProgram();
    return CheckOutcome::UpdaterStarted;
}

}  // namespace quillon::update
