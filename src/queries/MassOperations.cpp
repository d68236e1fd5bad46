// The run of a batch operation and the shape and attribute operations; the
// setters' settings dialogs are in MassOperationsSetters.cpp, the copy in
// MassOperationsCopy.cpp.
#include "queries/MassOperations.h"

#include <cmath>
#include <exception>

#include "baseui/Prompter.h"
#include "model/DataTransactions.h"
#include "model/GisAccessProviders.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/SelectedObjects.h"
#include "model/SemDataChangeRequests.h"
#include "model/SemTables.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// The right on a style to change the style of its shapes.
constexpr uint32_t kMassChangeStyleRight = 128;

// Keeps the database in its mass operation for as long as the object lives. Because the end call
// sits in the destructor, it also runs when Execute leaves by an exception, so the begin call
// stays paired.
struct TMassOperationCounter {
    explicit TMassOperationCounter(TGisDatabase& database) : database_(database) { database_.BeginMassOperation(); }
    ~TMassOperationCounter() { database_.EndMassOperation(); }
    TMassOperationCounter(const TMassOperationCounter&) = delete;
    TMassOperationCounter& operator=(const TMassOperationCounter&) = delete;
    TGisDatabase& database_;
};

} // namespace

bool TMassOperationHost::AskContinue(const std::string& message) {
    return ShowMessageBox(message + "\r\n" + MassOperationContinueText, MassOperationsCaption,
                          MB_YESNO | MB_ICONERROR) == IDYES;
}

// ---- TMassOperation

TMassOperation::~TMassOperation() = default;

// Takes the object list first and opens the transaction last, so a failure while listing opens no
// new transaction. The source is copied with its raw pointers: database, layer and host have to
// outlive the run.
void TMassOperation::Prepare(const TMassOperationSource& source, const std::string& caption) {
    KORVO_ASSERT(source.Database != nullptr && source.Layer != nullptr && source.Host != nullptr);
    source_ = source;
    objectIDs_.clear();
    if (source.SelectedOnly && source.Selection) {
        for (int32_t i = 0; i < source.Selection->GetCount(); ++i)
            objectIDs_.push_back(source.Selection->GetItem(i).ObjectID);
    } else {
        TDbClient* client = source.Layer->GetDbClient();
        KORVO_ASSERT(client != nullptr);
        objectIDs_ = client->MapObjects.GetLayerObjectIDs(source.Layer->ID());
    }
    transaction_ = source.Database->StartTransaction(nullptr, caption, true);
    changedCount_ = 0;
}

// The list is fixed by Prepare, so objects created or deleted during the run don't change the
// total. An object's failure ends the run only if the user says no; a failing commit lies outside
// the try block and ends it without a question.
void TMassOperation::Execute() {
    KORVO_ASSERT(transaction_);
    const TMassOperationCounter counter(*source_.Database);
    TMassOperationHost& host = *source_.Host;
    const auto total = static_cast<int32_t>(objectIDs_.size());
    host.ProgressStart(total);
    int32_t pending = 0;
    for (int32_t i = 0; i < total; ++i) {
        // With 250 objects the text is set at indexes 0, 100 and 200, as "1 / 250", "101 / 250"
        // and "201 / 250".
        if (i % kMassOperationProgressStep == 0) host.ProgressText(Format("%d / %d", {i + 1, total}));
        bool changed = false;
        try {
            ProcessObject(objectIDs_[static_cast<size_t>(i)], changed);
        } catch (const std::exception& error) {
            // The bare throw passes on the original exception and skips the final commit; portions
            // committed earlier stay committed.
            if (!host.AskContinue(error.what())) throw;
            // ProcessObject may have raised the flag before it failed, as the attribute filling
            // does, and a failed object must not count as changed.
            changed = false;
        }
        if (changed) {
            ++changedCount_;
            // The count is raised before the comparison, so a commit comes with the 1001st pending
            // object. 2500 changed objects are committed as 1001, 1001 and, after the loop, 498.
            if (++pending > kMassOperationCommitPortion) {
                transaction_->Commit();
                pending = 0;
            }
        }
        host.ProgressStep();
    }
    transaction_->Commit();
    host.ProgressEnd();
}

// ---- shape operations

void TMassShapeOperation::Prepare(const TMassOperationSource& source, const std::string& caption,
                                  const std::string& targetStyleID, const std::vector<std::string>& styleIDs) {
    TMassOperation::Prepare(source, caption);
    const auto& provider = static_cast<const TStyleProvider&>(source.Database->GetProvider(sokStyles));
    target_ = targetStyleID.empty() ? ComPtr<TStyle>() : provider.AcquireStyle(targetStyleID);
    styles_.clear();
    for (const std::string& id : styleIDs) styles_.push_back(provider.AcquireStyle(id));
    // Runs last because the overrides read the target and chosen styles set above. An exception
    // from here leaves through Prepare, before any object is processed.
    CheckRights();
}

