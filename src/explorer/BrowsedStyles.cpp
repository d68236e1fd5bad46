// The explorer's style item and page and the painter items (see the header).
#include "explorer/BrowsedStyles.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <charconv>
#include <limits>

#include "baseui/Application.h"
#include "baseui/MenuUtils.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/BrowsedStdPainters.h"
#include "explorer/BrowsedSymbolPainters.h"
#include "explorer/BrowsedTextPainters.h"
#include "explorer/DbBrowsers.h"
#include "geometry/GeometTexts.h"
#include "model/GisAccessProviders.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

bool StyleItemHasRights(TStoredObject& style, uint32_t mask) {
    return style.GetAccessControl().HasRights(mask);
}

// The text as a count of points within 0..65535; fallback otherwise.
uint16_t StylePointLimitOf(const QString& text, uint16_t fallback) {
    // Surrounding blanks are dropped first, because std::from_chars accepts neither leading blanks
    // nor a plus sign.
    const std::string digits = text.trimmed().toStdString();
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check rejects text that merely starts with a number, so "12a" gives the fallback. A
    // number too large for an int is reported through error and ends here too.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return fallback;
    // 65535 is still accepted; 65536 and -1 give the fallback instead of wrapping in the cast
    // below.
    if (value < 0 || value > std::numeric_limits<uint16_t>::max()) return fallback;
    return static_cast<uint16_t>(value);
}

// The check box, edit and up-down of one point limit: ticked when the value
// is not the no-limit value; the edit shows values above it.
void LoadStylePointLimit(QCheckBox& check, QLineEdit& edit, QSpinBox& upDown, uint16_t value, uint16_t noLimit) {
    // A value below noLimit also ticks the box but leaves the edit empty: 0 with a noLimit of 1
    // does so, and saving it unchanged then stores the fallback 1.
    check.setChecked(value != noLimit);
    if (value > noLimit) {
        // The up-down goes first so that the edit has the last word. A value of 40000 is clamped
        // to 32000 by the spin box's range, while the edit, which saving reads, still shows 40000.
        upDown.setValue(value);
        edit.setText(QString::number(value));
    } else {
        upDown.setValue(noLimit);
        edit.clear();
    }
    edit.setEnabled(check.isChecked());
    upDown.setEnabled(check.isChecked());
}

} // namespace

// Style ID "S" and position 0 give "S[0]". MovePainter builds the same string to find an item
// again after a rebuild, so both uses must keep one format.
std::string PainterItemID(const std::string& styleID, int position) {
    return styleID + "[" + std::to_string(position) + "]";
}

// ---- TBrowsedPainter

TBrowsedPainter::TBrowsedPainter(TObjectBrowser* browser, TStoredObject* style, TPainter* painter)
    : TBrowsedStoredObject(browser, style) {
    SetPainter(painter);
}

TBrowsedPainter::~TBrowsedPainter() {
    // The item is already being destroyed, so a handler must not keep a pointer to it. An item
    // whose style item has cleared the handler gets false here and goes on.
    Request(PainterDestroying);
    onPainterChanged_ = nullptr;
    SetPainter(nullptr);
}

void TBrowsedPainter::SetPainter(TPainter* painter) {
    if (painter == painter_.Get()) return;
    // The item holds its own reference, so the painter outlives its removal from the style's list
    // for as long as the item shows it.
    painter_ = ComPtr<TPainter>(painter);
    // Setting null is silent: a bound page is not told that its painter went away. The call from
    // the constructor is silent too, as no handler can be set yet.
    if (painter_ && onPainterChanged_) onPainterChanged_(*this);
}

bool TBrowsedPainter::Request(int operation) {
    if (!onRequest_) return false;
    // A copy: the request may rebuild the items and so free this one.
    const TRequestHandler handler = onRequest_;
    // No member may be touched after this call, since this item may no longer exist when the
    // handler returns.
    return handler(*this, operation);
}

std::string TBrowsedPainter::GetCaption() {
    if (!painter_) return {};
    return Geomet::ScaleRangeToStr(painter_->VisibleMin(), painter_->VisibleMax()) + " " + painter_->Comment();
}

const TBrowsedPropertiesClass* TBrowsedPainter::GetPropertiesClass() {
    // The right is asked anew at every call. An item detached from its style item has no handler,
    // so Request gives false and the no-rights page is chosen.
    if (Request(PainterMayView)) return GetPageClass();
    return PropertiesClassOf<TBrowsedNoRightsProperties>();
}

