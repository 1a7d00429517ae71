#include "armdriver/session.h"

#include "armdriver/flash_download.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quillon::arm {

namespace {
constexpr std::uint32_t kFirmwareCheckAddress = 0x0C000598;
}  // namespace

Session::Session(Config config)
    : config_(std::move(config)),
      armBinFolder_(ArmBinFolderFromCommandLine(config_.commandLine)),
      link_(config_.ports, link::ReplyPrefill::Driver),
      emu_(link_) {
    flash_ = std::make_unique<FlmDownload>(*this);
    services_ = {&defaultRun_, flash_.get(), &defaultTrace_, &defaultAnalysis_, &defaultSettings_};
    link::InstrumentImages images;
    if (config_.images) images = *config_.images;
    else images = link::InstrumentImages::LoadOrStandIns(armBinFolder_);
    updater_ = std::make_unique<link::FirmwareUpdater>(link_, std::move(images));
    // A real instrument is never given our stand-ins; the user is told once which files are missing.
    updater_->SetStandInRefusal([this](const std::filesystem::path& folder, const std::vector<std::string>& files) {
        sink_->Show(platform::BoxKind::Error, "QUILL_ARM",
                    link::StandInRefusalText(folder, files, config_.language == Language::Chinese),
                    platform::Buttons::Yes);
    });
    features_.fill(0);
}

Session::~Session() { link_.CloseLink(); }

bool Session::Feature(int n) const { return n >= 0 && n < int(features_.size()) && features_[std::size_t(n)]; }

void Session::ShowBox(platform::BoxKind kind, int textNumber) { ShowText(kind, Text(textNumber)); }

void Session::ShowText(platform::BoxKind kind, const std::string& text) {
    bool polling;
    {
        std::lock_guard lock(runLock_);
        polling = services_.analysis->PausePolling();
    }
    if (options_.functionSelect == 0 || options_.functionSelect == 1) services_.analysis->MinimiseWindow();
    sink_->Show(kind, "QUILL_ARM", text,
                kind == platform::BoxKind::Error ? platform::Buttons::Yes : platform::Buttons::Ok);
    std::lock_guard lock(runLock_);
    services_.analysis->RestorePolling(polling);
}

void Session::PublishPc() {
    if (hostPcCell_) *hostPcCell_ = image_[kR15];
}

void Session::BuildOutput(const std::string& text) {
    if (hostWindow_ && hostWindow_->send)
        hostWindow_->send(hostWindow_, stopMessage_, kBuildOutput, reinterpret_cast<std::intptr_t>(text.c_str()));
}

void Session::PostStop() {
    if (hostWindow_ && hostWindow_->post) hostWindow_->post(hostWindow_, stopMessage_, kStopSession, 0);
}

void Session::CloseSessionState() {
    link_.CloseLink();
    services_.trace->Stop();
    services_.trace->DeleteFiles();
    cache_.FreeAll();
}

void Session::ClosingTail(bool withBox) {
    if (link_.LinkFailed()) sessionClosed_ = true;
    if (!sessionClosed_) return;
    CloseSessionState();
    if (withBox) ShowBox(platform::BoxKind::Error, 8);
    PostStop();
}

// ---- connect ----

