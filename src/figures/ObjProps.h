// The model side of the property inspector: the program-wide table of
// language strings (every property name and named value gets an integer id),
// TProp (one typed value of one property of one object, with a change event),
// the lists of properties of a selection, the editors that turn a property
// into text, value lists, dialogs and sub-properties, the registry that picks
// an editor for a property class, and the merging of the properties of a
// multiple selection.
//
// Property and editor classes are described by class-info objects (name,
// parent, factory), so that the registry can measure ancestor distances and
// the inspector can make instances from a class alone.
//
// A kind keeps its value in storage of its own type; Value() points at it and
// every value pointer handed to SetValue, WriteValue or CompareValue points at
// a value of that type. Size is the byte size of the stored form (0 for kinds
// whose value is an object); ordinal and float access copy that many bytes.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Lists.h"
#include "platform/Variant.h"
#include "platform/gdi/Canvas.h"

class QWidget;

namespace korvo {

class TNameSpace;

// ---- Class references --------------------------------------------------------------

// A class reference: the class name, its parent (nil for the root) and the
// virtual constructor.
template <class Base> struct TClassInfo {
    std::string_view Name;
    const TClassInfo* Parent;
    std::unique_ptr<Base> (*Create)();

    // 0 for this class, n when ancestor is the n-th ancestor, else -1.
    int AncestorDistance(const TClassInfo* ancestor) const {
        int distance = 0;
        for (const TClassInfo* c = this; c; c = c->Parent, ++distance)
            if (c == ancestor) return distance;
        return -1;
    }
    bool InheritsFrom(const TClassInfo* ancestor) const { return AncestorDistance(ancestor) >= 0; }
};

// ---- Language strings -----------------------------------------------------------

// Ids are handed out from 1 in the order of registration and never reused;
// the same text registered twice gets two ids.
class TLangStrings {
public:
    int Add(std::string_view text);
    // EStringListError for an id that was never handed out.
    std::string GetByID(int id) const;
    int NextID() const noexcept { return nextID_; }

    struct TNameInfo {
        int* IDVar;
        std::string_view Name;
    };
    // Each variable of the table receives the id of its text, in table order.
    void ResolveIDs(std::span<const TNameInfo> table);

private:
    std::vector<std::string> strings_; // index = id - 1
    int nextID_ = 1;
};
using TNameInfo = TLangStrings::TNameInfo;

// The program's table; EInternal before InitObjPropsUnit.
TLangStrings& LangStrings();
// The text of a language-string id.
std::string LangString(int id);

// ---- Name-id lists -----------------------------------------------------------------

// Two parallel lists: name ids and an object per entry, neither owned.
template <class T> class TNameIDs {
public:
    int Add(int nameID, T object) {
        names_.push_back(nameID);
        objects_.push_back(object);
        return GetCount() - 1;
    }
    int GetCount() const noexcept { return static_cast<int>(names_.size()); }
    int GetName(int index) const { return names_.at(static_cast<size_t>(index)); }
    T GetObject(int index) const { return objects_.at(static_cast<size_t>(index)); }
    void Clear() {
        names_.clear();
        objects_.clear();
    }
    void Delete(int index) {
        const ptrdiff_t at = CheckedIndex(index);
        names_.erase(names_.begin() + at);
        objects_.erase(objects_.begin() + at);
    }
    // True with the first index of nameID; else false with index = GetCount().
    bool Find(int nameID, int& index) const {
        for (index = 0; index < GetCount(); ++index)
            if (names_[static_cast<size_t>(index)] == nameID) return true;
        return false;
    }

private:
    ptrdiff_t CheckedIndex(int index) const {
        (void)names_.at(static_cast<size_t>(index));
        return index;
    }
    std::vector<int> names_;
    std::vector<T> objects_;
};

class TProp;
class TPropEditor;
using TPropClassInfo = TClassInfo<TProp>;
using TPropClass = const TPropClassInfo*;
using TPropEditorClassInfo = TClassInfo<TPropEditor>;
using TPropEditorClass = const TPropEditorClassInfo*;

// The properties an object or a compound value offers, in display order.
class TPropInfoList : public TNameIDs<TPropClass> {};

// Declares the class reference of a property or editor class.
#define KORVO_PROP_CLASS(Class, Base)                                                                        \
public:                                                                                                      \
    static const TClassInfo<Base> ClassInfo;                                                                 \
    const TClassInfo<Base>* ClassType() const override { return &ClassInfo; }

// ---- Properties ---------------------------------------------------------------------

class TProp {
public:
    virtual ~TProp() = default;
    TProp(const TProp&) = delete;
    TProp& operator=(const TProp&) = delete;

