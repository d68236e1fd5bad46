// The pooled texts of a grid column: set, insert, erase, resize and set again
// many times (the pool packed) keep every cell's text; a cell set from another
// cell's text keeps it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/GridTextCells.h"

namespace korvo {
namespace {

std::vector<std::string> TextsOf(const TGridTextCells& cells) {
    std::vector<std::string> texts;
    for (size_t i = 0; i < cells.Count(); ++i) texts.emplace_back(cells.Get(i));
    return texts;
}

TEST(GridTextCells, EditsKeepEveryCellsText) {
    TGridTextCells cells;
    cells.Resize(3);
    cells.Set(0, "первый");
    cells.Set(2, "третий");
    cells.Insert(1);
    cells.Set(1, "вставленный");
    cells.Set(0, "снова");
    EXPECT_EQ(TextsOf(cells), (std::vector<std::string>{"снова", "вставленный", "", "третий"}));
    cells.Erase(2);
    cells.Clear(1);
    EXPECT_EQ(TextsOf(cells), (std::vector<std::string>{"снова", "", "третий"}));
    cells.Resize(1);
    cells.Resize(2);
    EXPECT_EQ(TextsOf(cells), (std::vector<std::string>{"снова", ""}));
}

TEST(GridTextCells, RewritesPackThePoolAndKeepTheTexts) {
    TGridTextCells cells;
    cells.Resize(100);
    const std::string long_(1000, 'x');
    for (int round = 0; round < 50; ++round)
        for (size_t i = 0; i < cells.Count(); ++i) cells.Set(i, long_ + std::to_string(round * 1000 + int(i)));
    for (size_t i = 0; i < cells.Count(); ++i) EXPECT_EQ(cells.Get(i), long_ + std::to_string(49000 + int(i)));
    // Live texts are about 100 KB; without packing the pool would hold 5 MB.
    EXPECT_LT(cells.Bytes(), size_t{1024 * 1024});
}

TEST(GridTextCells, ACellSetFromAnotherCellsTextKeepsIt) {
    TGridTextCells cells;
    cells.Resize(2);
    cells.Set(0, std::string(100, 'a'));
    for (int i = 0; i < 20; ++i) cells.Set(1 - i % 2, cells.Get(i % 2));
    EXPECT_EQ(cells.Get(0), std::string(100, 'a'));
    EXPECT_EQ(cells.Get(1), std::string(100, 'a'));
}

} // namespace
} // namespace korvo