void TBrowsedPainter::FillContextMenu(TContextMenu& menu) {
    menu.AddItem("&Поднять", QKeySequence(Qt::CTRL | Qt::Key_Up), [this](int32_t) { Request(PainterMoveUp); });
    menu.AddItem("&Опустить", QKeySequence(Qt::CTRL | Qt::Key_Down),
                 [this](int32_t) { Request(PainterMoveDown); });
    menu.AddSeparator();
    menu.AddItem("Копировать", QKeySequence(Qt::CTRL | Qt::Key_C), [this](int32_t) { CopyToClipboard(*this, false); });
    menu.AddItem("Вставить", QKeySequence(Qt::CTRL | Qt::Key_V), [this](int32_t) { PasteFromClipboard(*this); });
    menu.AddSeparator();
    // This names TBrowsedObject and so bypasses TBrowsedStoredObject's version: the stored object
    // of this item is the style, not the painter.
    TBrowsedObject::FillContextMenu(menu);
}

// The index is looked up by pointer at each call, whereas ItemID keeps the position given at
// creation. The result is -1 without a painter or when the stored object is not a style.
int TBrowsedPainter::GetPainterIndex() {
    auto* const style = dynamic_cast<TStyle*>(Stored());
    return style && painter_ ? style->Painters().IndexOf(painter_.Get()) : -1;
}

int TBrowsedStdPainter::GetImageIndex() {
    return ExplorerIconStdPainter;
}
int TBrowsedTextPainter::GetImageIndex() {
    return ExplorerIconTextPainter;
}
int TBrowsedSymbolPainter::GetImageIndex() {
    return ExplorerIconSymbolPainter;
}
const TBrowsedPropertiesClass* TBrowsedStdPainter::GetPageClass() {
    return PropertiesClassOf<TBrowsedStdPainterProperties>();
}
const TBrowsedPropertiesClass* TBrowsedTextPainter::GetPageClass() {
    return PropertiesClassOf<TBrowsedTextPainterProperties>();
}
const TBrowsedPropertiesClass* TBrowsedSymbolPainter::GetPageClass() {
    return PropertiesClassOf<TBrowsedSymbolPainterProperties>();
}

// ---- TBrowsedStyle

TBrowsedStyle::TBrowsedStyle(TObjectBrowser* browser, TStoredObject* style) : TBrowsedStoredObject(browser, style) {}

TBrowsedStyle::~TBrowsedStyle() {
    // The browser or a page may still hold some of these items. Their handlers capture this style
    // item as a raw pointer, so they must be cleared before it is gone.
    for (const ComPtr<TBrowsedPainter>& item : painterItems_) item->SetOnRequest(nullptr);
    painterItems_.clear();
}

TStyle& TBrowsedStyle::Style() const {
    // The cast is unchecked: the item must be created for a TStyle and must still have its stored
    // object.
    return static_cast<TStyle&>(*Stored());
}

int TBrowsedStyle::GetImageIndex() {
    return ExplorerIconStyle;
}

bool TBrowsedStyle::HasChildren() {
    // The style's list is asked, not painterItems_, which stays empty until GetChildren or a
    // rebuild fills it.
    return Style().Painters().Count() > 0;
}

void TBrowsedStyle::GetChildren(TRefObjectList& list) {
    // Items from an earlier call may live on in other hands; without a handler their requests just
    // return false and cannot reach the style through a replaced item.
    for (const ComPtr<TBrowsedPainter>& item : painterItems_) item->SetOnRequest(nullptr);
    painterItems_.clear();
    const TPainterList& painters = Style().Painters();
    for (int i = 0; i < painters.Count(); ++i) {
        const ComPtr<TBrowsedPainter> item = CreatePainterItem(painters.GetPainter(i), i);
        painterItems_.push_back(item);
        list.Add(item.Get());
    }
}

