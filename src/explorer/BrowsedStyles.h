// The explorer's style item and page, and the painter items below a style.
//
// A painter has no storage, rights or lock of its own: its item asks the
// style item through one request callback (PainterRequest), which checks the
// style's rights, locks, saves and reorders the style's painter list. Every
// save of the style rebuilds the painter items (one item per position, its ID
// "<style id>[<position>]"), so an open painter page is re-bound by the
// browser to the new item in the same place.
//
// The style page edits the name, the flag word (rewritten whole on save) and
// the shape-creation options; switching its tabs never marks it modified.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "explorer/BrowsedDbPages.h"
#include "explorer/BrowsedStoredObjects.h"
#include "model/Painters.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace korvo {

class TStyle;

// Operations a painter item asks of its style item.
constexpr int PainterBeginEdit = 0;
constexpr int PainterApplied = 1;
constexpr int PainterEndEdit = 2;
constexpr int PainterDelete = 3;
constexpr int PainterDestroying = 4;
constexpr int PainterMayView = 5;
constexpr int PainterMoveUp = 6;
constexpr int PainterMoveDown = 7;

inline constexpr const char* StyleNoChangeRightText = "У Вас нет прав на изменение стиля";
inline constexpr const char* StyleLastPainterText = "Стиль должен содержать хотя бы один метод отображения";
inline constexpr const char* StyleUnknownPainterText =
    "TBrowsedStyle.CreateBrowsedPainter failed: Unknown painter type";

// The ID of the painter item at position of the style styleID.
std::string PainterItemID(const std::string& styleID, int position);

// One painter of a style. Its Stored is the style (copy and paste find the
// painter through GetPainterIndex).
class TBrowsedPainter : public TBrowsedStoredObject {
public:
    using TRequestHandler = std::function<bool(TBrowsedPainter& item, int operation)>;
    using TPainterChangedHandler = std::function<void(TBrowsedPainter& item)>;

    TBrowsedPainter(TObjectBrowser* browser, TStoredObject* style, TPainter* painter);

    std::string ItemID;
    TPainter* Painter() const noexcept { return painter_.Get(); }
    // Fires OnPainterChanged when painter is set and differs.
    void SetPainter(TPainter* painter);
    void SetOnRequest(TRequestHandler handler) { onRequest_ = std::move(handler); }
    void SetOnPainterChanged(TPainterChangedHandler handler) { onPainterChanged_ = std::move(handler); }
    // The handler's answer; false without one.
    bool Request(int operation);

    // "[a-b] <comment>".
    std::string GetCaption() override;
    std::string GetID() override { return ItemID; }
    // The kind's page when the style may be viewed, else the no-rights page.
    const TBrowsedPropertiesClass* GetPropertiesClass() override;
    bool CanDelete() override { return true; }
    void Delete() override { Request(PainterDelete); }
    // Up, down, copy, paste, then the base entry.
    void FillContextMenu(TContextMenu& menu) override;
    TSysObjectKind GetClipboardKind() override { return TSysObjectKind::Painter; }
    int GetPainterIndex() override;
    // The style item rebuilds the painter items; nothing here.
    void ObjectChanged(TStoredObject*, int32_t) override {}
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override { return GetPageClass(); }
    virtual const TBrowsedPropertiesClass* GetPageClass() = 0;

protected:
    ~TBrowsedPainter() override;

private:
    ComPtr<TPainter> painter_;
    TRequestHandler onRequest_;
    TPainterChangedHandler onPainterChanged_;
};

class TBrowsedStdPainter final : public TBrowsedPainter {
public:
    using TBrowsedPainter::TBrowsedPainter;
    int GetImageIndex() override;
    const TBrowsedPropertiesClass* GetPageClass() override;
};

class TBrowsedTextPainter final : public TBrowsedPainter {
public:
    using TBrowsedPainter::TBrowsedPainter;
    int GetImageIndex() override;
    const TBrowsedPropertiesClass* GetPageClass() override;
};

class TBrowsedSymbolPainter final : public TBrowsedPainter {
public:
    using TBrowsedPainter::TBrowsedPainter;
    int GetImageIndex() override;
    const TBrowsedPropertiesClass* GetPageClass() override;
};

class TBrowsedStyle final : public TBrowsedStoredObject {
public:
    TBrowsedStyle(TObjectBrowser* browser, TStoredObject* style);

    TStyle& Style() const;
    const std::vector<ComPtr<TBrowsedPainter>>& PainterItems() const noexcept { return painterItems_; }