    static const TPropClassInfo ClassInfo;
    virtual TPropClass ClassType() const { return &ClassInfo; }

    int NameID = 0;
    // For the owner's use (the inspector keeps its row there).
    void* Data = nullptr;
    std::function<void(TProp& sender)> OnChange;

    int Size() const noexcept { return size_; }
    const void* Value() const noexcept { return value_; }

    // The size of the stored form in bytes.
    virtual int GetSize() const { return size_; }
    virtual void WriteValue(const void* source);
    virtual void ReadValue(void* dest) const;
    // 0 when equal; else -1 or 1 (the base: by the first differing byte, unsigned).
    virtual int CompareValue(const void* source) const;
    // The base: an empty variant, and writing is ignored.
    virtual Variant GetAsVariant() const { return {}; }
    virtual void SetAsVariant(const Variant&) {}

    // When the value differs: writes it, fires OnChange and answers 1; else 0.
    int SetValue(const void* source);
    // Takes source's name id, then its value (OnChange when it differs).
    void AssignFrom(const TProp& source);
    // Exception "<class>.GetOrdValue: Размер свойства > 4" above 4 bytes;
    // else the value in the low bytes of a zeroed integer.
    int32_t GetOrdValue() const;
    void SetOrdValue(int32_t value);
    // The same with 8 bytes and a double.
    double GetFloatValue() const;
    void SetFloatValue(double value);

protected:
    // storage: the kind's own value of size bytes (nil with size 0 for the base).
    TProp(int size, void* storage) : size_(size), value_(storage) {}
    TProp() = default;
    void* MutableValue() noexcept { return value_; }

private:
    int size_ = 0;
    void* value_ = nullptr;
};

// When prop differs from dest: dest gets prop's value and true; else false.
bool UpdateFromProp(const TProp& prop, void* dest);

// A new property of a class, through its virtual constructor.
std::unique_ptr<TProp> CreateProp(TPropClass propClass);

// One property per selected object, all of one class and name id. Owns them.
class TPropList {
public:
    int Add(std::unique_ptr<TProp> prop);
    int IndexOf(const TProp* prop) const;
    int GetCount() const noexcept { return static_cast<int>(props_.size()); }
    TProp& GetProp(int index) const { return *props_.at(static_cast<size_t>(index)); }
    void Clear() { props_.clear(); }
    // True for 0 or 1 properties; else whether every value equals the first.
    bool AllValuesEqual() const;

private:
    std::vector<std::unique_ptr<TProp>> props_;
};

// One property list per name id; owns the lists.
class TMultiPropList {
public:
    // A list of count new properties of propClass, registered under nameID.
    TPropList& AddPropList(int nameID, TPropClass propClass, int count);
    int GetCount() const noexcept { return ids_.GetCount(); }
    int GetName(int index) const { return ids_.GetName(index); }
    TPropList& GetPropList(int index) const { return *lists_.at(static_cast<size_t>(index)); }
    void Clear();

private:
    TNameIDs<TPropList*> ids_;
    std::vector<std::unique_ptr<TPropList>> lists_;
};

// The parts of one compound value by name id; does not own them.
class TSubPropList : public TNameIDs<TProp*> {
public:
    // Exception "TSubPropList.GetPropByName: Не найдено имя свойства "<id>"".
    TProp& GetPropByName(int nameID) const;
};

// ---- Editors ------------------------------------------------------------------------

constexpr uint8_t paValueList = 1, paDialog = 2, paReadOnlyText = 16, paOwnerDrawValues = 32;
using TPropEditorAttributes = uint8_t;

class TPropEditor {
public:
    virtual ~TPropEditor() = default;
    TPropEditor() = default;
    TPropEditor(const TPropEditor&) = delete;
    TPropEditor& operator=(const TPropEditor&) = delete;

    static const TPropEditorClassInfo ClassInfo;
    virtual TPropEditorClass ClassType() const { return &ClassInfo; }
    // Runs once right after construction (the virtual constructor's second half).
    virtual void AfterConstruction() {}

    // The control that shows the editor, and the name space of the designer.
    QWidget* Owner = nullptr;
    TNameSpace* NameSpace = nullptr;

