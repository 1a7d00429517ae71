#include "update/tvu.h"

#include <fstream>
#include <iostream>

#include "update/install.h"
#include "update/names.h"

namespace quillon::update {

std::string BuiltInUpdaterAddress() {
#ifdef QUILLON_UPDATER_ADDRESS
    return QUILLON_UPDATER_ADDRESS;
#else
    return "192.0.2.10:8080/app/";
#endif
}

std::string TvuText(int number, bool chinese) {
    switch (number) {
        case 1: return chinese ? "更新" : "Update";
        case 2: return chinese ? "字节" : "bytes";
        case 3: return chinese ? "更新完成" : "Update Finished";
        case 4: return chinese ? "更新失败" : "Update Error";
        case 5: return chinese ? "不启动程序文件夹以外的程序" : "Not restarted (outside the program folder)";
        default:
            return chinese ? "内部错误: 未定义错误" + std::to_string(number)
                           : "undefined error" + std::to_string(number);
    }
}

TvuCommand ParseTvuParameters(const std::string& params) {
    TvuCommand c;
    if (params.empty()) return c;
    std::vector<std::string> items;
    std::size_t p = 0;
    while (p <= params.size()) {
        while (p < params.size() && params[p] == ' ') ++p;
        std::size_t end = params.find(',', p);
        if (end == std::string::npos) end = params.size();
        items.push_back(params.substr(p, end - p));
        p = end + 1;
    }
    std::size_t i = 0;
    if (!ContainsNoCase(items[0], ".EXE")) {
        if (!items[0].empty()) c.UpdateBase = items[0];
        i = 1;
    }
    if (i < items.size()) c.RestartProgram = items[i++];
    if (i < items.size()) c.ServerFolder = items[i++];
    for (; i < items.size() && c.Files.size() < kTvuMaxFiles; ++i) c.Files.push_back(items[i]);
    return c;
}

std::string TvuParameterString(int argc, const char* const* argv) {
    std::string s;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) s += ' ';
        s += argv[i];
    }
    return s;
}

std::optional<std::filesystem::path> RestartPath(const std::string& restart,
                                                 const std::filesystem::path& programFolder) {
    if (restart.empty()) return std::nullopt;
    std::filesystem::path p(restart);
    if (p.is_relative()) p = programFolder / p;
    std::string name = p.filename().string();
    if (!IsSafeFileName(name)) return std::nullopt;
    std::error_code e1, e2;
    auto folder = std::filesystem::weakly_canonical(programFolder, e1);
    auto parent = std::filesystem::weakly_canonical(p.parent_path(), e2);
    // "a/b/.." normalises to "a/" with its separator: compare both that way.
    if (e1 || e2 || (folder / "").lexically_normal() != (parent / "").lexically_normal()) return std::nullopt;
    return folder / InstalledName(name);
}

TvuSession::TvuSession(uHTTP& http, TvuCommand command, TvuEnvironment env)
    : http_(http), command_(std::move(command)), env_(std::move(env)) {
    http_.ProgramFolder = env_.ProgramFolder;
    http_.UpdateKey = env_.Key;
    http_.UpdateBase = command_.UpdateBase.empty() ? BuiltInUpdaterAddress() : command_.UpdateBase;
}

void TvuSession::Failed(const std::string& path) {
    if (failures_.size() < kTvuMaxFailures) failures_.push_back(path);
}

std::string TvuSession::Attempt(const std::string& name) {
    const std::filesystem::path tmp = env_.ProgramFolder / "TMP";
    { std::ofstream(tmp, std::ios::binary | std::ios::trunc); }
    const std::string remote = command_.ServerFolder + "/" + name;
    bool got = http_.HttpDownload(tmp, remote);
    Wait(100);
    if (!got) return "download failed (" + http_.ResponseHeader + ")";
    InstallRequest r;
    r.downloaded = tmp;
    r.target = env_.ProgramFolder / InstalledName(name);
    r.listName = name;
    if (IsProgramName(name)) r.signature = http_.FetchSignature(remote);
    r.key = env_.Key;
    return InstallFile(r);
}

bool TvuSession::Step() {
    ++index_;
    if (index_ > command_.Files.size()) return false;
    const std::string name = command_.Files[index_ - 1];
    Log(Text(1) + ": " + name);
    if (!IsSafeFileName(name)) {
        // Only plain files of the program folder are replaced; anything else
        // is no file of ours, however often it is asked for.
        Log("  " + name + ": not a file name of the program folder");
        Failed(name);
        attempts_ = kTvuAttempts;
        return true;
    }
    if (env_.ShowProgress) env_.ShowProgress(true);
    std::string error = Attempt(name);
    Wait(2000);
    if (error.empty()) {
        attempts_ = kTvuAttempts;
    } else {
        Log("  " + name + ": " + error);
        if (--attempts_ > 0) {
            --index_;
        } else {
            Failed((env_.ProgramFolder / InstalledName(name)).string());
            attempts_ = kTvuAttempts;
        }
    }
    if (env_.ShowProgress) env_.ShowProgress(false);
    return true;
}

void TvuSession::Finish() {
    Log(Text(3));
    if (env_.Status) env_.Status(Text(3));
    for (const std::string& path : failures_) Log(Text(4) + ": " + path);
    Wait(failures_.empty() ? 888 : 6888);
    if (command_.RestartProgram.find(".EXE") != std::string::npos) {
        if (auto program = RestartPath(command_.RestartProgram, env_.ProgramFolder)) {
            if (env_.Start && !env_.Start({program->string()}))
                std::cerr << "tvu: " << program->string() << " could not be started\n";
        } else {
            Log(Text(5) + ": " + command_.RestartProgram);
        }
    }
    Wait(8);
}

}  // namespace quillon::update