void TBrowsedStyle::FillContextMenu(TContextMenu& menu) {
    using TCommand = void (TGisDbBrowser::*)();
    // The array is static because the menu runs the lambda after this function has returned, and
    // the lambda uses it without capturing it.
    static const TCommand commands[] = {&TGisDbBrowser::NewStdPainter, &TGisDbBrowser::NewTextPainter,
                                        &TGisDbBrowser::NewSymbolPainter};
    const auto run = [this](int32_t tag) {
        auto* const browser = dynamic_cast<TGisDbBrowser*>(Browser());
        // Tags start at 1 and the array at 0: tag 2 runs commands[1], NewTextPainter. In a browser
        // of another type the command does nothing.
        if (browser && tag >= 1 && tag <= 3) (browser->*commands[tag - 1])();
    };
    menu.AddItem("Добавить &стандартный метод", {}, run, 0, 0, 1);
    menu.AddItem("Добавить &текстовый метод", {}, run, 0, 0, 2);
    menu.AddItem("Добавить с&имвольный метод", {}, run, 0, 0, 3);
    menu.AddSeparator();
    TBrowsedStoredObject::FillContextMenu(menu);
}

void TBrowsedStyle::Delete() {
    // Deleting the style may make the browser drop this item, and the item may hold the last
    // reference to the style, so both are kept until the function ends.
    const ComPtr<TBrowsedObject> self(this);
    const ComPtr<TStoredObject> keep(Stored());
    // The right is checked before anything is touched, so a refusal leaves the style and its
    // objects as they were.
    if (!StyleItemHasRights(*keep, StoredObjectDeleteRight)) throw Exception(StoredObjectNoDeleteRightText);
    DeleteStyleWithObjects(static_cast<TStyle&>(*keep));
}

void TBrowsedStyle::ObjectChanged(TStoredObject* object, int32_t code) {
    // The base handler may lead to this item's release, yet painterItems_ is still needed for the
    // rebuild below.
    const ComPtr<TBrowsedObject> keep(this);
    TBrowsedStoredObject::ObjectChanged(object, code);
    if (code == socSaved) RebuildPainterItems();
}

const TBrowsedPropertiesClass* TBrowsedStyle::GetStoredPropertiesClass() {
    return PropertiesClassOf<TBrowsedStyleProperties>();
}

// The painter's dynamic type picks the item class, so a new kind of painter needs a branch here;
// until then it raises, and a style containing one cannot list its children.
ComPtr<TBrowsedPainter> TBrowsedStyle::CreatePainterItem(TPainter* painter, int position) {
    ComPtr<TBrowsedPainter> item;
    if (dynamic_cast<TStdPainter*>(painter)) {
        item = ComPtr<TBrowsedPainter>(new TBrowsedStdPainter(Browser(), Stored(), painter));
    } else if (dynamic_cast<TTextPainter*>(painter)) {
        item = ComPtr<TBrowsedPainter>(new TBrowsedTextPainter(Browser(), Stored(), painter));
    } else if (dynamic_cast<TSymbolPainter*>(painter)) {
        item = ComPtr<TBrowsedPainter>(new TBrowsedSymbolPainter(Browser(), Stored(), painter));
    } else {
        throw Exception(StyleUnknownPainterText);
    }
    // The handler captures this without a reference. Whoever drops an item from painterItems_ must
    // therefore clear its handler, as the destructor, GetChildren and RebuildPainterItems do.
    item->SetOnRequest([this](TBrowsedPainter& requester, int operation) { return PainterRequest(requester, operation); });
    // The ID is fixed from here on, which is why a reordered list needs new items and not just new
    // positions.
    item->ItemID = PainterItemID(Stored()->ID(), position);
    return item;
}

// A refusal is raised, not returned, so the callers below stop before they lock or change the
// style.
void TBrowsedStyle::CheckChangeRight() {
    if (!StyleItemHasRights(*Stored(), StoredObjectChangeRight)) throw Exception(StyleNoChangeRightText);
}

