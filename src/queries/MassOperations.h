// Batch operations over the map objects of one layer: replacing and deleting
// the shapes of given styles, filling attribute fields and copying objects
// into another layer. An operation is prepared (its object IDs and one
// undoable data transaction), executed object by object with progress and a
// question on each failure, committed in portions of at most 1001 changed
// objects (one undo step each) and freed, which rolls back what was not
// committed. The wizard that chooses an operation is in MassOperationsForms.h;
// the operations talk to it only through TMassOperationHost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/SemDataTypes.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "platform/ComBase.h"
#include "platform/Variant.h"

namespace korvo {

class TSelectedObjectList;
class TSemDataChangeRequestList;
class TSemDataClient;
class TShapeList;

// Pending changed objects above this are committed.
inline constexpr int32_t kMassOperationCommitPortion = 1000;
// The progress text is refreshed before every object of such an index.
inline constexpr int32_t kMassOperationProgressStep = 100;

inline constexpr const char* MassOperationsCaption = "Массовые операции";
inline constexpr const char* MassOperationContinueText = "Продолжить выполнение?";

// What a running operation shows and asks; the wizard implements it.
class TMassOperationHost {
public:
    virtual ~TMassOperationHost() = default;
    // The bar shown and started with total steps.
    virtual void ProgressStart(int32_t total) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressText(const std::string& text) = 0;
    // The label cleared, the bar reset, started with 100 and hidden.
    virtual void ProgressEnd() = 0;
    // An object failed with message: true goes on with the next object.
    virtual bool AskContinue(const std::string& message);
};

// Where an operation takes its objects from.
struct TMassOperationSource {
    TGisDatabase* Database = nullptr;
    TLayer* Layer = nullptr;
    // With SelectedOnly the selected objects in the order of selection,
    // else every object of Layer as the server lists them.
    const TSelectedObjectList* Selection = nullptr;
    bool SelectedOnly = false;
    TMassOperationHost* Host = nullptr;
};

// ---- operations

class TMassOperation {
public:
    TMassOperation() = default;
    virtual ~TMassOperation();
    TMassOperation(const TMassOperation&) = delete;
    TMassOperation& operator=(const TMassOperation&) = delete;

    // The object IDs and a new undoable transaction named caption.
    void Prepare(const TMassOperationSource& source, const std::string& caption);
    // Every object in order under the database's mass-operation counter;
    // the error that ended the run (the user's "No") reaches the caller.
    void Execute();

    const std::vector<std::string>& ObjectIDs() const noexcept { return objectIDs_; }
    int32_t ChangedCount() const noexcept { return changedCount_; }
    IDataTransaction* Transaction() const noexcept { return transaction_.Get(); }
    // Replaces the prepared transaction (tests watch the requests).
    void SetTransaction(ComPtr<IDataTransaction> transaction) { transaction_ = std::move(transaction); }
    TGisDatabase& Database() const noexcept { return *source_.Database; }
    TLayer& Layer() const noexcept { return *source_.Layer; }

protected:
    virtual void ProcessObject(const std::string& objectID, bool& changed) = 0;

private:
    TMassOperationSource source_;
    std::vector<std::string> objectIDs_;
    ComPtr<IDataTransaction> transaction_;
    int32_t changedCount_ = 0;
};

// A style with its ID, as the operations and lists keep them.
using TStyleRefs = std::vector<ComPtr<TStyle>>;

class TMassShapeOperation : public TMassOperation {
public:
    // The base preparation, then the target style (acquired by ID; none for
    // an empty ID) and the chosen styles, then the rights check.
    void Prepare(const TMassOperationSource& source, const std::string& caption, const std::string& targetStyleID,
                 const std::vector<std::string>& styleIDs);

    const TStyleRefs& Styles() const noexcept { return styles_; }
    TStyle* TargetStyle() const noexcept { return target_.Get(); }

protected:
    void ProcessObject(const std::string& objectID, bool& changed) override;
    virtual void ProcessShapes(TShapeList& shapes, bool& changed) = 0;
    virtual void CheckRights() = 0;
    bool IsChosenStyle(const std::string& styleID) const;

private:
    TStyleRefs styles_;
    ComPtr<TStyle> target_;
};

class TChangeStyleOperation final : public TMassShapeOperation {
protected:
    void ProcessShapes(TShapeList& shapes, bool& changed) override;
    void CheckRights() override;
};

class TDeleteShapeOperation final : public TMassShapeOperation {
protected:
    void ProcessShapes(TShapeList& shapes, bool& changed) override;
    void CheckRights() override;
};

// ---- field setters of the attribute filling

enum TSetFieldKind : int32_t {
    sfkUnchanged = 0,
    sfkEmpty = 1,
    sfkValue = 2,
    sfkSquare = 3,
    sfkPerimeter = 4
};
inline constexpr int32_t kSetFieldKindCount = 5;
// The choice texts, by kind.
const char* SetFieldKindCaption(int32_t kind);

class TSetField {
public:
    TSetField(TSemTable* table, std::string fieldName, std::string displayName, const TSemFieldType* fieldType);
    virtual ~TSetField();
    TSetField(const TSetField&) = delete;
    TSetField& operator=(const TSetField&) = delete;

