// The template evaluator over the attribute tables of a layer; see SemAccess.h.
#include <exception>

#include "base/LogFiles.h"
#include "base/ZeSysUtils.h"
#include "model/MapObjectsClients.h"
#include "model/SemAccess.h"
#include "model/SemTables.h"
#include "platform/CodePages.h"

namespace korvo {

namespace {

// Where a failing reference is logged.
constexpr std::string_view kSemTableAccessLogContext = "TSemTableAccess.FormatText.FormatTableField";

} // namespace

TSemTable* TSemTableAccess::FindSemTableByName(std::string_view text) const {
    for (int i = 0; i < tables_.Count(); ++i)
        if (TSemTable* table = tables_.GetItem(i); AnsiSameText(table->Name, text)) return table;
    return nullptr;
}

std::string TSemTableAccess::FormatText(std::string_view templ) {
    std::string result;
    // A bracketed failure from FormatFieldRef is appended like any value, so one bad reference
    // leaves the rest of the label intact.
    ForEachTemplatePart(templ, [this, &result](std::string_view text, bool isReference) {
        if (isReference)
            result += FormatFieldRef(text);
        else
            result += text;
    });
    return result;
}

std::string TSemTableAccess::FormatFieldRef(std::string_view reference) {
    const TFieldRefSpec parts = ParseFieldRefSpec(reference);
    std::string_view table;
    // A reference without a "." skips the lookup and ends in the bracketed return, as do an
    // unknown table and a logged exception.
    if (SplitRefTablePart(parts.Ref, table)) {
        try {
            std::string text;
            if (FormatTableField(parts.Ref, table, text)) {
                const TFormatSettings& fs = UserFormatSettings();
                double number = 0;
                // Text that does not parse as a number is left as it is, whatever Decimals asks
                // for.
                if (parts.Decimals >= 0 && TryStrToFloatInvariant(text, number))
                    text = Format("%.*f", {parts.Decimals, number}, fs);
                // Padding comes after rounding, so it counts the finished digits. With
                // "{Roads.Width:8:2}" and the value "7.5", the text becomes "7.50" and then gets
                // four leading spaces.
                if (parts.Width >= 0) text = Format("%*s", {parts.Width, text}, fs);
                return text;
            }
        } catch (const std::exception& error) {
            LogException(error, kSemTableAccessLogContext);
        }
    }
    return "[" + std::string(reference) + "]";
}

bool TSemTableAccess::FormatTableField(std::string_view ref, std::string_view table, std::string& text) {
    // The check of objects_ here is what lets FormatObjectMeasure use the pointer without a test
    // of its own.
    if (table.empty()) return objects_ && FormatObjectMeasure(ref, text);
    TSemTable* semTable = FindSemTableByName(table);
    std::string_view fieldName;
    int32_t row = -1;
    // The table decides how the reference splits: "Roads.Width.2" is row 2 of "Width" where an
    // object may have several rows, otherwise the field "Width.2".
    if (!semTable || !SplitRefFieldPart(ref, semTable->IsOneToMany(), fieldName, row)) return false;
    const TFieldInfo* field = semTable->FindFieldInfo(fieldName);
    if (!field) return false;
    text = semTable->GetObjectFieldText(ObjectID(), field->Name, row);
    return true;
}

bool TSemTableAccess::FormatObjectMeasure(std::string_view ref, std::string& text) {
    std::string_view measure;
    int32_t row = -1;
    // Passing true cuts off a trailing row, so ".Square.1" is still read as "Square"; the row
    // itself is not used.
    if (!SplitRefFieldPart(ref, true, measure, row)) return false;
    double (*const measureOf)(const TMapObject&) = SameText(measure, "Square")      ? MapObjectArea
                                                   : SameText(measure, "Perimeter") ? MapObjectPerimeter
                                                                                    : nullptr;
    // An unknown measure returns before the object is fetched.
    if (!measureOf) return false;
    const ComPtr<TMapObject> object = objects_->GetObject(ObjectID());
    text = FloatToStrF(measureOf(*object), TFloatFormat::ffFixed, 18, 18, UserFormatSettings());
    return true;
}

} // namespace korvo