std::int64_t Session::Connect() {
    services_.analysis->ResetGeneratorSetup();
    updater_->SetAnalyzerMode(options_.functionSelect == 3 ? 1 : 0);
    updater_->SelectAnalysisImage();
    int port = link_.FindInstrumentPort();
    if (port == -1) {
        link_.SetLinkFailed();
        return 0;
    }
    link_.CloseLink();
    link_.OpenLink(std::uint16_t(port));
    if (link_.LinkFailed()) {
        link_.CloseLink();
        return 0;
    }
    auto id = link_.Identify(1, 0);
    link_.ReadInstrumentInfo();
    if (link_.LinkFailed()) return 0;
    options_.firmwareVersion = std::uint32_t(id[0]) * 256 + id[1];
    options_.softwareVersion = 256;
    updater_->UpdateFirmware();
    updater_->UpdateAnalysisFunction();
    if (link_.LinkFailed()) return 0;

    emu_.SetPowerOnDelay(PowerOnDelayMs(options_.powerIndex));
    emu_.Attach();
    std::array<std::uint32_t, 8> identity{}, debugInfo{};
    emu_.ReadIdentity(identity);
    emu_.ReadDebugInfo(debugInfo);
    cpuid_ = identity[5];
    dhcsr_ = identity[6];
    traceCapability_ = debugInfo[7];
    std::uint32_t part1[9]{};
    if (emu_.ReadRegisters(0, 0, image_.data()) && emu_.ReadRegisters(0, 1, part1)) {
        std::copy(part1, part1 + 8, image_.begin() + 13);
        dhcsr_ = part1[8];
    }
    if (IsCortexM4()) {
        emu_.ReadFpuRegisters(0, 0, image_.data() + 23);
        emu_.ReadFpuRegisters(0, 1, image_.data() + 33);
        emu_.ReadFpuRegisters(0, 2, image_.data() + 43);
    }
    comparators_ = int((debugInfo[6] >> 4) & 7);
    return identity[0] != 0 ? std::int64_t(identity[0]) : -1;
}

void Session::LoadRegisters() {
    std::uint32_t part1[9]{};
    if (!emu_.ReadRegisters(1, 0, image_.data()) || !emu_.ReadRegisters(1, 1, part1)) return;
    std::copy(part1, part1 + 8, image_.begin() + 13);
    dhcsr_ = part1[8];
    if (IsCortexM4()) {
        emu_.ReadFpuRegisters(1, 0, image_.data() + 23);
        emu_.ReadFpuRegisters(1, 1, image_.data() + 33);
        emu_.ReadFpuRegisters(1, 2, image_.data() + 43);
    }
    if (!link_.LinkFailed()) registersLoaded_ = true;
}

int Session::Reset(std::uint32_t address) {
    int status = emu_.ResetHalt(address);
    LoadRegisters();
    std::copy(image_.begin(), image_.end(), saved_.begin());
    PublishPc();
    if (status > 0) ShowBox(platform::BoxKind::Error, 9);
    return status < 0 ? 1 : status;
}

// ---- AG_Init ----

int Session::Initialise() {
    sessionClosed_ = false;
    features_.fill(0);
    features_[1] = features_[7] = features_[12] = 1;
    registersLoaded_ = false;
    targetRunning_ = false;
    int result = 1;
    std::int64_t id = Connect();
    lastCoreId_ = id;
    if (id == 0) {
        ShowBox(platform::BoxKind::Error, 5);
    } else if (id == -1) {
        ShowBox(platform::BoxKind::Error, 2);
    } else {
        bool accepted = false;
        if (!(options_.O & DriverOptions::kAutoDetect)) {
            if (std::uint32_t(id) != options_.chips[0].idcode) ShowBox(platform::BoxKind::Error, 7);
            else accepted = true;
        } else {
            const CoreRow* row = LookUpCore(std::uint32_t(id));
            if (!row) ShowBox(platform::BoxKind::Error, 3);
            else if (!IsArmCoreType(row->coreType)) ShowBox(platform::BoxKind::Error, 6);
            else accepted = true;
        }
        if (accepted) {
            lowestLoaded_ = 0xFFFFFFFF;
            result = Reset(0xFFFFFFFF);
            if (result == 0) services_.trace->Start();
        }
    }
    services_.run->ResetBookkeeping();
    if (services_.flash->CheckRanges(options_)) downloadBlocked_ = false;
    if (result == 0) {
        tree_.Build(TreeKindOf(options_.coreType));
        tree_.Record()->display = treeDisplay_;
        tree_.Record()->edit = treeEdit_;
        if (hostCallback_) hostCallback_(kCbRegisterTree, tree_.Record());
    }
    return result;
}

