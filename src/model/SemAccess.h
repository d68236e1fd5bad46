// Label templates and their evaluators. A template is ordinary text with
// references in curly braces to attribute values of one map object, for
// example "{Дороги.Название} ({Дороги.Ширина:0:1} м)". An evaluator is set to
// one object (SetObjectID) and turns a template into the final text; one
// evaluator serves all objects of a layer.
//
// Template syntax, shared by every evaluator and by ParseTemplate:
// - Text up to the next "{" is literal; a "}" outside a reference is literal
//   too; there is no escape for "{".
// - "{" opens a reference that runs to the next "}" (a further "{" belongs to
//   it); without a closing "}" the rest of the template is the reference. An
//   empty reference "{}" gives nothing.
// - A reference is Ref, Ref:Width or Ref:Width:Decimals, split at colons from
//   the right; a number that is no decimal integer is absent (-1).
// - Ref is Table.Field, or Table.Field.Row in a table with several rows per
//   object (Row counts from 1; absent or not a number: all rows). An empty
//   Table names a measure of the object itself: ".Square", ".Perimeter".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lists.h"
#include "platform/Objects.h"

namespace korvo {

class TMapObjects;
class TSemTable;
class TSemTableList;
class Variant;

// Calls part(text, isReference) for every literal run and every non-empty
// reference of the template, in order.
template <typename PartFn> void ForEachTemplatePart(std::string_view templ, PartFn&& part) {
    size_t pos = 0;
    while (pos < templ.size()) {
        const size_t open = templ.find('{', pos);
        if (open == std::string_view::npos) {
            part(templ.substr(pos), false);
            return;
        }
        if (open > pos) part(templ.substr(pos, open - pos), false);
        const size_t close = templ.find('}', open + 1);
        const size_t end = close == std::string_view::npos ? templ.size() : close;
        if (end > open + 1) part(templ.substr(open + 1, end - open - 1), true);
        pos = close == std::string_view::npos ? templ.size() : close + 1;
    }
}

// A reference split at its colons: Width and Decimals are -1 when absent.
struct TFieldRefSpec {
    std::string_view Ref;
    int32_t Width = -1;
    int32_t Decimals = -1;
};

TFieldRefSpec ParseFieldRefSpec(std::string_view reference);
// False when ref has no "."; else true and table, the text before the first ".".
bool SplitRefTablePart(std::string_view ref, std::string_view& table);
// False when ref has no "."; else true with the field and the row (-1 for all
// rows). Only a table with several rows per object reads a row after the last
// of at least two dots; otherwise the field is all after the first ".".
bool SplitRefFieldPart(std::string_view ref, bool severalRows, std::string_view& field, int32_t& row);
// False when text has no "."; else true with the text before the first ".",
// the text up to the second "." (all the rest when there is none) and the
// text after the second "." (empty when there is none).
bool SplitRefParts(std::string_view text, std::string_view& first, std::string_view& second,
                   std::string_view& rest);

// The tokens of a parsed template.
class TSemAccessFormatToken : public TObject {};

class TSemAccessTextToken : public TSemAccessFormatToken {
public:
    explicit TSemAccessTextToken(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

class TSemAccessFieldToken : public TSemAccessFormatToken {
public:
    std::string Table;
    std::string Field;
    int32_t Row = -1;
    int32_t Width = -1;
    int32_t Decimals = -1;
};

using TSemAccessFormatTokens = std::vector<std::unique_ptr<TSemAccessFormatToken>>;

// Appends the template's tokens: a text token per literal run, a field token
// per reference with a "." (split as for a table with several rows per
// object), and a text token "{reference}" for a reference without one.
void ParseTemplate(std::string_view templ, TSemAccessFormatTokens& tokens);

// The base evaluator: keeps every reference as it stands, in braces.
class TSemAccess : public TObject {
public:
    TSemAccess() = default;
    TSemAccess(const TSemAccess&) = delete;
    TSemAccess& operator=(const TSemAccess&) = delete;

    const std::string& ObjectID() const noexcept { return objectID_; }
    // Keeps the first 12 characters of id.
    virtual void SetObjectID(std::string_view id);
    // "{" + reference + "}".
    virtual std::string GetFieldText(std::string_view reference);
    // Literal text copied, each non-empty reference replaced by GetFieldText.
    virtual std::string FormatText(std::string_view templ);

    // The text hook of pictures: text becomes evaluator.FormatText(text); true.
    static bool FormatTextInPlace(TSemAccess& evaluator, std::string& text);

private:
    std::string objectID_;
};

// The evaluator over the attribute tables of a layer. A reference that does
// not resolve becomes "[reference]"; an exception inside one reference is
// logged and only that reference fails.
class TSemTableAccess : public TSemAccess {
public:
    // Neither is owned; objects may be nil (then ".Square" and ".Perimeter" fail).
    TSemTableAccess(TSemTableList& tables, TMapObjects* objects) : tables_(tables), objects_(objects) {}

    TSemTableList& Tables() const noexcept { return tables_; }
    TMapObjects* Objects() const noexcept { return objects_; }

    // The first table whose Name equals text without regard to case, or nil.
    TSemTable* FindSemTableByName(std::string_view text) const;
    // Literal text copied, each non-empty reference replaced by FormatFieldRef.
    std::string FormatText(std::string_view templ) override;
    // The final text of one reference (without its braces); never raises
    // for what the reference or the data hold.
    std::string FormatFieldRef(std::string_view reference);
    // The text of ref (Table.Field[.Row] or .Measure) for the current
    // object; false when the table, the field or the measure is unknown.
    bool FormatTableField(std::string_view ref, std::string_view table, std::string& text);

private:
    bool FormatObjectMeasure(std::string_view ref, std::string& text);

    TSemTableList& tables_;
    TMapObjects* objects_;
};

// Substitutes the values of "name=value" lines; names compare without regard
// to case, a reference no line names stays in braces.
class TSubstSemAcc : public TSemAccess {
public:
    TSubstSemAcc();
    ~TSubstSemAcc() override;

    TStringList& Values() const noexcept { return *values_; }
    // An empty text clears Values; otherwise Values takes the text's lines.
    void SetValuesText(std::string_view text);
    std::string GetFieldText(std::string_view reference) override;

private:
    std::unique_ptr<TStringList> values_;
};

// The program's one substitution evaluator, alive from first use to exit.
TSubstSemAcc& SubstSemAcc();

// An evaluator without attribute data: only the literal parts of a template
// remain. New objects, whose attribute rows do not exist yet, are measured with it.
class TEmptySemAccess : public TSemAccess {
public:
    // Does nothing: there is no object.
    void SetObjectID(std::string_view id) override;
    std::string FormatText(std::string_view templ) override;
};

// The program's one empty evaluator.
TEmptySemAccess& EmptySemAccess();

// Visits the templated texts of painters (TPainter.AcceptTextVisitor).
class TPainterTextVisitor : public TObject {
public:
    virtual bool Visit(std::string_view text) = 0;
};

// True for a text with a "{" anywhere: a text that depends on attribute data.
class TSemDataDependensyFinder : public TPainterTextVisitor {
public:
    bool Visit(std::string_view text) override;
};

// A new list with that duplicates mode holding the text of each element of a
// one-dimensional array (low to high bound), or of the single value.
std::unique_ptr<TStringList> VarArrayToStringList(const Variant& value, TDuplicates duplicates);

} // namespace korvo
