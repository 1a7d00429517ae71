#include "link/update.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "link/instrument_constants.h"
#include "platform/clock.h"

namespace quillon::link {

namespace ins = quillon::instrument;

std::uint32_t LittleEndianWord(const std::vector<std::uint8_t>& b, std::size_t o) {
    return static_cast<std::uint32_t>(b[o]) | (static_cast<std::uint32_t>(b[o + 1]) << 8) |
        (static_cast<std::uint32_t>(b[o + 2]) << 16) | (static_cast<std::uint32_t>(b[o + 3]) << 24);
}

namespace {

void PutWord(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::optional<std::vector<std::uint8_t>> ReadExact(const std::filesystem::path& file, std::size_t size,
                                                   std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + file.string();
        return std::nullopt;
    }
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() != size) {
        if (error)
            *error = file.string() + ": " + std::to_string(data.size()) + " bytes, expected " + std::to_string(size);
        return std::nullopt;
    }
    return data;
}

// A fixed pseudo-random filler, so that placeholder images look like code to
// the flash (few erased words) and are identical on every build.
std::vector<std::uint8_t> Filler(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 7);
    }
    return out;
}

}  // namespace

std::optional<InstrumentImages> InstrumentImages::Load(const std::filesystem::path& folder, std::string* error) {
    InstrumentImages img;
    auto fw = ReadExact(folder / "FIRMWARE.BIN", ins::kFirmwareLength, error);
    if (!fw) return std::nullopt;
    auto la = ReadExact(folder / "LA.BIN", ins::kAnalysisLength, error);
    if (!la) return std::nullopt;
    auto wg = ReadExact(folder / "WG.BIN", ins::kAnalysisLength, error);
    if (!wg) return std::nullopt;
    img.firmware = std::move(*fw);
    img.la = std::move(*la);
    img.wg = std::move(*wg);
    return img;
}

InstrumentImages InstrumentImages::LoadOrStandIns(const std::filesystem::path& folder, std::string* error) {
    InstrumentImages img;
    if (auto loaded = Load(folder, error)) img = std::move(*loaded);
    else img = Placeholder();
    img.folder = folder;
    return img;
}

InstrumentImages InstrumentImages::Placeholder() {
    InstrumentImages img;
    img.firmware = Filler(ins::kFirmwareLength, 0x46495257);
    PutWord(img.firmware, ins::kFirmwareLength - 8, ~ins::kFirmwareVersion);
    PutWord(img.firmware, ins::kFirmwareLength - 4, ins::kFirmwareVersion);
    img.la = Filler(ins::kAnalysisLength, 0x4C41494D);
    PutWord(img.la, ins::kAnalysisLength - 4, ins::kLaVersion);
    img.wg = Filler(ins::kAnalysisLength, 0x5747494D);
    PutWord(img.wg, ins::kAnalysisLength - 4, ins::kWgVersion);
    const std::string mark = kStandInMark;
    for (auto* image : {&img.firmware, &img.la, &img.wg}) {
        std::copy(mark.begin(), mark.end(), image->begin());
        (*image)[mark.size()] = 0;
    }
    return img;
}

bool InstrumentImages::IsStandIn(const std::vector<std::uint8_t>& image) {
    const std::string mark = kStandInMark;
    return image.size() >= mark.size() && std::equal(mark.begin(), mark.end(), image.begin());
}

std::vector<std::string> InstrumentImages::StandInFiles() const {
    std::vector<std::string> files;
    if (IsStandIn(firmware)) files.push_back(kFirmwareFile);
    if (IsStandIn(la)) files.push_back(kLaFile);
    if (IsStandIn(wg)) files.push_back(kWgFile);
    return files;
}

std::string StandInRefusalText(const std::filesystem::path& folder, const std::vector<std::string>& files,
                               bool chinese) {
    std::string list;
    for (const auto& f : files) list += (list.empty() ? "" : (chinese ? "、" : ", ")) + f;
    if (chinese)
        return "仪器需要更新固件，但文件夹 " + folder.string() + " 中缺少厂家的 " + list +
            "（现有的只是模拟仪器用的替代文件）。仪器未作任何改动。请把厂家的文件放入该文件夹后重新连接。";
    return "The instrument needs a firmware update, but the maker's " + list + " are missing from " + folder.string() +
        " (what is there are stand-ins for the simulated instrument). The instrument was left untouched. "
        "Put the maker's files into that folder and connect again.";
}

// Pauses the instrument polls for as long as it lives.
class FirmwareUpdater::PollPause {
public:
    explicit PollPause(InstrumentPolls* polls) : polls_(polls) {
        if (polls_) polls_->Pause();
    }
    ~PollPause() {
        if (polls_) polls_->Resume();
    }
    PollPause(const PollPause&) = delete;
    PollPause& operator=(const PollPause&) = delete;

private:
    InstrumentPolls* polls_;
};

FirmwareUpdater::FirmwareUpdater(Link& link, InstrumentImages images) : link_(link), images_(std::move(images)) {
    images_.firmware.resize(ins::kFirmwareLength, 0xFF);
    images_.la.resize(ins::kAnalysisLength, 0xFF);
    images_.wg.resize(ins::kAnalysisLength, 0xFF);
    SelectAnalysisImage();
}

void FirmwareUpdater::Wait(int ms) {
    if (wait_) wait_(ms);
    else platform::SleepMs(ms);
}