void Session::StartRun() {
    if (sessionClosed_ || !hostWindow_) return;
    if (targetRunning_) {
        emu_.ResetRun();
    } else {
        Reset(lowestLoaded_);
        emu_.SetOption(15, 1);
        if (options_.coreType == 147 || options_.coreType == 148) emu_.PostReset();
        counters_ = {};
        services_.trace->Refresh();
    }
    services_.analysis->StartOnRun(firstRunStart_, options_.functionSelect);
    firstRunStart_ = false;
    if (services_.trace->WindowInUse()) services_.trace->ShowWindow();
    if (hostRecord_) {
        auto status = LoadField<std::uint32_t>(hostRecord_, HostRecordLayout::kStatusWord);
        status |= 0x80;
        status &= ~0x40u;
        if (image_[kXpsr] & (1u << 24)) status |= 0x40;
        StoreField(hostRecord_, HostRecordLayout::kStatusWord, status);
    }
}

void Session::Uninitialise() {
    services_.run->RemoveSoftwareBreakpoints();
    services_.flash->ReleaseBuffers();
    sessionClosed_ = true;
    CloseSessionState();
}

std::int32_t Session::Init(std::uint16_t code, void* value) {
    int group = code >> 8, item = code & 0xFF;
    bool closedAtEntry = sessionClosed_;
    std::int32_t result = 0;
    switch (group) {
        case 1:
            result = Initialise();
            ClosingTail(false);
            return result;
        case 2:
            if (item == 1 || (item >= 2 && item <= 6) || item == 7 || item == 12) return features_[std::size_t(item)];
            return 0;
        case 3:
            switch (item) {
                case 0x07:
                case 0x08:
                    if (value) *static_cast<std::uint32_t*>(value) = 0;
                    break;
                case 0x0A: hostWindow_ = static_cast<HostWindowObject*>(value); break;
                case 0x0E: hostBreakpointList_ = value; break;
                case 0x0F: hostPcCell_ = static_cast<std::uint32_t*>(value); break;
                case 0x11: stopMessage_ = std::uint32_t(reinterpret_cast<std::uintptr_t>(value)); break;
                case 0x12:
                    hostCallback_ = reinterpret_cast<HostCallbackFn>(value);
                    hostRecord_ = hostCallback_ ? hostCallback_(kCbHostRecord, nullptr) : nullptr;
                    break;
                case 0x14:
                    // A closed session downloads nothing: its box has been shown once.
                    if (downloadBlocked_ || closedAtEntry) return 1;
                    result = services_.flash->Download();
                    break;
                case 0x22: link_.ResetLinkError(); break;
                default: break;
            }
            break;
        case 4:
            switch (item) {
                case 0x0C:
                    // Uninitialise closes the session itself: the host asked for it, nothing to report.
                    if (!closedAtEntry) Uninitialise();
                    return 0;
                case 0x0D: StartRun(); break;
                case 0x10:
                case 0x11: services_.run->ClearPendingHardware(); break;
                case 0x15: link_.ResetLinkError(); break;
                case 0x18:
                    if (value) {
                        auto* w = static_cast<std::uint32_t*>(value);
                        if (w[1] == 5 || w[1] == 6) w[3] = 32;
                        if (w[1] == 2 || w[1] == 5 || w[1] == 6) {
                            w[0] |= 4;
                            w[8] &= ~1u;
                        }
                    }
                    break;
                default: break;
            }
            break;
        default: break;
    }
    // A session that was already closed stays quiet: the host has been told once.
    if (!closedAtEntry) ClosingTail(false);
    return result;
}

// ---- memory ----

