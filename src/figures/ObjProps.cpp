// Language strings, properties, their lists, the editor base classes, the
// editor registry and the merging of a selection's properties (see the header).
#include "figures/ObjProps.h"

#include <cstring>

#include "base/ZeSysUtils.h"
#include "figures/StdObjProps.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

std::unique_ptr<TLangStrings> gLangStrings;
std::unique_ptr<std::vector<TRegPropEditor>> gPropEditors;

std::vector<TRegPropEditor>& PropEditorRegistry() {
    if (!gPropEditors) throw EInternal("ObjProps", "Реестр редакторов свойств не создан");
    return *gPropEditors;
}

// The base editor's text of an empty value.
constexpr const char* kEmptyPropText = "(Пусто)";

} // namespace

// ---- Language strings -----------------------------------------------------------

int TLangStrings::Add(std::string_view text) {
    // strings_ and nextID_ grow together, which is what lets GetByID find a text by position.
    // Equal texts are not merged: adding one twice gives two IDs.
    strings_.emplace_back(text);
    return nextID_++;
}

std::string TLangStrings::GetByID(int id) const {
    // IDs count from 1 and slots from 0, so ID 3 reads strings_[2]. ID 0, as held by a variable
    // not yet resolved, is refused, and the message then gives the slot, -1.
    if (id < 1 || id > static_cast<int>(strings_.size()))
        throw EStringListError(Format("List index out of bounds (%d)", {id - 1}));
    return strings_[static_cast<size_t>(id - 1)];
}

void TLangStrings::ResolveIDs(std::span<const TNameInfo> table) {
    for (const TNameInfo& info : table)
        *info.IDVar = Add(info.Name);
}

TLangStrings& LangStrings() {
    if (!gLangStrings) throw EInternal("ObjProps", "Таблица языковых строк не создана");
    return *gLangStrings;
}

std::string LangString(int id) {
    return LangStrings().GetByID(id);
}

// ---- Properties ---------------------------------------------------------------------

const TPropClassInfo TProp::ClassInfo{"TProp", nullptr, nullptr};

void TProp::WriteValue(const void* source) {
    if (size_ > 0) std::memcpy(value_, source, static_cast<size_t>(size_));
}

void TProp::ReadValue(void* dest) const {
    if (size_ > 0) std::memcpy(dest, value_, static_cast<size_t>(size_));
}

int TProp::CompareValue(const void* source) const {
    const auto* own = static_cast<const uint8_t*>(value_);
    const auto* other = static_cast<const uint8_t*>(source);
    // The first differing byte decides, taken as unsigned, so the sign is not numeric order: on a
    // little-endian machine 256 (00 01) compares below 1 (01 00). The callers here test only for
    // 0. With size 0 anything compares equal.
    for (int i = 0; i < size_; ++i)
        if (own[i] != other[i]) return own[i] < other[i] ? -1 : 1;
    return 0;
}

int TProp::SetValue(const void* source) {
    // An equal value is neither stored nor reported. OnChange fires after the write, so the
    // handler already reads the new value. GetPropValue relies on the result being 1 for a change
    // and 0 otherwise.
    if (CompareValue(source) == 0) return 0;
    WriteValue(source);
    if (OnChange) OnChange(*this);
    return 1;
}

void TProp::AssignFrom(const TProp& source) {
    // The name goes first so that an OnChange handler called from SetValue already sees it. Both
    // properties must store the same type, as nothing here compares their sizes.
    NameID = source.NameID;
    SetValue(source.Value());
}

namespace {

// The stored form of a property copied into a zeroed buffer of limit bytes;
// the size error of what (the operation's name) when it does not fit.
template <class T> T ReadPropBytes(const TProp& prop, const char* what, int limit) {
    if (prop.Size() > limit)
        throw Exception(std::string(prop.ClassType()->Name) + "." + what + ": Размер свойства > " +
                        std::to_string(limit));
    // Bytes that a short property leaves unfilled stay 0, so no sign is extended: on a
    // little-endian machine a one-byte 0xFF reads as 255, not -1.
    uint8_t buffer[8] = {};
    prop.ReadValue(buffer);
    T value{};
    std::memcpy(&value, buffer, sizeof(T));
    return value;
}

void CheckPropSize(const TProp& prop, int limit) {
    if (prop.Size() > limit)
        throw Exception(std::string(prop.ClassType()->Name) + ".SetOrdValue: Размер свойства > " +
                        std::to_string(limit));
}

} // namespace

int32_t TProp::GetOrdValue() const {
    return ReadPropBytes<int32_t>(*this, "GetOrdValue", 4);
}

void TProp::SetOrdValue(int32_t value) {
    // A property shorter than four bytes takes just the first bytes of the buffer. On a
    // little-endian machine 300 put into one byte becomes 44.
    CheckPropSize(*this, 4);
    uint8_t buffer[8] = {};
    std::memcpy(buffer, &value, sizeof(value));
    SetValue(buffer);
}

