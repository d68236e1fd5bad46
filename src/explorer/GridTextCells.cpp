// The pooled texts of a grid column (see GridTextCells.h).
#include "explorer/GridTextCells.h"

#include <limits>

#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Under the allocator's mapping threshold, so that freed chunks serve the next column.
constexpr size_t kGridTextChunk = 64 * 1024;
// Below this many unused bytes the pool is never packed.
constexpr size_t kGridTextPackFloor = 64 * 1024;

} // namespace

size_t TGridTextCells::Bytes() const noexcept {
    size_t bytes = cells_.capacity() * sizeof(TCell);
    for (const std::string& chunk : chunks_) bytes += chunk.capacity();
    return bytes;
}

void TGridTextCells::Resize(size_t count) {
    for (size_t i = count; i < cells_.size(); ++i) Drop(cells_[i]);
    cells_.resize(count);
    if (cells_.empty()) {
        chunks_.clear();
        current_ = used_ = unused_ = 0;
    }
}

void TGridTextCells::Insert(size_t index) {
    cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(index), TCell{});
}

void TGridTextCells::Erase(size_t index) {
    Drop(cells_[index]);
    cells_.erase(cells_.begin() + static_cast<std::ptrdiff_t>(index));
}

TGridTextCells::TCell TGridTextCells::Append(std::string_view text) {
    if (text.empty()) return {};
    if (chunks_.size() >= std::numeric_limits<uint32_t>::max()) throw ERangeError("Range check error");
    used_ += text.size();
    // A long text gets a chunk of its own; short ones go on filling the current chunk.
    if (text.size() > kGridTextChunk / 4) {
        chunks_.emplace_back(text);
        return {text.size(), static_cast<uint32_t>(chunks_.size() - 1), 0};
    }
    if (chunks_.empty() || chunks_[current_].capacity() - chunks_[current_].size() < text.size()) {
        chunks_.emplace_back().reserve(kGridTextChunk);
        current_ = chunks_.size() - 1;
    }
    // Chunks moved by the emplace keep their characters where they were: a
    // text of another cell stays readable.
    std::string& chunk = chunks_[current_];
    const TCell cell{text.size(), static_cast<uint32_t>(current_), static_cast<uint32_t>(chunk.size())};
    chunk.append(text);
    return cell;
}

void TGridTextCells::Set(size_t index, std::string_view text) {
    // The text may be another cell's: appended before this cell lets its own go.
    const TCell added = Append(text);
    Drop(cells_[index]);
    cells_[index] = added;
    if (unused_ > kGridTextPackFloor && unused_ > used_ / 2) Pack();
}

void TGridTextCells::Pack() {
    TGridTextCells packed;
    packed.cells_.resize(cells_.size());
    for (size_t i = 0; i < cells_.size(); ++i) packed.cells_[i] = packed.Append(Get(i));
    *this = std::move(packed);
}

} // namespace korvo