MemoryCache::Page* Session::PageFor(std::uint32_t address, std::uint64_t requestEnd) {
    if (MemoryCache::Page* page = cache_.Find(address)) return page;
    MemoryCache::Page* page = cache_.Get(address);
    if (!page) return nullptr;
    // A page made by an access marks the touched part of the request.
    std::uint64_t from = address & ~3u;
    std::uint64_t to = std::min<std::uint64_t>(requestEnd, (std::uint64_t(address) | 0xFFFF) + 1);
    for (std::uint64_t a = from; a < to; ++a) cache_.Attr(page, std::uint32_t(a)) = 7;
    return page;
}

bool Session::InsideAlgorithmRange(std::uint32_t address, std::uint32_t count) const {
    std::uint64_t first = address, last = std::uint64_t(address) + count - 1;
    for (const auto& a : options_.algorithms) {
        if (!a.size) continue;
        std::uint64_t lo = std::uint64_t(a.start) + a.offset, hi = lo + a.size - 1;
        if (first >= lo && last <= hi) return true;
    }
    return false;
}

std::int32_t Session::Read(AddressRecord* record, std::uint8_t* buffer, std::uint32_t count, bool useCache) {
    std::uint32_t address = record->address;
    std::uint32_t remaining = count;
    std::uint8_t block[kMaxBlockBytes];
    while (remaining > 0) {
        MemoryCache::Page* page = PageFor(address, std::uint64_t(address) + remaining);
        if (!page) {
            record->errorAddress = address;
            return 2;
        }
        if (useCache && (cache_.Attr(page, address) & kAttrValid) && (options_.O & DriverOptions::kCacheMemory) &&
            !targetRunning_) {
            *buffer++ = cache_.Data(page, address);
            ++address;
            --remaining;
            continue;
        }
        std::uint32_t start = address & ~3u;
        std::uint64_t length = std::min<std::uint64_t>(std::uint64_t(remaining) + (address & 3), kMaxBlockBytes);
        std::uint64_t pageEnd = (std::uint64_t(start) | 0xFFFF) + 1;
        length = std::min<std::uint64_t>(length, pageEnd - start);
        length = std::max<std::uint64_t>(length, 4);
        int words = int((length + 3) / 4);
        if (!useCache && start == kFirmwareCheckAddress && words == 1) link_.ResetLinkError();
        if (!emu_.ReadMemory(start, words, block)) {
            record->errorAddress = address;
            return 2;
        }
        std::size_t n = std::size_t(words) * 4;
        services_.run->PatchBlock(start, block, n);
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t a = start + std::uint32_t(i);
            cache_.Data(page, a) = block[i];
            cache_.Attr(page, a) |= kAttrValid;
        }
        std::uint32_t blockEnd = start + std::uint32_t(n);  // may wrap to 0 at the top of memory
        while (remaining > 0 && address - start < n) {
            *buffer++ = block[address - start];
            ++address;
            --remaining;
            if (address == blockEnd) break;
        }
    }
    return 0;
}

