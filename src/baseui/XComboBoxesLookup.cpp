// The Qt-free part of the combo box: the word filter, the lookup list and its
// order, and the rules for the list's rows and the entry chosen on close-up.
#include "baseui/XComboBoxes.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace korvo {

ComPtr<IStringFilter> GetDefaultLookupFilter(std::string_view text) {
    // Lives until the program ends; each caller gets the same object.
    static const ComPtr<TWordStringFilter> defaultLookupFilter(new TWordStringFilter);
    defaultLookupFilter->Filter().SetText(text);
    return defaultLookupFilter;
}

TXComboBoxLookupEntry& TXComboBoxLookup::Add(std::string_view text, bool fixed) {
    auto entry = std::make_unique<TXComboBoxLookupEntry>();
    entry->Text = std::string(text);
    entry->Fixed = fixed;
    entries_.push_back(std::move(entry));
    return *entries_.back();
}

void TXComboBoxLookup::Sort() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        if (a->Fixed != b->Fixed) return a->Fixed;
        return AnsiCompareText(a->Text, b->Text) < 0;
    });
}

std::vector<const TXComboBoxLookupEntry*> FilterLookup(const TXComboBoxLookup& lookup, IStringFilter* filter) {
    std::vector<const TXComboBoxLookupEntry*> items;
    for (int32_t i = 0; i < lookup.Count(); ++i) {
        const TXComboBoxLookupEntry& entry = lookup.Items(i);
        if (entry.Fixed || !filter || filter->Matches(entry.Text)) items.push_back(&entry);
    }
    return items;
}

int32_t LookupDropDownRows(int32_t itemCount, int32_t shownRows) {
    return std::max(shownRows, std::min(itemCount + 1, kLookupMaxRows));
}

int32_t LookupPendingIndex(const std::vector<const TXComboBoxLookupEntry*>& items, std::string_view text,
                           int32_t oldIndex) {
    const auto count = static_cast<int32_t>(items.size());
    if (count == 0 || text.empty()) return -1;
    int32_t fixedCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        const TXComboBoxLookupEntry& item = *items[static_cast<size_t>(i)];
        if (!item.Fixed) continue;
        if (item.Text == text) return i;
        ++fixedCount;
    }
    if (fixedCount < count) return fixedCount;
    const bool oldMatches = oldIndex >= 0 && oldIndex < count && items[static_cast<size_t>(oldIndex)]->Text == text;
    return oldMatches ? 0 : -1;
}

} // namespace korvo