bool TMassShapeOperation::IsChosenStyle(const std::string& styleID) const {
    for (const ComPtr<TStyle>& style : styles_)
        if (style->ID() == styleID) return true;
    return false;
}

// The subclass edits the shape list and raises changed; this method turns the result into one
// transaction request. Without a change nothing is sent, and an object that lost its last shape is
// deleted instead of being updated with an empty list.
void TMassShapeOperation::ProcessObject(const std::string& objectID, bool& changed) {
    const ComPtr<TMapObject> object = Database().MapObjects().GetObject(objectID);
    TShapeList shapes(object->Shapes());
    ProcessShapes(shapes, changed);
    if (!changed) return;
    if (shapes.GetCount() > 0)
        Transaction()->UpdateObject(objectID, &shapes, nullptr, nullptr, 0);
    else
        Transaction()->DeleteObject(objectID);
}

void TChangeStyleOperation::CheckRights() {
    if (!TargetStyle()) throw Exception("Не выделен стиль замены");
    for (const ComPtr<TStyle>& style : Styles())
        if (!style->GetAccessControl().HasRights(kMassChangeStyleRight))
            throw Exception("Ошибка замены стиля контуров: у Вас не прав на выполнение этой операции.");
}

void TChangeStyleOperation::ProcessShapes(TShapeList& shapes, bool& changed) {
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        TShape& shape = *shapes.GetShape(i);
        if (!IsChosenStyle(shape.GetStyleID())) continue;
        shape.SetStyle(TargetStyle());
        changed = true;
    }
}

void TDeleteShapeOperation::CheckRights() {
    for (const ComPtr<TStyle>& style : Styles())
        if (!style->GetAccessControl().HasRights(zeaoStyleDeleteShape))
            throw Exception("Ошибка удаления контуров: у Вас не прав на выполнение этой операции.");
}

void TDeleteShapeOperation::ProcessShapes(TShapeList& shapes, bool& changed) {
    // Runs backwards, because a deletion shifts the shapes behind it. With chosen shapes at 1 and
    // 2, a forward loop would delete 1, find the old 2 moved to 1 and step past it.
    for (int32_t i = shapes.GetCount() - 1; i >= 0; --i) {
        if (!IsChosenStyle(shapes.GetShape(i)->GetStyleID())) continue;
        shapes.Delete(i);
        changed = true;
    }
}

// ---- setters

namespace {

// The order follows TSetFieldKind, whose values index this array; a new kind needs its text at the
// matching place.
const char* const kSetFieldKindCaptions[kSetFieldKindCount] = {
    "Не изменять", "Пустое значение", "Заданное значение...", "Площадь объекта", "Периметр объекта"};

} // namespace

const char* SetFieldKindCaption(int32_t kind) {
    return kSetFieldKindCaptions[kind];
}

TSetField::TSetField(TSemTable* table, std::string fieldName, std::string displayName,
                     const TSemFieldType* fieldType)
    : Table(table), FieldName(std::move(fieldName)), DisplayName(std::move(displayName)), FieldType(fieldType) {}

TSetField::~TSetField() = default;

bool TSetField::Configure() {
    return false;
}

// The base gives an unassigned value, which VarToSemFieldKind turns into null. TMassSemOperation
// does not look at Kind, so a setter of the unchanged kind has to be left out of its list, or the
// field would be emptied.
void TSetField::GetValue(TGisDatabase&, const std::string&, Variant& value) {
    value = Variant();
}

TSetFieldEmpty::TSetFieldEmpty(TSemTable* table, std::string fieldName, std::string displayName,
                               const TSemFieldType* fieldType)
    : TSetField(table, std::move(fieldName), std::move(displayName), fieldType) {
    Kind = sfkEmpty;
    Description = "Выделенное поле будет заполнено пустыми значениями";
}

void TSetFieldEmpty::GetValue(TGisDatabase&, const std::string&, Variant& value) {
    value = Variant::Null();
}

TSetFieldValue::TSetFieldValue(TSemTable* table, std::string fieldName, std::string displayName,
                               const TSemFieldType* fieldType)
    : TSetField(table, std::move(fieldName), std::move(displayName), fieldType) {
    Kind = sfkValue;
    HasSettings = true;
    AskOnChoose = true;
    Description = "Выделенное поле будет заполнено значением: ''";
}

void TSetFieldValue::GetValue(TGisDatabase&, const std::string&, Variant& value) {
    value = Value;
}

void TSetFieldValue::SetValue(const Variant& value, const std::string& text) {
    Value = value;
    Description = Format("Выделенное поле будет заполнено значением: '%s'", {text});
}

// descriptionFormat is kept as a pointer and used again at each change of precision, so it has to
// be a string that lives as long as the setter, such as a literal.
TSetFloatValue::TSetFloatValue(TSemTable* table, std::string fieldName, std::string displayName,
                               const TSemFieldType* fieldType, int32_t kind, const char* descriptionFormat)
    : TSetField(table, std::move(fieldName), std::move(displayName), fieldType), descriptionFormat_(descriptionFormat) {
    Kind = kind;
    HasSettings = true;
    SetDecimals(Decimals);
}

