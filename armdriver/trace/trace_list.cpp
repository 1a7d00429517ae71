/*
 * Models the trace window's record list: each timer tick turns records held by the SwvTrace into
 * grid rows, and the navigation calls choose what the next tick loads. Tick works in one of two
 * modes. In live mode it follows the newest records in batches of at most 100. In paged mode it
 * runs once per navigation request and loads up to kPageRows rows from listStart_. Navigation
 * methods only set listStart_, listTarget_ and listRequest_, so nothing is fetched before the next
 * Tick, and a fetched target record is listed and selected even when the mask hides it.
 */
#include "armdriver/trace/trace_list.h"

#include <charconv>

namespace quillon::arm::trace {

namespace {

// Rounds down to the start of a 1000-record page: 1100 gives 1000 and 999 gives 0.
std::uint32_t PageOf(std::uint64_t n) { return std::uint32_t(n / kListPage * kListPage); }

// A whole decimal number (sign allowed), nothing else.
bool ParseInt(std::string_view text, std::int64_t& value) {
    if (text.empty()) return false;
    // from_chars rejects leading spaces and a plus sign, and an out-of-range number fails with an
    // error code, so only a bare optional minus and digits pass.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

// Resets to an empty grid: the header plus one blank row, with the next record going to row 1.
void TraceList::Clear() {
    rowCount_ = 2;
    nextRow_ = 1;
}

void TraceList::Reset() {
    paused_ = false;
    listRequest_ = false;
    listStart_ = 0;
    listTarget_ = -1;
    nextRecord_ = 0;
    Clear();
}

TraceList::Update TraceList::Tick(bool running) {
    Update u;
    const std::uint32_t count = swv_.TraceCount();
    bool live = false;
    if (!running && !paused_) {
        paused_ = true;  // the last records are shown once after the target stops
        live = true;
    } else if (running && !paused_) {
        live = true;
    }
    int limit = 0;
    if (live) {
        // With more than 99 unread records the backlog is dropped and listing restarts at the
        // newest 100; for example, 250 records give a restart at 150.
        if (count - nextRecord_ > 99) {
            Clear();
            u.cleared = true;
            nextRecord_ = count - 100;
        }
        // A grid that has reached 1001 rows is emptied before more live rows are added.
        if (rowCount_ >= kPageRows) {
            Clear();
            u.cleared = true;
        }
        limit = kLiveRows;
    } else if (listRequest_) {
        listRequest_ = false;
        nextRecord_ = listStart_;
        Clear();
        u.cleared = true;
        limit = kPageRows;
    } else {
        u.listSkipped = true;
    }
    bool fetched = false;
    for (int added = 0; added < limit && nextRecord_ < count;) {
        std::uint32_t n = nextRecord_++;
        TraceRecord r = swv_.FetchRecord(n);
        fetched = true;
        bool target = std::int64_t(n) == listTarget_;
        if (!target && !RecordPassesMask(r, mask_, maskActive_)) continue;
        if (target) u.selectRow = nextRow_;
        // The first row fills the blank row of an empty grid, so the count grows only from the
        // second row on; 100 rows end with rowCount 101.
        if (nextRow_ > 1) rowCount_ = nextRow_ + 1;
        u.rows.push_back({nextRow_, n, r});
        ++nextRow_;
        ++added;
    }
    u.rowCount = rowCount_;
    u.counter = "C:" + std::to_string(count ? count - 1 : 0);
    if (!fetched) u.selectRow = 0;
    else if (u.selectRow == 0) u.selectRow = rowCount_ - 1;
    return u;
}

void TraceList::Top() {
    listStart_ = 0;
    listTarget_ = 0;
    listRequest_ = true;
}

void TraceList::PageUp() {
    listStart_ = listStart_ <= kListPage ? 0 : PageOf(listStart_ - kListPage);
    listTarget_ = listStart_;
    listRequest_ = true;
}

void TraceList::PageDown() {
    // The 64-bit sum cannot wrap; no page is opened that starts at or beyond the record count.
    if (std::uint64_t(listStart_) + kListPage >= swv_.TraceCount()) return;
    listStart_ = PageOf(listStart_ + kListPage);
    listTarget_ = listStart_;
    listRequest_ = true;
}

void TraceList::Bottom() {
    const std::uint32_t count = swv_.TraceCount();
    // The page that holds the last record, also when the count is a whole number of pages.
    listStart_ = count <= kListPage ? 0 : PageOf(count - 1);
    // -1 matches no record, so the tick selects the last row of the page.
    listTarget_ = -1;
    listRequest_ = true;
}

bool TraceList::Go(std::string_view text) {
    std::int64_t n;
    // n may equal the count, one past the last record.
    if (!ParseInt(text, n) || n < 0 || n > std::int64_t(swv_.TraceCount())) return false;
    listStart_ = PageOf(std::uint64_t(n));
    listTarget_ = n;
    listRequest_ = true;
    return true;
}

void TraceList::StartAt(std::string_view selected) {
    std::int64_t n;
    if (!ParseInt(selected, n)) n = 0;
    listTarget_ = n;
    // With the filter on the list restarts at record 0, as it does for an out-of-range number, but
    // listTarget_ keeps the parsed value either way.
    if (maskActive_ || n < 0 || n > std::int64_t(swv_.TraceCount())) listStart_ = 0;
    else listStart_ = PageOf(std::uint64_t(n));
    listRequest_ = true;
}

void TraceList::MaskClicked(bool checked, std::string_view selected) {
    maskActive_ = checked;
    StartAt(selected);
}

void TraceList::MaskAccepted(std::string_view selected) { StartAt(selected); }

}  // namespace quillon::arm::trace