    virtual void GetSubPropInfos(TPropInfoList& infos);
    virtual void GetSubProps(TProp& prop, TSubPropList& subProps);
    virtual void SetFromSubProps(TProp& prop, TSubPropList& subProps);
    virtual void Edit(TProp& prop);
    virtual TPropEditorAttributes GetAttributes();
    virtual void GetValues(TStringList& strings);
    virtual void GetValuesFor(TPropList& props, TStringList& strings);
    // The base: "(Пусто)".
    virtual std::string GetText(TProp& prop);
    // A text that does not parse raises and leaves the value.
    virtual void SetText(TProp& prop, std::string_view text);
    // The base: the rectangle in the background colour, the text on one line,
    // vertically centred at its left.
    virtual void DrawValue(std::string_view text, TCanvas& canvas, uint32_t state, const TRect& rect);
};

// A new editor of a class, through its virtual constructor.
std::unique_ptr<TPropEditor> CreatePropEditor(TPropEditorClass editorClass);
template <class T> std::unique_ptr<TPropEditor> NewPropEditor() {
    std::unique_ptr<TPropEditor> editor = std::make_unique<T>();
    editor->AfterConstruction();
    return editor;
}

// The rectangle filled with the background colour of the device context and
// text drawn on one line, vertically centred, offset pixels from the left.
void DrawValueText(std::string_view text, TCanvas& canvas, const TRect& rect, int offset);

constexpr uint8_t eoIgnoreCase = 2;

// Ordinal values with names: the names come from GetEnumValues.
class TEnumOrdPropEditor : public TPropEditor {
    KORVO_PROP_CLASS(TEnumOrdPropEditor, TPropEditor)
public:
    uint8_t Options = eoIgnoreCase;
    struct TEnumValue {
        std::string Name;
        int32_t Value;
    };
    // In the order GetEnumValues adds them.
    std::vector<TEnumValue> Values;

    void AfterConstruction() override;
    using TAddEnumValue = std::function<void(std::string_view name, int32_t value)>;
    virtual void GetEnumValues(uint8_t& options, const TAddEnumValue& add);

    TPropEditorAttributes GetAttributes() override { return paValueList; }
    void GetValues(TStringList& strings) override;
    // The name of the value; the "Пусто" text when none has it.
    std::string GetText(TProp& prop) override;
    void SetText(TProp& prop, std::string_view text) override;
    // Exception "Неверное значение: "<text>"" when no name matches.
    int32_t ValueByName(std::string_view text) const;
};

// ---- Designed objects ----------------------------------------------------------------

class TDesignedObject {
public:
    virtual ~TDesignedObject() = default;
    // The field that holds the value of a property, or nil.
    virtual void* FindPropField(int nameID);
    virtual void GetPropInfos(TPropInfoList& infos);
    // prop.SetValue(field); whether prop changed (false without a field).
    virtual bool GetPropValue(int nameID, TProp& prop);
    // The field takes prop's value; whether it changed (false without a field).
    virtual bool SetPropValue(int nameID, TProp& prop);
};

using TDesignedObjectList = std::vector<TDesignedObject*>;

// ---- Registry and merging ----------------------------------------------------------

struct TRegPropEditor {
    TPropClass PropClass;
    TPropEditorClass EditorClass;
};

void RegisterPropEditor(TPropClass propClass, TPropEditorClass editorClass);
// The editor of the nearest registered ancestor (or the class itself); on
// equal distances the earlier registration; nil when none.
TPropEditorClass FindPropEditorClass(TPropClass propClass);

// The properties every selected object offers (same id and class), in the
// first object's order.
void CollectCommonPropInfos(const TDesignedObjectList& selection, TPropInfoList& infos);
// One property list per info, filled from the objects in order.
void BuildSelectionPropLists(const TDesignedObjectList& selection, const TPropInfoList& infos,
                             TMultiPropList& lists);

// Start-up: makes the language-string table and the editor registry (empty).
void InitObjPropsUnit();
// Frees both.
void DoneObjPropsUnit();

// ---- Selection frames and grab handles ----------------------------------------------------

// Solid white pen of width 0 in XOR mode, clear brush.
void SetXorPen(TCanvas& canvas);
// The square of GetGrabHandleSize around point.
TRect GetGrabHandleRect(const TPoint& point);
// Kinds 0 .. 4 of the handle colours.
void SetGrabHandleColors(TCanvas& canvas, int kind);
void DrawGrabHandle(TCanvas& canvas, const TPoint& point, int kind);
// Whether point lies in the square of half-side half around handle (left
// and top edges inside); half -1 means half the handle size.
bool PointOnGrabHandle(const TPoint& handle, const TPoint& point, int half = -1);
// 0 left-bottom, 1 bottom middle, 2 right-bottom, 3 right middle, 4 right-top,
// 5 top middle, 6 left-top, 7 left middle (bottom and right being Bottom and Right).
TPoint GetRectGrabPoint(const TRect& rect, int index);
// The outline in the highlight colour, not filled, with handles 0 .. 7 of kind.
void DrawSelectionFrame(TCanvas& canvas, const TRect& rect, int kind);
// The outline with handles of kind 1 at the corners.
void DrawCornerHandlesFrame(TCanvas& canvas, const TRect& rect);

} // namespace korvo