double TProp::GetFloatValue() const {
    return ReadPropBytes<double>(*this, "GetOrdValue", 8);
}

void TProp::SetFloatValue(double value) {
    CheckPropSize(*this, 8);
    SetValue(&value);
}

bool UpdateFromProp(const TProp& prop, void* dest) {
    // True means dest was changed; an equal value leaves it alone. dest must point to the type
    // prop stores.
    if (prop.CompareValue(dest) == 0) return false;
    prop.ReadValue(dest);
    return true;
}

std::unique_ptr<TProp> CreateProp(TPropClass propClass) {
    // A null Create, as in the class info of TProp itself, marks a class that cannot be
    // instantiated; it is refused here along with a null class.
    if (!propClass || !propClass->Create)
        throw EInternal("CreateProp", std::string("Нельзя создать свойство класса ") +
                        std::string(propClass ? propClass->Name : "nil"));
    return propClass->Create();
}

int TPropList::Add(std::unique_ptr<TProp> prop) {
    props_.push_back(std::move(prop));
    return GetCount() - 1;
}

int TPropList::IndexOf(const TProp* prop) const {
    for (int i = 0; i < GetCount(); ++i)
        if (props_[static_cast<size_t>(i)].get() == prop) return i;
    return -1;
}

bool TPropList::AllValuesEqual() const {
    for (int i = 1; i < GetCount(); ++i)
        if (props_[0]->CompareValue(props_[static_cast<size_t>(i)]->Value()) != 0) return false;
    return true;
}

TPropList& TMultiPropList::AddPropList(int nameID, TPropClass propClass, int count) {
    auto list = std::make_unique<TPropList>();
    for (int i = 0; i < count; ++i)
        list->Add(CreateProp(propClass));
    // Taken before the move: the list keeps its heap address, so ids_ can hold a plain pointer to
    // it while lists_ owns it.
    TPropList& added = *list;
    lists_.push_back(std::move(list));
    ids_.Add(nameID, &added);
    return added;
}

void TMultiPropList::Clear() {
    // The index goes first because it points to the lists that lists_ is about to destroy.
    ids_.Clear();
    lists_.clear();
}

TProp& TSubPropList::GetPropByName(int nameID) const {
    int index;
    if (!Find(nameID, index))
        throw Exception(Format("TSubPropList.GetPropByName: Не найдено имя свойства \"%d\"", {nameID}));
    return *GetObject(index);
}

// ---- Editors ------------------------------------------------------------------------

const TPropEditorClassInfo TPropEditor::ClassInfo{"TPropEditor", nullptr, &NewPropEditor<TPropEditor>};

void TPropEditor::GetSubPropInfos(TPropInfoList&) {}
void TPropEditor::GetSubProps(TProp&, TSubPropList&) {}
void TPropEditor::SetFromSubProps(TProp&, TSubPropList&) {}
void TPropEditor::Edit(TProp&) {}
TPropEditorAttributes TPropEditor::GetAttributes() {
    return 0;
}
void TPropEditor::GetValues(TStringList&) {}

void TPropEditor::GetValuesFor(TPropList&, TStringList& strings) {
    GetValues(strings);
}

std::string TPropEditor::GetText(TProp&) {
    return kEmptyPropText;
}

void TPropEditor::SetText(TProp&, std::string_view) {}

void TPropEditor::DrawValue(std::string_view text, TCanvas& canvas, uint32_t, const TRect& rect) {
    DrawValueText(text, canvas, rect, 0);
}

