// Label templates: the syntax helpers, the parser and the evaluators without
// attribute tables; see SemAccess.h.
#include "model/SemAccess.h"

#include <array>

#include "base/AutoUtils.h"
#include "model/StoredObjects.h"
#include "platform/SysUtils.h"
#include "platform/Variant.h"

namespace korvo {

namespace {

// A decimal integer with an optional sign that fits 32 bits; -1 for any other text.
int32_t SemRefNumberOrAbsent(std::string_view text) {
    size_t pos = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    // Catches an empty text and a lone sign.
    if (pos == text.size()) return -1;
    for (size_t i = pos; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
    int32_t value = 0;
    // Only digits after the optional sign get this far, so failure means a value out of range:
    // "99999999999" gives -1. A written "-1" cannot be told from an absent number.
    return TryStrToInt(text, value) ? value : -1;
}

} // namespace

// Colons are taken from the right, so the reference itself may contain some. "T.F:10:2" gives T.F,
// width 10 and decimals 2; "T.F:10" sets only the width; "A:B:10:2" keeps "A:B" as the reference.
TFieldRefSpec ParseFieldRefSpec(std::string_view reference) {
    TFieldRefSpec parts;
    parts.Ref = reference;
    const size_t last = reference.rfind(':');
    if (last == std::string_view::npos) return parts;
    // With the only colon at position 0, last - 1 would wrap to npos, and the search would find
    // that same colon again.
    const size_t before = last == 0 ? std::string_view::npos : reference.rfind(':', last - 1);
    if (before == std::string_view::npos) {
        parts.Ref = reference.substr(0, last);
        parts.Width = SemRefNumberOrAbsent(reference.substr(last + 1));
        return parts;
    }
    parts.Ref = reference.substr(0, before);
    // An empty middle part counts as absent: "T.F::2" gives width -1 and decimals 2.
    parts.Width = SemRefNumberOrAbsent(reference.substr(before + 1, last - before - 1));
    parts.Decimals = SemRefNumberOrAbsent(reference.substr(last + 1));
    return parts;
}

// Without a dot, table is left as it was. ".F" succeeds with an empty table name.
bool SplitRefTablePart(std::string_view ref, std::string_view& table) {
    const size_t dot = ref.find('.');
    if (dot == std::string_view::npos) return false;
    table = ref.substr(0, dot);
    return true;
}

bool SplitRefFieldPart(std::string_view ref, bool severalRows, std::string_view& field, int32_t& row) {
    const size_t first = ref.find('.');
    if (first == std::string_view::npos) return false;
    const size_t last = ref.rfind('.');
    row = -1;
    // "T.F.3" gives field F and row 3 with severalRows, but field "F.3" and row -1 without it. As
    // the last dot marks the row, "T.A.B.3" gives field "A.B". A row part that is no number is
    // still cut off, and row stays -1.
    if (severalRows && last != first) {
        field = ref.substr(first + 1, last - first - 1);
        row = SemRefNumberOrAbsent(ref.substr(last + 1));
    } else {
        field = ref.substr(first + 1);
    }
    return true;
}

// Only the first two dots split: "A.B.C.D" gives A, B and "C.D", while "A.B" leaves rest empty.
// Without a dot the outputs keep their former values.
bool SplitRefParts(std::string_view text, std::string_view& first, std::string_view& second,
                   std::string_view& rest) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    first = text.substr(0, dot);
    const size_t dot2 = text.find('.', dot + 1);
    second = text.substr(dot + 1, dot2 == std::string_view::npos ? std::string_view::npos : dot2 - dot - 1);
    rest = dot2 == std::string_view::npos ? std::string_view() : text.substr(dot2 + 1);
    return true;
}

// Appends to tokens without clearing it. "{T.F.3:10:2}" becomes a field token with table T, field
// F, row 3, width 10 and decimals 2.
void ParseTemplate(std::string_view templ, TSemAccessFormatTokens& tokens) {
    ForEachTemplatePart(templ, [&tokens](std::string_view text, bool isReference) {
        if (!isReference) {
            tokens.push_back(std::make_unique<TSemAccessTextToken>(std::string(text)));
            return;
        }
        const TFieldRefSpec parts = ParseFieldRefSpec(text);
        std::string_view table, field;
        int32_t row = -1;
        if (!SplitRefTablePart(parts.Ref, table) || !SplitRefFieldPart(parts.Ref, true, field, row)) {
            // A reference without a dot names no table, so it is put back as literal text. The
            // whole text is used rather than parts.Ref, so "{Name:5}" keeps its width.
            tokens.push_back(std::make_unique<TSemAccessTextToken>("{" + std::string(text) + "}"));
            return;
        }
        auto token = std::make_unique<TSemAccessFieldToken>();
        token->Table = table;
        token->Field = field;
        token->Row = row;
        token->Width = parts.Width;
        token->Decimals = parts.Decimals;
        tokens.push_back(std::move(token));
    });
}

// ---- TSemAccess

void TSemAccess::SetObjectID(std::string_view id) {
    // Called for every object painted: the string keeps its buffer.
    objectID_.assign(StoredObjectIDPrefix(id));
}

// The fallback for a reference nobody resolves: it comes out in braces, as it stood in the
// template.
std::string TSemAccess::GetFieldText(std::string_view reference) {
    return "{" + std::string(reference) + "}";
}

std::string TSemAccess::FormatText(std::string_view templ) {
    std::string result;
    ForEachTemplatePart(templ, [this, &result](std::string_view text, bool isReference) {
        result += isReference ? GetFieldText(text) : std::string(text);
    });
    return result;
}

bool TSemAccess::FormatTextInPlace(TSemAccess& evaluator, std::string& text) {
    // The result is built completely before the assignment, so text can serve as both template and
    // output.
    text = evaluator.FormatText(text);
    return true;
}

// ---- TSubstSemAcc

TSubstSemAcc::TSubstSemAcc() : values_(std::make_unique<TStringList>()) {}

TSubstSemAcc::~TSubstSemAcc() = default;

void TSubstSemAcc::SetValuesText(std::string_view text) {
    if (text.empty())
        values_->Clear();
    else
        values_->SetText(text);
}

std::string TSubstSemAcc::GetFieldText(std::string_view reference) {
    // The whole reference is the name, with any width and decimals: a value for "T.F" does not
    // answer "T.F:10".
    const int index = values_->IndexOfName(reference);
    // The qualified call reaches the base version; an unqualified one would call this method again
    // without end.
    if (index < 0) return TSemAccess::GetFieldText(reference);
    return values_->ValueFromIndex(index);
}

// One instance shared by all callers, made on first use; values set by one stay in place until
// SetValuesText is called again.
TSubstSemAcc& SubstSemAcc() {
    static TSubstSemAcc instance;
    return instance;
}

// ---- TEmptySemAccess

void TEmptySemAccess::SetObjectID(std::string_view) {}

// References vanish along with their braces: "a{T.F}b" gives "ab".
std::string TEmptySemAccess::FormatText(std::string_view templ) {
    std::string result;
    ForEachTemplatePart(templ, [&result](std::string_view text, bool isReference) {
        if (!isReference) result += text;
    });
    return result;
}

TEmptySemAccess& EmptySemAccess() {
    static TEmptySemAccess instance;
    return instance;
}

// ---- visitors and lists

bool TSemDataDependensyFinder::Visit(std::string_view text) {
    // An opening brace is enough; the text is not parsed, so an unclosed one counts as well.
    return text.find('{') != std::string_view::npos;
}

// A value that is no array gives a list of one text. The caller owns the list.
std::unique_ptr<TStringList> VarArrayToStringList(const Variant& value, TDuplicates duplicates) {
    auto list = std::make_unique<TStringList>();
    // Set before the first Add, so that it is in force for every element.
    list->SetDuplicates(duplicates);
    const Variant& v = value.Deref();
    if (!v.IsArray()) {
        list->Add(VarToStrSafe(v));
        return list;
    }
    // The array's own bounds are used, as they need not start at 0: bounds 1 to 3 read elements 1,
    // 2 and 3. An empty array has its high bound below the low one and gives an empty list. The
    // 64-bit counter can step past a high bound of 2147483647 without overflow.
    const int64_t high = v.HighBound(1);
    for (int64_t i = v.LowBound(1); i <= high; ++i) {
        const std::array<int32_t, 1> index{static_cast<int32_t>(i)};
        list->Add(VarToStrSafe(v.GetElement(index)));
    }
    return list;
}

} // namespace korvo