// Refusals of rights come as exceptions; the one case whose result can be false is PainterMayView.
// Saving replaces the items, so item must not be used after a Save in any case here.
bool TBrowsedStyle::PainterRequest(TBrowsedPainter& item, int operation) {
    const ComPtr<TStoredObject> style(Stored());
    switch (operation) {
    case PainterBeginEdit:
        CheckChangeRight();
        // Locks are not counted here. The painter page pairs this with PainterEndEdit through its
        // editing_ flag, which lets one lock and one unlock through per edit.
        style->Lock();
        return true;
    case PainterApplied:
        style->Save();
        return true;
    case PainterEndEdit:
        style->Unlock();
        return true;
    case PainterDelete: {
        CheckChangeRight();
        TPainterList& painters = Style().Painters();
        // With two painters the first deletion passes and leaves one; the next is refused here,
        // before the list is changed.
        if (painters.Count() == 1) throw Exception(StyleLastPainterText);
        // Extract hands over the list's reference, which is released below; the item still holds
        // its own, so the painter survives until the item goes.
        TObject* removed = painters.Extract(item.Painter());
        // The painter is no longer in the list, so there is nothing to release and no reason to
        // save.
        if (!removed) return true;
        ReleaseRef(removed);
        style->Save();
        return true;
    }
    case PainterDestroying:
        return true;
    case PainterMayView:
        return StyleItemHasRights(*style, StoredObjectViewRight);
    case PainterMoveUp:
    case PainterMoveDown:
        CheckChangeRight();
        MovePainter(item, operation == PainterMoveUp ? -1 : 1);
        return true;
    default:
        return true;
    }
}

void TBrowsedStyle::MovePainter(TBrowsedPainter& item, int step) {
    // The save below rebuilds the items and drops this one from painterItems_, while the caller
    // may hold nothing but a reference to it.
    const ComPtr<TBrowsedPainter> keepItem(&item);
    TPainterList& painters = Style().Painters();
    const int from = painters.IndexOf(item.Painter());
    const int to = from + step;
    const std::string styleID = Stored()->ID();
    // The test of from matters on its own: a painter not found gives -1, and a step of 1 would
    // make to a valid 0. At the ends, such as from 2 of 3 painters moving down, to is 3 and
    // nothing moves.
    if (from >= 0 && to >= 0 && to < painters.Count()) {
        // Extracted, the painter keeps the list's reference until it is back.
        TObject* moved = painters.Extract(item.Painter());
        // The target index is right in both directions after the extraction. In A, B, C moving A
        // down leaves B, C and inserts at 1, giving B, A, C; moving C up inserts at 1 as well,
        // giving A, C, B.
        painters.Insert(to, moved);
        ReleaseRef(moved);
        Stored()->Save();
    }
    // The selection goes by ID because the save has replaced the item objects; the moved painter
    // is now shown by the new item at position to.
    if (Browser()) Browser()->SelectObject(PainterItemID(styleID, to));
}

// The first loop replaces or adds, the second trims. Going from three painters to two replaces
// items 0 and 1 and removes item 2; going from two to three replaces both and adds one child.
// Items are replaced even where the painter is the same.
void TBrowsedStyle::RebuildPainterItems() {
    const TPainterList& painters = Style().Painters();
    TObjectBrowser* const browser = Browser();
    for (int i = 0; i < painters.Count(); ++i) {
        const ComPtr<TBrowsedPainter> item = CreatePainterItem(painters.GetPainter(i), i);
        if (i < static_cast<int>(painterItems_.size())) {
            // This reference keeps the old item alive after its slot is overwritten, until the
            // browser has let go of it and its handler is cleared.
            const ComPtr<TBrowsedPainter> old = painterItems_[i];
            painterItems_[i] = item;
            // A page bound to the old item is re-bound first: it may still
            // end its edit (unlock) through the old item.
            if (browser) browser->ReplaceObject(old.Get(), item.Get());
            // Clearing comes last: done before ReplaceObject, a page's PainterEndEdit would find
            // no handler and the style would stay locked.
            old->SetOnRequest(nullptr);
        } else {
            painterItems_.push_back(item);
            if (browser) browser->AddObject(item.Get(), this, BROWSE_ADD_CHILD);
        }
    }
    while (static_cast<int>(painterItems_.size()) > painters.Count()) {
        const ComPtr<TBrowsedPainter> old = painterItems_.back();
        painterItems_.pop_back();
        // Removed first, so that a page editing it still unlocks the style.
        RemoveFromBrowser(old.Get());
        old->SetOnRequest(nullptr);
    }
}

// ---- TBrowsedPainterProperties

TBrowsedPainterProperties::TBrowsedPainterProperties() = default;

TBrowsedPainterProperties::~TBrowsedPainterProperties() = default;