void FirmwareUpdater::SelectAnalysisImage() {
    const auto& src = analyzerMode_ == 1 ? images_.wg : images_.la;
    analysisCopy_ = src;
    analysisVersion_ = LittleEndianWord(src, ins::kAnalysisLength - 4);
    PutWord(analysisCopy_, ins::kAnalysisLength - 4, analysisVersion_);
}

void FirmwareUpdater::ShowAnalyzerRole() {
    if (roleView_) roleView_(analyzerMode_ != 1);
}

bool FirmwareUpdater::Reconnect(int waitMs) {
    link_.CloseLink();
    Wait(waitMs);
    int n = link_.FindInstrumentPort();  // the number may change across the restart
    if (n == -1) {
        link_.SetLinkFailed();
        return false;
    }
    link_.CloseLink();
    link_.OpenLink(static_cast<std::uint16_t>(n));
    if (link_.LinkFailed()) {
        link_.CloseLink();
        return true;
    }
    link_.Identify(1, 0);
    link_.ReadInstrumentInfo();
    Wait(1000);
    return true;
}

bool FirmwareUpdater::Restart(bool toBootloader) {
    if (progress_) progress_->Hide();
    if (toBootloader) link_.EnterBootloader();
    else link_.StartApplication();
    return Reconnect(toBootloader ? 1888 : 888);
}

bool FirmwareUpdater::MayWrite(std::initializer_list<const std::vector<std::uint8_t>*> images) {
    bool standIn = false;
    for (const auto* image : images) standIn = standIn || InstrumentImages::IsStandIn(*image);
    // A failed link writes nothing: every command up to the next restart is a no-op.
    if (!standIn || link_.LinkFailed() || link_.PeerIsSimulated()) return true;
    // Stand-ins are filler with real version words: in a real box they would
    // replace working firmware and then pass every version check.
    refused_ = true;
    if (!refusalTold_) {
        refusalTold_ = true;
        if (refusal_) refusal_(images_.folder, images_.StandInFiles());
    }
    return false;
}

void FirmwareUpdater::EraseAndWrite(std::uint32_t start, int pages, const std::vector<std::uint8_t>& image,
                                    int blocks) {
    for (int i = 0; i < pages; ++i) {
        link_.FlashBlock(0, start + static_cast<std::uint32_t>(i) * ins::kFlashPageSize, 1);
        if (progress_) progress_->Step();
    }
    if (&image == &images_.firmware) {
        PutWord(images_.firmware, ins::kFirmwareLength - 8, ~ins::kFirmwareVersion);
        PutWord(images_.firmware, ins::kFirmwareLength - 4, ins::kFirmwareVersion);
    }
    for (int i = 0; i < blocks; ++i) {
        std::uint32_t offset = static_cast<std::uint32_t>(i) * ins::kDataBlockSize;
        link_.SendDataBlock(true, image.data() + offset, static_cast<int>(ins::kDataBlockSize));
        link_.FlashBlock(1, start + offset, static_cast<std::uint16_t>(ins::kDataBlockSize));
        if (progress_) progress_->Step();
    }
}

void FirmwareUpdater::UpdateFirmware() {
    SelectAnalysisImage();
    ShowAnalyzerRole();
    refused_ = false;
    if (link_.LinkFailed()) return;
    PollPause pause(polls_);

    auto id = link_.Identify(1, 0);
    bool running = id[2] != 0;
    link_.ReadMemory(ins::kFirmwareStart, 8);
    link_.ReadMemory(ins::kFirmwareVersionComplementAddress, 8);
    std::uint32_t firmwareVersion = link_.ReadMemoryWord(ins::kFirmwareVersionAddress);
    std::uint32_t analysisVersion = link_.ReadMemoryWord(ins::kAnalysisVersionAddress);
    bool needed = !running || firmwareVersion != ins::kFirmwareVersion || analysisVersion != analysisVersion_;
    if (!needed) return;
    if (!MayWrite({&images_.firmware, &analysisCopy_})) return;

    // No instrument after the restart: the whole update stops here.
    if (running && !Restart(true)) return;
    // Asked again: after the restart the port search may have found another instrument.
    if (!MayWrite({&images_.firmware, &analysisCopy_})) return;
    if (progress_) progress_->Show("更新固件", 172);
    constexpr int kFirmwarePages = ins::kFirmwareLength / ins::kFlashPageSize;
    constexpr int kFirmwareBlocks = ins::kFirmwareLength / ins::kDataBlockSize;
    constexpr int kAnalysisPages = ins::kAnalysisLength / ins::kFlashPageSize + 0;
    constexpr int kAnalysisBlocks = ins::kAnalysisLength / ins::kDataBlockSize;
    EraseAndWrite(ins::kFirmwareStart, kFirmwarePages, images_.firmware, kFirmwareBlocks);
    EraseAndWrite(ins::kAnalysisStart, kAnalysisPages, analysisCopy_, kAnalysisBlocks);
    Restart(false);
}

void FirmwareUpdater::UpdateAnalysisFunction() {
    SelectAnalysisImage();
    ShowAnalyzerRole();
    if (link_.LinkFailed()) return;
    PollPause pause(polls_);
    if (link_.ReadMemoryWord(ins::kAnalysisVersionAddress) == analysisVersion_) return;
    if (!MayWrite({&analysisCopy_})) return;
    if (progress_) progress_->Show("更新分析功能", 100);
    EraseAndWrite(ins::kAnalysisStart, ins::kAnalysisLength / ins::kFlashPageSize, analysisCopy_,
                  ins::kAnalysisLength / ins::kDataBlockSize);
    Restart(false);
}

}  // namespace quillon::link