void DrawValueText(std::string_view text, TCanvas& canvas, const TRect& rect, int offset) {
    canvas.RequireTools();
    // The empty text with ETO_OPAQUE only fills the rectangle with the background colour. With
    // Left 10 and offset 20 the fill begins at 10 and the text at 30.
    ExtTextOut(canvas.Handle(), rect.Left, rect.Top, ETO_OPAQUE, &rect, "");
    TRect textRect{rect.Left + offset, rect.Top, rect.Right, rect.Bottom};
    DrawText(canvas.Handle(), text, &textRect, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

std::unique_ptr<TPropEditor> CreatePropEditor(TPropEditorClass editorClass) {
    if (!editorClass || !editorClass->Create)
        throw EInternal("CreatePropEditor", std::string("Нельзя создать редактор класса ") +
                        std::string(editorClass ? editorClass->Name : "nil"));
    return editorClass->Create();
}

const TPropEditorClassInfo TEnumOrdPropEditor::ClassInfo{"TEnumOrdPropEditor", &TPropEditor::ClassInfo,
                                                         &NewPropEditor<TEnumOrdPropEditor>};

void TEnumOrdPropEditor::AfterConstruction() {
    // A call from the base constructor would reach the empty GetEnumValues of this class, so the
    // values are gathered after construction. Options gets its default first, since GetEnumValues
    // receives it by reference and may change it.
    Options = eoIgnoreCase;
    Values.clear();
    GetEnumValues(Options, [this](std::string_view name, int32_t value) {
        Values.push_back({std::string(name), value});
    });
}

void TEnumOrdPropEditor::GetEnumValues(uint8_t&, const TAddEnumValue&) {}

void TEnumOrdPropEditor::GetValues(TStringList& strings) {
    for (const TEnumValue& value : Values)
        strings.Add(value.Name);
}

std::string TEnumOrdPropEditor::GetText(TProp& prop) {
    const int32_t ordinal = prop.GetOrdValue();
    for (const TEnumValue& value : Values)
        if (value.Value == ordinal) return value.Name;
    return LangString(vnEmpty);
}

void TEnumOrdPropEditor::SetText(TProp& prop, std::string_view text) {
    // ValueByName throws on an unknown name before SetOrdValue runs, so prop then keeps its old
    // value.
    prop.SetOrdValue(ValueByName(text));
}

int32_t TEnumOrdPropEditor::ValueByName(std::string_view text) const {
    const bool ignoreCase = (Options & eoIgnoreCase) != 0;
    for (const TEnumValue& value : Values)
        if (ignoreCase ? AnsiSameText(value.Name, text) : value.Name == text) return value.Value;
    throw Exception("Неверное значение: \"" + std::string(text) + "\"");
}

// ---- Designed objects ----------------------------------------------------------------

void* TDesignedObject::FindPropField(int) {
    return nullptr;
}

void TDesignedObject::GetPropInfos(TPropInfoList&) {}

bool TDesignedObject::GetPropValue(int nameID, TProp& prop) {
    const void* field = FindPropField(nameID);
    // False means either no such field or a value equal to what prop already holds, so it does not
    // prove that the property is missing.
    return field && prop.SetValue(field) != 0;
}

bool TDesignedObject::SetPropValue(int nameID, TProp& prop) {
    void* field = FindPropField(nameID);
    return field && UpdateFromProp(prop, field);
}

// ---- Registry and merging ----------------------------------------------------------

void RegisterPropEditor(TPropClass propClass, TPropEditorClass editorClass) {
    PropEditorRegistry().push_back({propClass, editorClass});
}

TPropEditorClass FindPropEditorClass(TPropClass propClass) {
    TPropEditorClass found = nullptr;
    int best = -1;
    for (const TRegPropEditor& reg : PropEditorRegistry()) {
        const int distance = propClass ? propClass->AncestorDistance(reg.PropClass) : -1;
        // The nearest registered ancestor wins: of distances 2 and 1 the second is taken. On a tie
        // the strict comparison keeps the earlier registration. A negative distance is no match,
        // so a null class finds nothing.
        if (distance >= 0 && (best < 0 || distance < best)) {
            best = distance;
            found = reg.EditorClass;
        }
    }
    return found;
}

void CollectCommonPropInfos(const TDesignedObjectList& selection, TPropInfoList& infos) {
    infos.Clear();
    if (selection.empty()) return;
    selection.front()->GetPropInfos(infos);
    TPropInfoList other;
    for (size_t k = 1; k < selection.size(); ++k) {
        selection[k]->GetPropInfos(other);
        for (int i = 0; i < infos.GetCount();) {
            int index;
            // A property stays only if the other object offers the same name with the same class.
            // i moves on only when nothing is deleted: with A, B, C against A, C, B goes at index
            // 1 and C, now at 1, is tested next.
            if (other.Find(infos.GetName(i), index) && other.GetObject(index) == infos.GetObject(i))
                ++i;
            else
                infos.Delete(i);
        }
        other.Clear();
    }
}

void BuildSelectionPropLists(const TDesignedObjectList& selection, const TPropInfoList& infos,
                             TMultiPropList& lists) {
    lists.Clear();
    const int count = static_cast<int>(selection.size());
    for (int i = 0; i < infos.GetCount(); ++i)
        lists.AddPropList(infos.GetName(i), infos.GetObject(i), count);
    // The name is taken from lists and not from infos, so the two need not share an order.
    // Property k of each list belongs to selection[k].
    for (int i = 0; i < lists.GetCount(); ++i) {
        TPropList& list = lists.GetPropList(i);
        for (int k = 0; k < count; ++k)
            selection[static_cast<size_t>(k)]->GetPropValue(lists.GetName(i), list.GetProp(k));
    }
}

void InitObjPropsUnit() {
    // Both tables must exist before a name is resolved or an editor registered. A second call
    // would replace them with empty ones, leaving IDs already handed out without their strings.
    gLangStrings = std::make_unique<TLangStrings>();
    gPropEditors = std::make_unique<std::vector<TRegPropEditor>>();
}

void DoneObjPropsUnit() {
    gPropEditors.reset();
    gLangStrings.reset();
}

} // namespace korvo