std::int32_t Session::WriteThrough(std::uint32_t address, const std::uint8_t* buffer, std::uint32_t count) {
    if (count == 0) return 0;
    std::uint32_t start = address & ~3u;
    std::uint64_t end = (std::uint64_t(address) + count + 3) & ~std::uint64_t(3);
    // Padding bytes of the widened write must be what the target holds now.
    auto fillPadding = [&](std::uint32_t word) -> bool {
        MemoryCache::Page* page = cache_.Get(word);
        if (!page) return false;
        bool valid = (options_.O & DriverOptions::kCacheMemory) && !targetRunning_;
        for (std::uint32_t i = 0; i < 4; ++i) valid = valid && (cache_.Attr(page, word + i) & kAttrValid);
        if (valid) return true;
        std::uint8_t w[4];
        if (!emu_.ReadMemory(word, 1, w)) return true;  // the link failed: the tail will close the session
        for (std::uint32_t i = 0; i < 4; ++i) {
            cache_.Data(page, word + i) = w[i];
            cache_.Attr(page, word + i) |= kAttrValid;
        }
        return true;
    };
    // The widened range is what this write touches: pages it makes get attribute 7
    // there, whether the first byte to land in them is data or padding.
    for (std::uint64_t a = start; a < end; a = (a | 0xFFFF) + 1)
        if (!PageFor(std::uint32_t(a), end)) return 5;
    bool headPad = address != start;
    bool tailPad = std::uint64_t(address) + count != end;
    if (headPad && !fillPadding(start)) return 5;
    if (tailPad && !(headPad && end - 4 == start) && !fillPadding(std::uint32_t(end - 4))) return 5;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t a = address + i;
        MemoryCache::Page* page = PageFor(a, std::uint64_t(address) + count);
        if (!page) return 5;
        cache_.Data(page, a) = buffer[i];
        cache_.Attr(page, a) |= kAttrValid;
    }
    std::uint8_t block[kMaxBlockBytes];
    for (std::uint64_t a = start; a < end;) {
        std::uint64_t pageEnd = (a | 0xFFFF) + 1;
        std::uint64_t n = std::min<std::uint64_t>({end - a, kMaxBlockBytes, pageEnd - a});
        MemoryCache::Page* page = cache_.Get(std::uint32_t(a));
        if (!page) return 5;
        for (std::uint64_t i = 0; i < n; ++i) block[i] = cache_.Data(page, std::uint32_t(a + i));
        emu_.WriteMemory(std::uint32_t(a), block, int(n / 4));
        a += n;
    }
    return 0;
}

std::int32_t Session::DownloadWrite(AddressRecord* record, const std::uint8_t* buffer, std::uint32_t count) {
    std::uint32_t address = record->address;
    if (address < lowestLoaded_) lowestLoaded_ = address;
    if (count == 0) return 0;
    bool toFlash = InsideAlgorithmRange(address, count);
    if (toFlash) {
        for (std::uint32_t i = 0; i < count; ++i) {
            MemoryCache::Page* page = PageFor(address + i, std::uint64_t(address) + count);
            if (!page) {
                record->errorAddress = address + i;
                return 5;
            }
            cache_.Data(page, address + i) = buffer[i];
            cache_.Attr(page, address + i) |= kAttrValid;
        }
    } else if (std::int32_t r = WriteThrough(address, buffer, count); r != 0) {
        return r;
    }
    // Bytes for flash reach the target only with the flash download, whose own verify step checks them.
    if ((options_.O & DriverOptions::kVerifyDownload) && !toFlash) {
        std::vector<std::uint8_t> scratch(count);
        AddressRecord back{address, 0};
        if (Read(&back, scratch.data(), count, false) != 0) {
            record->errorAddress = back.errorAddress;
            return 5;
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t a = address + i;
            if (a >= 20 && a <= 23) continue;  // the vector table's reserved word may be rewritten by the tools
            if (scratch[i] != buffer[i]) {
                record->errorAddress = a;
                return 5;
            }
        }
    }
    return 0;
}

std::int32_t Session::MemAcc(std::uint16_t code, std::uint8_t* buffer, AddressRecord* record, std::uint32_t count) {
    if (Refused() || !hostWindow_ || !record) return 1;
    record->errorAddress = 0;
    std::int32_t result = 0;
    switch (code) {
        case 1: result = Read(record, buffer, count, true); break;
        case 2:
            result = WriteThrough(record->address, buffer, count);
            if (result) record->errorAddress = record->address;
            break;
        case 3: result = DownloadWrite(record, buffer, count); break;
        case 4: result = Read(record, buffer, count, false); break;
        case 10: result = 0; break;
        default: result = 3; break;
    }
    ClosingTail(true);
    return result;
}