void TSetFloatValue::SetDecimals(int32_t decimals) {
    Decimals = decimals;
    Description = Format(descriptionFormat_, {decimals});
}

Variant TSetFloatValue::Rounded(double measure) const {
    return Variant(RoundHalfEven(measure, Decimals));
}

TSetFieldSquare::TSetFieldSquare(TSemTable* table, std::string fieldName, std::string displayName,
                                 const TSemFieldType* fieldType)
    : TSetFloatValue(table, std::move(fieldName), std::move(displayName), fieldType, sfkSquare,
                     "Выделенное поле будет заполнено площадью объекта, с точностью до %d знака(ов) после запятой") {}

void TSetFieldSquare::GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) {
    value = Rounded(MapObjectArea(*database.MapObjects().GetObject(objectID)));
}

TSetFieldPerimeter::TSetFieldPerimeter(TSemTable* table, std::string fieldName, std::string displayName,
                                       const TSemFieldType* fieldType)
    : TSetFloatValue(table, std::move(fieldName), std::move(displayName), fieldType, sfkPerimeter,
                     "Выделенное поле будет заполнено периметром объекта, с точностью до %d знака(ов) после запятой") {}

void TSetFieldPerimeter::GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) {
    value = Rounded(MapObjectPerimeter(*database.MapObjects().GetObject(objectID)));
}

std::unique_ptr<TSetField> CreateSetField(int32_t kind, TSemTable* table, const std::string& fieldName,
                                          const std::string& displayName, const TSemFieldType* fieldType) {
    switch (kind) {
    case sfkEmpty:
        return std::make_unique<TSetFieldEmpty>(table, fieldName, displayName, fieldType);
    case sfkValue:
        return std::make_unique<TSetFieldValue>(table, fieldName, displayName, fieldType);
    case sfkSquare:
        return std::make_unique<TSetFieldSquare>(table, fieldName, displayName, fieldType);
    case sfkPerimeter:
        return std::make_unique<TSetFieldPerimeter>(table, fieldName, displayName, fieldType);
    default:
        return std::make_unique<TSetField>(table, fieldName, displayName, fieldType);
    }
}

// Scales, rounds to a whole number and scales back: with 2 decimals 0.125 becomes 12.5, then 12,
// then 0.12, while 0.375 becomes 37.5, then 38, then 0.38. The half is judged on the binary
// product, so 1.005 gives 100.49999999999999 and ends as 1.0.
double RoundHalfEven(double value, int32_t decimals) {
    const double scale = std::pow(10.0, decimals);
    // nearbyint rounds halves to the even neighbour in the default mode.
    return std::nearbyint(value * scale) / scale;
}

Variant VarToSemFieldKind(const Variant& value, const TSemFieldType* fieldType) {
    if (value.IsEmptyOrNull()) return Variant::Null();
    // Without a known type, and for BLOBs, the value passes through as it is. In the attribute
    // filling, a conversion error from the last line reaches Execute through ProcessObject and
    // becomes the question about that object.
    if (!fieldType || fieldType->VarType == varEmpty || fieldType->IsBlob()) return value;
    return value.ChangeType(fieldType->VarType);
}

// ---- attribute filling

void TMassSemOperation::Prepare(const TMassOperationSource& source, const std::string& caption,
                                const std::vector<TSetField*>& setters) {
    TMassOperation::Prepare(source, caption);
    groups_.clear();
    for (TSetField* setter : setters) {
        // Looked up afresh for each setter, since emplace_back may move the groups and make an
        // earlier pointer invalid. Setters for A.x, B.y and A.z give group A with x and z, then
        // group B with y.
        TSemTableSetFields* group = nullptr;
        for (TSemTableSetFields& g : groups_)
            if (g.Table.Get() == setter->Table.Get()) group = &g;
        if (!group) {
            groups_.emplace_back();
            group = &groups_.back();
            group->Table = setter->Table;
        }
        // The three lists run in parallel: an index means the same field in each, and
        // ProcessObject builds its values in that order.
        group->FieldNames.push_back(setter->FieldName);
        group->FieldTypes.push_back(setter->FieldType);
        group->Setters.push_back(setter);
    }
}

// The values of all groups are worked out before the transaction is called, so an object with a
// value that fails to compute or convert is left wholly unwritten. An object that gets through
// counts as changed even if its new values equal the old.
void TMassSemOperation::ProcessObject(const std::string& objectID, bool& changed) {
    changed = true;
    TSemDataChangeRequestList changes;
    for (const TSemTableSetFields& group : groups_) {
        TVariantDynArray values;
        for (TSetField* setter : group.Setters) {
            Variant value;
            setter->GetValue(Database(), objectID, value);
            values.push_back(VarToSemFieldKind(value, setter->FieldType));
        }
        changes.AddUpdate(group.Table.Get(), "", group.FieldNames, values, group.FieldTypes);
    }
    Transaction()->UpdateObject(objectID, nullptr, &changes, nullptr, 0);
}

} // namespace korvo
