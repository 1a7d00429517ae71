#pragma once
// The record list of the trace window as a model: which records the grid
// shows after each timer tick, and where the navigation buttons take it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "armdriver/trace/mask.h"
#include "armdriver/trace/swv_trace.h"

namespace quillon::arm::trace {

constexpr std::uint32_t kListPage = 1000;
constexpr int kLiveRows = 100;
constexpr int kPageRows = 1001;

class TraceList {
public:
    TraceList(SwvTrace& swv, const MaskSettings& mask) : swv_(swv), mask_(mask) {}

    struct Row {
        int row;  // grid row, from 1
        std::uint32_t number;
        TraceRecord record;
    };
    struct Update {
        bool listSkipped = false;  // paused without a navigation: only the counter changes
        bool cleared = false;      // the grid was emptied first (2 rows)
        std::vector<Row> rows;
        int rowCount = 2;     // rows of the grid afterwards, header included
        int selectRow = 0;    // row to select, 0 none
        std::string counter;  // "C:" and the last record number
    };
    // One tick of the window timer (record list part).
    Update Tick(bool running);

    // Navigation; each sets ListRequest unless it says otherwise.
    void Top();
    void PageUp();
    void PageDown();
    void Bottom();
    // False (and nothing changes) unless the text is a number not above TraceCount.
    bool Go(std::string_view text);
    // The filter check box; `selected` is column 0 of the selected row.
    void MaskClicked(bool checked, std::string_view selected);
    // OK in the filter dialog: the same without changing the filter state.
    void MaskAccepted(std::string_view selected);
    void Run() { paused_ = false; }
    void Pause() { paused_ = true; }
    void Refresh() { listRequest_ = true; }
    void Reset();

    bool Paused() const { return paused_; }
    bool MaskActive() const { return maskActive_; }
    bool ListRequest() const { return listRequest_; }
    std::uint32_t ListStart() const { return listStart_; }
    std::int64_t ListTarget() const { return listTarget_; }
    std::uint32_t NextRecord() const { return nextRecord_; }

private:
    void Clear();
    void StartAt(std::string_view selected);

    SwvTrace& swv_;
    const MaskSettings& mask_;
    bool paused_ = false;
    bool maskActive_ = false;
    bool listRequest_ = false;
    std::uint32_t listStart_ = 0;
    std::int64_t listTarget_ = -1;
    std::uint32_t nextRecord_ = 0;
    int nextRow_ = 1;
    int rowCount_ = 2;
};

}  // namespace quillon::arm::trace