std::int32_t Session::MemAtt(std::uint16_t code, std::uint32_t bits, MemAttRecord* record) {
    if (Refused() || !record) return 1;
    record->result = 0;
    switch (code) {
        case 1: {
            std::uint32_t address = std::uint32_t(record->address);
            std::uint32_t value = (bits & 0xFFFF) ? (bits & 0xFFFF) : 7;
            bool keepOnly = bits != 0 && (bits & 0xFFFF) == 0;
            for (std::uint32_t i = 0; i < record->length; ++i) {
                std::uint32_t a = address + i;
                MemoryCache::Page* page = cache_.Get(a);
                if (!page) break;
                std::uint32_t& attr = cache_.Attr(page, a);
                if (keepOnly) {
                    attr &= 0x88097;
                } else {
                    attr |= value;
                    if (a & 2) attr |= kAttrUpperHalf;
                    else attr &= ~kAttrUpperHalf;
                }
            }
            record->result = 0;
            break;
        }
        case 2: {
            MemoryCache::Page* page = cache_.Find(std::uint32_t(record->address));
            record->address =
                page ? reinterpret_cast<std::uintptr_t>(&cache_.Attr(page, std::uint32_t(record->address))) : 0;
            break;
        }
        case 3: {
            MemoryCache::Page* page = cache_.Get(std::uint32_t(record->address));
            if (!page) break;
            std::uint32_t& attr = cache_.Attr(page, std::uint32_t(record->address));
            attr |= bits;
            if (bits & (kAttrUpperHalf | 0x8000)) attr &= ~kAttrCleared;
            break;
        }
        default: break;
    }
    ClosingTail(true);
    return 0;
}

// ---- registers ----

std::int32_t Session::RegAcc(std::uint16_t code, std::uint32_t index, std::uint32_t* value) {
    if (Refused() || !value) return 1;
    std::int32_t result = 0;
    if (code == 1) {
        if (!registersLoaded_ && !targetRunning_) LoadRegisters();
        if (index <= 15) *value = image_[index];
        else if (index == 0x500) *value = image_[kR15];
        else result = 3;
    } else if (code == 2) {
        if (index <= 14) {
            image_[index] = *value;
            if (index == kR13) image_[(image_[kSpecial] & kSpselBit) ? kPsp : kMsp] = *value;
        } else if (index == 15 || index == 0x500) {
            image_[kR15] = *value & ~1u;
            PublishPc();
        } else {
            result = 3;
        }
    } else {
        result = 3;
    }
    ClosingTail(true);
    return result;
}

std::int32_t Session::AllReg(std::uint16_t code, void* record) {
    if (code != 1 && code != 26) link_.ResetLinkError();
    if (Refused()) return 1;
    switch (code) {
        case 1:
            // A register window asking after a run gets the registers of now, not of the last halt.
            if (!registersLoaded_ && !targetRunning_) LoadRegisters();
            if (record) std::memcpy(record, image_.data(), 23 * 4);
            return 0;
        case 26:
            if (!registersLoaded_ && !targetRunning_) LoadRegisters();
            if (record) std::memcpy(record, image_.data() + 23, 33 * 4);
            return 0;
        case 2:
            PublishPc();
            registersLoaded_ = true;
            return 0;
        default: return 3;
    }
}

void Session::TreeDisplay(TreeItem* item, std::uint32_t code) {
    if (sessionClosed_ || !item) return;
    if (code >= 0x80000000u && code <= 0x8FFFFFFFu) {
        std::copy(image_.begin(), image_.end(), saved_.begin());
        PublishPc();
        return;
    }
    if (code >= 0x40000000u && code <= 0x4FFFFFFFu) return;
    if (tree_.kind() == TreeKind::Arm7) RegisterTree::FillArm7(*item, saved_);
    else RegisterTree::Fill(*item, saved_, counters_, options_.coreClock);
}