    int GetImageIndex() override;
    bool HasChildren() override;
    void GetChildren(TRefObjectList& list) override;
    // The three painter additions, a separator, the stored-object entries.
    void FillContextMenu(TContextMenu& menu) override;
    // Needs the delete right; the objects and shapes of the style go with it
    // after the user agreed.
    void Delete() override;
    // Code 3 also rebuilds the painter items.
    void ObjectChanged(TStoredObject* object, int32_t code) override;
    const TBrowsedPropertiesClass* GetStoredPropertiesClass() override;

    // The item of painter's kind; its request handler is this style item.
    ComPtr<TBrowsedPainter> CreatePainterItem(TPainter* painter, int position);
    bool PainterRequest(TBrowsedPainter& item, int operation);
    // One item per painter position, replacing the old items in place.
    void RebuildPainterItems();

protected:
    ~TBrowsedStyle() override;

private:
    void CheckChangeRight();
    void MovePainter(TBrowsedPainter& item, int step);

    std::vector<ComPtr<TBrowsedPainter>> painterItems_;
};

// The base of the painter pages: edits go to the painter; the style item
// gives rights and the lock at the first edit, saves the style at apply and
// unlocks it afterwards. Each kind's page makes its frame (InitFrame) in its
// own constructor.
class TBrowsedPainterProperties : public TPropertiesFrame {
public:
    ~TBrowsedPainterProperties() override;

    bool Editing() const noexcept { return editing_; }
    TPainter* Painter() const noexcept { return painter_.Get(); }
    TBrowsedDbFrame* DbFrame() const noexcept { return frame_; }
    TBrowsedPainter* GetItem() const;
    void SetPainter(TPainter* painter);

    void Attach() override;
    void Detach() override;
    bool Apply() override;
    void Cancel() override;
    // The first edit: rights and the style's lock; a refusal reloads and raises.
    void BeginEdit();
    // BeginEdit for a control's change event: a refusal goes to the exception handler.
    void ControlChanged() noexcept;

protected:
    TBrowsedPainterProperties();
    QWidget* CreateFrame() override;
    void DoModified() override;
    // The header's caption (nil: the item's caption) and note.
    virtual const char* Title() const { return nullptr; }
    virtual const char* Note() const { return "Здесь Вы можете изменить параметры метода отображения"; }
    // Adds the kind's controls.
    virtual void Build(TBrowsedDbFrame&) {}
    virtual bool SaveToObject() { return true; }
    virtual void LoadFromObject() {}

private:
    bool Request(int operation);
    void LoadUpdating();

    TBrowsedDbFrame* frame_ = nullptr;
    ComPtr<TPainter> painter_;
    bool editing_ = false;
};

// The style's frame: the buttons adding painters and the tabs "Стиль" (the
// name, the menu flags and the drawing order) and "Правила" (the rules of
// creating shapes); the page makes the controls and watches them.
class TBrowsedStyleFrame final : public TBrowsedDbFrame {
public:
    explicit TBrowsedStyleFrame(QWidget* parent = nullptr)
        : TBrowsedDbFrame("Здесь Вы можете изменить параметры стиля", parent) {}

    QPushButton* NewStdPainterButton = nullptr;
    QPushButton* NewTextPainterButton = nullptr;
    QPushButton* NewSymbolPainterButton = nullptr;
    QTabWidget* Pages = nullptr;
    // Tab "Стиль".
    QLineEdit* StyleName = nullptr;
    QCheckBox* DefineGeometry = nullptr;
    QCheckBox* CreateObject = nullptr;
    QCheckBox* AddShape = nullptr;
    QCheckBox* ChangeStyle = nullptr;
    QButtonGroup* PaintOrder = nullptr;
    // Tab "Правила".
    QRadioButton* LineTo = nullptr;
    QRadioButton* ArcTo = nullptr;
    QCheckBox* Ortho = nullptr;
    QRadioButton* CloseByLine = nullptr;
    QRadioButton* CloseByArc = nullptr;
    QRadioButton* Unclosed = nullptr;
    QCheckBox* OrthoClosing = nullptr;
    QCheckBox* MaxCheck = nullptr;
    QLineEdit* Max = nullptr;
    QSpinBox* MaxUpDown = nullptr;
    QCheckBox* MinCheck = nullptr;
    QLineEdit* Min = nullptr;
    QSpinBox* MinUpDown = nullptr;

    // The checked item of PaintOrder (0..3).
    int PaintOrderIndex() const;
    void SetPaintOrderIndex(int index);
};

class TBrowsedStyleProperties final : public TBrowsedDbProperties {
public:
    TBrowsedStyleProperties() { InitFrame(); }
    TBrowsedStyleFrame& Frame() const { return static_cast<TBrowsedStyleFrame&>(*DbFrame()); }

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры стиля"; }
    TBrowsedDbFrame* NewFrame() override { return new TBrowsedStyleFrame; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    QWidget* BuildStyleTab();
    QWidget* BuildRulesTab();
};

} // namespace korvo