    ComPtr<TSemTable> Table;
    std::string FieldName;
    std::string DisplayName;
    const TSemFieldType* FieldType;
    int32_t Kind = sfkUnchanged;
    bool HasSettings = false;
    bool AskOnChoose = false;
    std::string Description = "Значение выделенного поля не будет изменяться";

    // Asks the settings; true when confirmed. The base has none.
    virtual bool Configure();
    // The value for the object, before its conversion to the field's type.
    virtual void GetValue(TGisDatabase& database, const std::string& objectID, Variant& value);
};

class TSetFieldEmpty : public TSetField {
public:
    TSetFieldEmpty(TSemTable* table, std::string fieldName, std::string displayName, const TSemFieldType* fieldType);
    void GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) override;
};

class TSetFieldValue : public TSetField {
public:
    TSetFieldValue(TSemTable* table, std::string fieldName, std::string displayName, const TSemFieldType* fieldType);
    Variant Value;
    // A reference-book field picks its value in the book's editor, any
    // other field takes a text from the input box.
    bool Configure() override;
    void GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) override;
    // The value kept and the description rewritten with text.
    void SetValue(const Variant& value, const std::string& text);
};

class TSetFloatValue : public TSetField {
public:
    int32_t Decimals = 4;
    // The precision dialog; on OK the decimals are kept.
    bool Configure() override;
    void SetDecimals(int32_t decimals);

protected:
    TSetFloatValue(TSemTable* table, std::string fieldName, std::string displayName, const TSemFieldType* fieldType,
                   int32_t kind, const char* descriptionFormat);
    // measure rounded half to even to Decimals.
    Variant Rounded(double measure) const;

private:
    const char* descriptionFormat_;
};

class TSetFieldSquare final : public TSetFloatValue {
public:
    TSetFieldSquare(TSemTable* table, std::string fieldName, std::string displayName, const TSemFieldType* fieldType);
    void GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) override;
};

class TSetFieldPerimeter final : public TSetFloatValue {
public:
    TSetFieldPerimeter(TSemTable* table, std::string fieldName, std::string displayName,
                       const TSemFieldType* fieldType);
    void GetValue(TGisDatabase& database, const std::string& objectID, Variant& value) override;
};

// A new setter of kind for the field.
std::unique_ptr<TSetField> CreateSetField(int32_t kind, TSemTable* table, const std::string& fieldName,
                                          const std::string& displayName, const TSemFieldType* fieldType);
// value rounded half to even to decimals (0-8).
double RoundHalfEven(double value, int32_t decimals);
// value converted to the field type's variant kind; null stays null, a
// value that does not fit raises the conversion error.
Variant VarToSemFieldKind(const Variant& value, const TSemFieldType* fieldType);

// The setters of one attribute table, in the order they were given.
struct TSemTableSetFields {
    ComPtr<TSemTable> Table;
    TStringDynArray FieldNames;
    TSemFieldTypeDynArray FieldTypes;
    std::vector<TSetField*> Setters; // not owned
};

class TMassSemOperation final : public TMassOperation {
public:
    // The base preparation, then the setters (not owned; they outlive the
    // run) grouped by table in the order of first appearance.
    void Prepare(const TMassOperationSource& source, const std::string& caption,
                 const std::vector<TSetField*>& setters);
    const std::vector<TSemTableSetFields>& Groups() const noexcept { return groups_; }

protected:
    // One update per object holding the requests of every table group.
    void ProcessObject(const std::string& objectID, bool& changed) override;

private:
    std::vector<TSemTableSetFields> groups_;
};

// ---- copying into another layer

// The layer's attribute tables by name without case (user locale).
std::vector<TSemTable*> SemTablesByName(const TLayer& layer);

// A target style choice; no style stands for "< не копировать >".
struct TDstStyleInfo {
    ComPtr<TStyle> Style;
    std::string Caption() const;
};

