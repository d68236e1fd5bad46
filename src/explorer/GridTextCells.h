// The texts of one grid column: every cell's characters in a pool of large
// chunks, each cell a chunk, an offset and a length into it, so that a large
// column costs no allocation per cell and the pool never moves what it holds.
// A text set again goes to the end of the pool; the pool is packed once more
// than half of it is no longer referred to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvo {

class TGridTextCells {
public:
    size_t Count() const noexcept { return cells_.size(); }
    // Adds or drops cells at the end; new cells are empty.
    void Resize(size_t count);
    // A new empty cell at index.
    void Insert(size_t index);
    void Erase(size_t index);
    std::string_view Get(size_t index) const {
        const TCell& cell = cells_[index];
        return cell.Length == 0 ? std::string_view() : std::string_view(chunks_[cell.Chunk].data() + cell.Offset, cell.Length);
    }
    void Set(size_t index, std::string_view text);
    void Clear(size_t index) { Set(index, {}); }
    // Memory held (the cells and the pool).
    size_t Bytes() const noexcept;

private:
    struct TCell {
        size_t Length = 0;
        uint32_t Chunk = 0;
        uint32_t Offset = 0;
    };
    void Drop(const TCell& cell) noexcept { unused_ += cell.Length; }
    // Copies the text to the end of the pool.
    TCell Append(std::string_view text);
    // The pool again with only the texts the cells refer to.
    void Pack();

    std::vector<TCell> cells_;
    // Each reserved once (a chunk's size, or a longer text's): appends never move its texts.
    std::vector<std::string> chunks_;
    // The chunk short texts are appended to.
    size_t current_ = 0;
    size_t used_ = 0;
    size_t unused_ = 0;
};

} // namespace korvo