std::int32_t Session::TreeEdit(TreeItem* item, const void* newValue) {
    if (sessionClosed_ || targetRunning_ || !item || !newValue) return 0;
    int fpuEntry = -1;
    bool done = tree_.kind() == TreeKind::Arm7 ? RegisterTree::EditArm7(*item, newValue, saved_)
                                               : RegisterTree::Edit(*item, newValue, saved_, fpuEntry);
    if (!done) return 0;
    std::copy_n(saved_.begin(), kRegisterCount, image_.begin());
    PublishPc();
    // FPU registers exist on the target only when its CPUID says Cortex-M4.
    if (fpuEntry >= 0 && IsCortexM4()) {
        std::uint8_t parent = std::uint8_t(item->token >> 8);
        bool pair = parent == 3 || parent == 5;
        emu_.WriteFpuRegister(std::uint8_t(fpuEntry - kS0), image_[std::size_t(fpuEntry)]);
        if (pair) emu_.WriteFpuRegister(std::uint8_t(fpuEntry + 1 - kS0), image_[std::size_t(fpuEntry + 1)]);
    }
    return 1;
}

// ---- breakpoints and run control: handed to their part ----

std::uint32_t Session::BpInfo(std::uint16_t code, void* address) {
    if (sessionClosed_) return 0;
    auto r = services_.run->BpInfo(code, address);
    ClosingTail(true);
    return r;
}

void* Session::BreakFunc(std::uint16_t code, void* record, void* node) {
    if (sessionClosed_) return nullptr;
    auto r = services_.run->BreakFunc(code, record, node);
    ClosingTail(true);
    return r;
}

std::int32_t Session::GoStep(std::uint16_t code, std::uint32_t count, void* record) {
    if (sessionClosed_) return 0;
    auto r = services_.run->GoStep(code, count, record);
    ClosingTail(true);
    if (!sessionClosed_) PublishPc();
    return r;
}

std::int32_t Session::HistFunc(std::uint32_t code) {
    if (sessionClosed_) return 0;
    auto r = services_.run->HistFunc(code);
    ClosingTail(true);
    return r;
}

// ---- settings and project ----

std::int32_t Session::LoadOptionsFromSettings(SettingsRecord* record) {
    std::string projectPath = record->projectPath ? record->projectPath : "";
    std::string folderPath = record->folderPath ? record->folderPath : "";
    std::string optionString;
    if (record->optionBuffer)
        optionString.assign(record->optionBuffer, strnlen(record->optionBuffer, kOptionBufferSize - 1));
    LoadOptions(options_, projectPath.empty() ? std::nullopt : SettingsProjectBase(projectPath), folderPath,
                optionString);
    return 0;
}

std::int32_t Session::Uv3Cap(std::uint32_t code, void* record) {
    switch (code) {
        case 1:
        case 110: {
            if (!record) return 0;
            auto* r = static_cast<SettingsRecord*>(record);
            LoadOptionsFromSettings(r);
            DriverOptions copy = options_;
            lastCoreId_ = Connect();
            std::int32_t result = 0;
            if (!services_.settings->Run(options_)) {
                options_ = copy;
            } else {
                if (r->optionBuffer) WriteOptionBuffer(options_, r->optionBuffer, kOptionBufferSize - 1);
                result = 1;
            }
            link_.CloseLink();
            return result;
        }
        case 2: return 7;
        case 100:
        case 109: return 1;
        default: return 0;
    }
}

std::int32_t Session::EnumProject(void* record, std::uint32_t code) {
    if (code != 2 || !record) return 0;
    auto* bytes = static_cast<const char*>(record);
    auto text = [bytes](std::size_t offset, std::size_t max) {
        return std::string(bytes + offset, strnlen(bytes + offset, max));
    };
    std::string output = text(ProjectRecordLayout::kOutputPath, 259);
    std::string folder = text(ProjectRecordLayout::kFolderPath,
                              ProjectRecordLayout::kOptionString - ProjectRecordLayout::kFolderPath - 1);
    std::string optionString = text(ProjectRecordLayout::kOptionString, 1023);
    LoadOptions(options_, output.empty() ? std::nullopt : std::optional<std::string>(OutputProjectBase(output)), folder,
                optionString);
    return 7;
}

}  // namespace quillon::arm