// Runs through InitFrame, called in the constructor of the kind's page. From this base's
// constructor the virtual Note and Build would not reach the kind's versions.
QWidget* TBrowsedPainterProperties::CreateFrame() {
    frame_ = new TBrowsedDbFrame(Note());
    // The frame is the context object of both connections, so they end with it. The buttons can be
    // clicked with nothing bound, hence the test of Browsed.
    QObject::connect(frame_->ApplyChangesButton, &QPushButton::clicked, frame_, [this] {
        if (Browsed()) GetBrowser().ApplyProperties();
    });
    QObject::connect(frame_->RevertChangesButton, &QPushButton::clicked, frame_, [this] {
        if (Browsed()) GetBrowser().CancelProperties();
    });
    Build(*frame_);
    return frame_;
}

void TBrowsedPainterProperties::DoModified() {
    frame_->ApplyChangesButton->setVisible(Modified());
    frame_->RevertChangesButton->setVisible(Modified());
}

TBrowsedPainter* TBrowsedPainterProperties::GetItem() const {
    return dynamic_cast<TBrowsedPainter*>(Browsed());
}

// The request goes through the item bound at this moment, so an edit must be ended before the page
// lets go of its item. Without an item the answer is false.
bool TBrowsedPainterProperties::Request(int operation) {
    TBrowsedPainter* const item = GetItem();
    return item && item->Request(operation);
}