// The choice without a style first, then the target layer's styles by name.
class TDstStyleInfoList {
public:
    void Build(TLayer& target);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TDstStyleInfo& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
    // The first style of that name without regard to case; nil when none.
    TStyle* FindByName(const std::string& name) const;
    int32_t IndexOf(const TStyle* style) const;

private:
    std::vector<TDstStyleInfo> items_;
};

struct TConvertStyle {
    ComPtr<TStyle> Source;
    ComPtr<TStyle> Target; // nil: shapes of Source are not copied
};

// One pair per style of the active layer, by the source style's name.
class TConvertStyleList {
public:
    // Each source style paired with the target style of the same name.
    void Build(TLayer& source, const TDstStyleInfoList& targets);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TConvertStyle& Item(int32_t index) { return items_.at(static_cast<size_t>(index)); }
    const TConvertStyle& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
    // The target of source (matched by the style object); nil when none.
    TStyle* TargetOf(const TStyle* source) const;
    bool HasAnyTarget() const;

private:
    std::vector<TConvertStyle> items_;
};

// A source field choice; no table stands for "< не заполнять >".
struct TSrcFieldInfo {
    ComPtr<TSemTable> Table;
    std::string FieldName;
    std::string DisplayName;
    std::string Caption() const;
};

// The choice without a table first, then the fields of the active layer's
// tables (tables by name, "ID" and "SIMID" left out).
class TSrcFieldInfoList {
public:
    void Build(TLayer& source);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TSrcFieldInfo& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }

private:
    std::vector<TSrcFieldInfo> items_;
};

struct TConvertField {
    ComPtr<TSemTable> Table;
    std::string FieldName;
    std::string DisplayName;
    ComPtr<TSemTable> SrcTable; // nil: the field is not filled from the source
    std::string SrcFieldName;
    std::string SrcDisplayName;
    std::string TargetCaption() const;
    std::string SourceCaption() const;
    // The source taken from choice (the display name from its table's field description).
    void SetSource(const TSrcFieldInfo& choice);
};

// One pair per field of the target layer's tables (tables by name, "ID" and
// "SIMID" left out).
class TConvertFieldList {
public:
    // Each target field paired with the first source field of a table of the
    // same name whose name or display name is the target's (without case).
    void Build(TLayer& target, const TSrcFieldInfoList& sources);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    TConvertField& Item(int32_t index) { return items_.at(static_cast<size_t>(index)); }
    const TConvertField& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
    // The index of the source choice of item (same table and field name); 0 when none.
    int32_t SourceChoiceIndex(int32_t index, const TSrcFieldInfoList& sources) const;

private:
    std::vector<TConvertField> items_;
};

struct TSemFieldSource {
    ComPtr<TSemTable> Table; // nil: null
    std::string FieldName;
};

struct TSemTableAssign {
    ComPtr<TSemTable> Table;
    std::vector<TSemFieldSource> Sources;
    TStringDynArray FieldNames;
    TSemFieldTypeDynArray FieldTypes;
};

class TSemDataAssign {
public:
    // One assignment per target table in the order of first appearance.
    void Build(const TConvertFieldList& fields);
    int32_t Count() const noexcept { return static_cast<int32_t>(items_.size()); }
    const TSemTableAssign& Item(int32_t index) const { return items_.at(static_cast<size_t>(index)); }
    // The insert requests of a new object copied from the source rows; a
    // value left out of the rows (a BLOB) is read through client.
    void AddInserts(const TObjectSemData& source, TSemDataChangeRequestList& requests,
                    TSemDataClient* client) const;

private:
    std::vector<TSemTableAssign> items_;
};

// When the source object is deleted after it was copied.
enum TCopyDeleteSource : int32_t { cdsNever = 0, cdsAllShapesCopied = 1, cdsAnyShapeCopied = 2 };

inline constexpr const char* CopyNoNewIDText = "Ошибка копирования объекта: не получен идентификатор нового объекта.";

class TCopyObjectsOperation final : public TMassOperation {
public:
    // The base preparation, the target layer, the pairs and the assignment.
    void Prepare(const TMassOperationSource& source, const std::string& caption, TLayer& target,
                 const TConvertStyleList& styles, const TConvertFieldList& fields, TCopyDeleteSource deleteSource);
    const TSemDataAssign& Assign() const noexcept { return assign_; }
    // The maker of new object IDs (the server's by default).
    std::function<std::string()> GenerateID;

protected:
    void ProcessObject(const std::string& objectID, bool& changed) override;

private:
    ComPtr<TLayer> target_;
    std::vector<std::pair<ComPtr<TStyle>, ComPtr<TStyle>>> styles_;
    TSemDataAssign assign_;
    TCopyDeleteSource deleteSource_ = cdsNever;
};

} // namespace korvo