void TBrowsedPainterProperties::LoadUpdating() {
    // Filling the controls fires their change signals; while updating, BeginEdit ignores them, so
    // loading neither locks the style nor marks the page modified.
    BeginUpdate();
    try {
        if (frame_ && Title()) frame_->Caption->setText(QString::fromUtf8(Title()));
        else if (frame_ && GetItem()) frame_->Caption->setText(QString::fromStdString(GetItem()->GetCaption()));
        LoadFromObject();
    } catch (...) {
        // Without this a failed load would leave the page updating, and BeginEdit would ignore all
        // later edits.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TBrowsedPainterProperties::SetPainter(TPainter* painter) {
    if (painter == painter_.Get()) return;
    painter_ = ComPtr<TPainter>(painter);
    // A new painter ends a running edit and loads its values. Null skips this, so the controls
    // keep their last contents while the page is unbound.
    if (painter_) Cancel();
}

void TBrowsedPainterProperties::Attach() {
    TBrowsedPainter* const item = GetItem();
    if (!item) return;
    item->SetOnPainterChanged([this](TBrowsedPainter& changed) { SetPainter(changed.Painter()); });
    SetPainter(item->Painter());
    // SetPainter does nothing when the painter is the same as before, so the controls are loaded
    // here in any case.
    LoadUpdating();
}

// Runs while the item is still bound, since the unlock has to go through it. The change handler is
// removed first because it captures this page.
void TBrowsedPainterProperties::Detach() {
    if (TBrowsedPainter* const item = GetItem()) item->SetOnPainterChanged(nullptr);
    if (editing_) {
        // The flag is cleared before the request, so that a nested call cannot unlock the style a
        // second time.
        editing_ = false;
        Request(PainterEndEdit);
    }
    SetPainter(nullptr);
}

void TBrowsedPainterProperties::BeginEdit() {
    // After the first change further ones return here, which keeps it to one lock per edit.
    if (editing_ || IsUpdating()) return;
    editing_ = true;
    try {
        Request(PainterBeginEdit);
        SetModified(true);
    } catch (...) {
        // The lock was refused, so the flag must be cleared before Cancel; otherwise Cancel would
        // unlock a style this page had not locked. Cancel then puts the painter's values back into
        // the controls.
        editing_ = false;
        Cancel();
        throw;
    }
}

// Called from Qt signal handlers, through which an exception must not pass.
void TBrowsedPainterProperties::ControlChanged() noexcept {
    RunHandlingErrors([this] { BeginEdit(); });
}

bool TBrowsedPainterProperties::Apply() {
    if (!painter_) return true;
    // The result is kept in a local, because the request below may bind the page to another item
    // and reload it.
    const bool result = SaveToObject();
    // Saving the style rebuilds the items and re-binds this page.
    Request(PainterApplied);
    // Re-binding during the save has normally ended the edit through Detach, and the flag is then
    // already false. If no re-binding took place, the unlock happens here. An exception from the
    // save leaves before this point.
    if (editing_) {
        editing_ = false;
        Request(PainterEndEdit);
    }
    SetModified(false);
    return result;
}

void TBrowsedPainterProperties::Cancel() {
    if (editing_) {
        editing_ = false;
        Request(PainterEndEdit);
    }
    // Reloading comes before the modified mark is cleared, so the buttons disappear once the
    // controls show the painter's values again.
    LoadUpdating();
    SetModified(false);
}

// ---- TBrowsedStyleProperties

void TBrowsedStyleProperties::Build(TBrowsedDbFrame& frame) {
    TBrowsedStyleFrame& f = Frame();
    f.NewStdPainterButton = frame.AddActionButton("Добавить стандартное оформление", "NewStdPainterAction");
    f.NewTextPainterButton = frame.AddActionButton("Добавить текстовое оформление", "NewTextPainterAction");
    f.NewSymbolPainterButton = frame.AddActionButton("Добавить символьное оформление", "NewSymbolPainterAction");
    f.NewStdPainterButton->setObjectName("NewStdPainterButton");
    f.NewTextPainterButton->setObjectName("NewTextPainterButton");
    f.NewSymbolPainterButton->setObjectName("NewSymbolPainterButton");
    f.Pages = new QTabWidget(&frame);
    f.Pages->setObjectName("Pages");
    f.Pages->addTab(BuildStyleTab(), "Стиль");
    f.Pages->addTab(BuildRulesTab(), "Правила");
    // A tab switch changes no value, so it never starts an edit.
    auto* const layout = static_cast<QVBoxLayout*>(frame.layout());
    // Inserting at count - 1 puts the tabs before the layout's last item: with three items they go
    // to index 2 and that item stays at the bottom. The frame's layout must be a QVBoxLayout.
    layout->insertWidget(layout->count() - 1, f.Pages);
}

QWidget* TBrowsedStyleProperties::BuildStyleTab() {
    TBrowsedStyleFrame& f = Frame();
    auto* const tab = new QWidget;
    auto* const layout = new QVBoxLayout(tab);
    auto* const nameRow = new QFormLayout;
    f.StyleName = new QLineEdit(tab);
    f.StyleName->setMaxLength(64);
    nameRow->addRow("&Название стиля:", f.StyleName);
    layout->addLayout(nameRow);
    const auto check = [this, tab, layout](const char* caption) {
        auto* const box = new QCheckBox(QString::fromUtf8(caption), tab);
        // The clicked signal comes from the user and not from setChecked, so loading the flags
        // does not report a change.
        QObject::connect(box, &QCheckBox::clicked, box, [this] { ControlChanged(); });
        layout->addWidget(box);
        return box;
    };
    f.DefineGeometry = check("&Определяет геометрию объекта");
    f.CreateObject = check("Не включать в меню &создания объекта");
    f.AddShape = check("Не включать в меню &пририсовки формы");
    f.ChangeStyle = check("Не включать в меню &замены стиля");
    auto* const group = new QGroupBox(" Последовательность &рисования: ", tab);
    auto* const groupLayout = new QVBoxLayout(group);
    f.PaintOrder = new QButtonGroup(group);
    // The ids 0 to 3 follow the order of the captions and are stored in the style's flags, so
    // reordering the captions would change the meaning of saved styles.
    int id = 0;
    for (const char* caption : {"Обы&чная", "После всех объектов с&лоя", "После всех объектов &карты",
                                "После всех о&бъектов"}) {
        auto* const button = new QRadioButton(QString::fromUtf8(caption), group);
        f.PaintOrder->addButton(button, id++);
        groupLayout->addWidget(button);
    }
    QObject::connect(f.PaintOrder, &QButtonGroup::idClicked, group, [this] { ControlChanged(); });
    layout->addWidget(group);
    // Unlike clicked, textChanged also fires for setText, so this one reaches ControlChanged while
    // the name is being loaded.
    QObject::connect(f.StyleName, &QLineEdit::textChanged, f.StyleName, [this] { ControlChanged(); });
    layout->addStretch(1);
    return tab;
}

QWidget* TBrowsedStyleProperties::BuildRulesTab() {
    TBrowsedStyleFrame& f = Frame();
    auto* const tab = new QWidget;
    auto* const layout = new QVBoxLayout(tab);
    const auto changed = [this] { ControlChanged(); };
    // Radio buttons exclude each other within one parent, so the start and closing choices need
    // separate group boxes. The connection stores its own copy of changed, so the reference
    // capture need not outlive this function.
    const auto radio = [&changed](QWidget* parent, QLayout* to, const char* caption) {
        auto* const button = new QRadioButton(QString::fromUtf8(caption), parent);
        QObject::connect(button, &QRadioButton::clicked, button, changed);
        to->addWidget(button);
        return button;
    };
    const auto check = [&changed](QWidget* parent, QLayout* to, const char* caption) {
        auto* const box = new QCheckBox(QString::fromUtf8(caption), parent);
        QObject::connect(box, &QCheckBox::clicked, box, changed);
        to->addWidget(box);
        return box;
    };
    auto* const start = new QGroupBox(tab);
    start->setObjectName("StartGroup");
    auto* const startLayout = new QVBoxLayout(start);
    f.LineTo = radio(start, startLayout, "Начинать новый контур с прямой линии");
    f.ArcTo = radio(start, startLayout, "Начинать новый контур с дуги");
    f.Ortho = check(start, startLayout, "Сохранять прямые углы при создании");
    f.LineTo->setChecked(true);
    layout->addWidget(start);

    auto* const closing = new QGroupBox(tab);
    closing->setObjectName("ClosingGroup");
    auto* const closingLayout = new QVBoxLayout(closing);
    f.CloseByLine = radio(closing, closingLayout, "Замыкать новый контур прямой линией");
    f.CloseByArc = radio(closing, closingLayout, "Замыкать новый контур дугой");
    f.Unclosed = radio(closing, closingLayout, "Не замыкать новый контур");
    f.OrthoClosing = check(closing, closingLayout, "Сохранять прямой угол при замыкании");
    f.Unclosed->setChecked(true);
    layout->addWidget(closing);

    auto* const limits = new QGroupBox(tab);
    limits->setObjectName("MinMaxGroup");
    auto* const grid = new QGridLayout(limits);
    // One limit: check box, edit and up-down; the check box enables the two
    // and puts its default into the edit.
    const auto limit = [this, limits, grid, &changed](int row, const char* caption, const char* checkedText,
                                                     const char* uncheckedText, int minimum, QCheckBox*& check,
                                                     QLineEdit*& edit, QSpinBox*& upDown) {
        check = new QCheckBox(QString::fromUtf8(caption), limits);
        edit = new QLineEdit(QString::fromUtf8(checkedText), limits);
        upDown = new QSpinBox(limits);
        // The minimum lies one above the no-limit value of the field: 1 for the maximum, whose
        // no-limit value is 0, and 2 for the minimum, whose value is 1.
        upDown->setRange(minimum, 32000);
        upDown->setMaximumWidth(24);
        grid->addWidget(check, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(upDown, row, 2);
        // The parameters are references to the frame's fields; the handlers below need plain
        // pointer copies that stay valid after this lambda returns.
        QCheckBox* const box = check;
        QLineEdit* const text = edit;
        QSpinBox* const spin = upDown;
        QObject::connect(box, &QCheckBox::clicked, box, [this, box, text, spin, checkedText, uncheckedText] {
            spin->setEnabled(box->isChecked());
            text->setEnabled(box->isChecked());
            // Ticking the maximum puts "1" into the edit and unticking empties it; for the minimum
            // the texts are "2" and "1". Saving ignores the text of an unticked limit.
            text->setText(QString::fromUtf8(box->isChecked() ? checkedText : uncheckedText));
            ControlChanged();
        });
        QObject::connect(spin, &QSpinBox::valueChanged, text, [this, text](int value) {
            // Loading sets the edit itself; passing the value on here would write the up-down's
            // clamped number into it.
            if (IsUpdating()) return;
            text->setText(QString::number(value));
        });
        QObject::connect(text, &QLineEdit::textChanged, text, changed);
    };
    limit(0, "Максимальное количество точек", "1", "", 1, f.MaxCheck, f.Max, f.MaxUpDown);
    limit(1, "Минимальное количество точек", "2", "1", 2, f.MinCheck, f.Min, f.MinUpDown);
    layout->addWidget(limits);
    layout->addStretch(1);
    return tab;
}

int TBrowsedStyleFrame::PaintOrderIndex() const {
    const int id = PaintOrder->checkedId();
    // QButtonGroup gives -1 when no button is checked, which counts as the first order.
    return id < 0 ? 0 : id;
}

void TBrowsedStyleFrame::SetPaintOrderIndex(int index) {
    // The clamp is needed because button() returns null for an id it does not have: -1 selects 0
    // and 7 selects 3.
    PaintOrder->button(index < 0 ? 0 : (index > 3 ? 3 : index))->setChecked(true);
}

void TBrowsedStyleProperties::LoadFromObject() {
    TBrowsedStyleFrame& f = Frame();
    const auto& style = static_cast<const TStyle&>(*Stored());
    const TShapeOptions& options = style.ShapeOptions;
    f.Caption->setText(QString::fromStdString(style.Name));
    f.StyleName->setText(QString::fromStdString(style.Name));
    f.Ortho->setChecked(options.CreationStartOrtho != 0);
    f.OrthoClosing->setChecked(options.CreationClosingOrtho != 0);
    // Radio buttons of a group uncheck each other only when one is checked.
    const auto setRadio = [](QRadioButton* button, bool value) {
        // Qt refuses to uncheck the checked button of an exclusive set. Lifting the rule for a
        // moment lets a value that matches no button, such as a CreationStart of 0, clear the
        // choice left by the style shown before.
        button->setAutoExclusive(false);
        button->setChecked(value);
        button->setAutoExclusive(true);
    };
    setRadio(f.Unclosed, options.CreationClosing == 0);
    setRadio(f.CloseByLine, options.CreationClosing == 1);
    setRadio(f.CloseByArc, options.CreationClosing == 2);
    setRadio(f.LineTo, options.CreationStart == 1);
    setRadio(f.ArcTo, options.CreationStart == 2);
    // The last argument is the value meaning no limit, 0 for the maximum and 1 for the minimum; it
    // must agree with the fallbacks in SaveToObject.
    LoadStylePointLimit(*f.MaxCheck, *f.Max, *f.MaxUpDown, options.MaxPoints, 0);
    LoadStylePointLimit(*f.MinCheck, *f.Min, *f.MinUpDown, options.MinPoints, 1);
    f.DefineGeometry->setChecked((style.Flags & zestDefineGeometry) != 0);
    f.CreateObject->setChecked((style.Flags & zestDisableObjectCreation) != 0);
    f.AddShape->setChecked((style.Flags & zestDisableContourCreation) != 0);
    f.ChangeStyle->setChecked((style.Flags & zestDisableStyleChanging) != 0);
    // The drawing order sits four bits up in the flag word: order 2 is saved as 2 << 4 = 32, and
    // shifting 32 back gives 2.
    f.SetPaintOrderIndex((style.Flags & zestPaintOrderMask) >> 4);
}

bool TBrowsedStyleProperties::SaveToObject() {
    TBrowsedStyleFrame& f = Frame();
    auto& style = static_cast<TStyle&>(*Stored());
    TShapeOptions options{0, 0, 0, 0, 0, 0};
    options.CreationStartOrtho = f.Ortho->isChecked() ? 1 : 0;
    options.CreationClosingOrtho = f.OrthoClosing->isChecked() ? 1 : 0;
    options.CreationStart = f.LineTo->isChecked() ? 1 : 2;
    // These codes mirror LoadFromObject: 1 for a line, 2 for an arc and 0 when neither is checked.
    options.CreationClosing = f.CloseByLine->isChecked() ? 1 : (f.CloseByArc->isChecked() ? 2 : 0);
    // Text that is no valid count falls back to no limit: "70000" or an empty edit stores 0 here,
    // and 1 for the minimum below.
    options.MaxPoints = f.MaxCheck->isChecked() ? StylePointLimitOf(f.Max->text(), 0) : 0;
    options.MinPoints = f.MinCheck->isChecked() ? StylePointLimitOf(f.Min->text(), 1) : 1;
    style.Name = f.StyleName->text().toStdString();
    // The word is built from the controls alone, so a bit without a control on this page is
    // cleared by saving. A new flag needs a control here or must be carried over from the old
    // value.
    style.Flags = (f.DefineGeometry->isChecked() ? zestDefineGeometry : 0) |
                  (f.CreateObject->isChecked() ? zestDisableObjectCreation : 0) |
                  (f.AddShape->isChecked() ? zestDisableContourCreation : 0) |
                  (f.ChangeStyle->isChecked() ? zestDisableStyleChanging : 0) | (f.PaintOrderIndex() << 4);
    style.ShapeOptions = options;
    return true;
}

} // namespace korvo
