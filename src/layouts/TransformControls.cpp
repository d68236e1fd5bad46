// The transformation step dialogs, list control and dialog (see the header).
#include "layouts/TransformControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/Prompter.h"
#include "platform/Clipboard.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "render/ClipboardUtils.h"

namespace korvo {

namespace {

// Lets the user build and edit an ordered list of transformation steps through small modal
// dialogs. Menu actions, buttons and a double click all go through RunCommand, which shows errors,
// to Execute, which opens an update bracket and changes the step data. The data reports its
// changes back, and the list widget is then rebuilt from it, so line i shows step i. The selection
// after a command is posted to the event loop and so comes after that rebuild. The Edit functions
// write to their arguments only when the dialog ends with OK.
constexpr const char* kTransformPasteError =
    "Ошибка вставки данных: буфер обмена не содержит данных в необходимом формате.";

// content above the row of okText and "Отмена".
void LayOutTransformDialog(TExForm& form, QLayout* content, const char* okText, QPushButton*& ok, QPushButton*& cancel) {
    // Sets ok and cancel, so a form can connect its buttons only after this call.
    auto* layout = new QVBoxLayout(&form);
    layout->addLayout(content);
    layout->addLayout(NewDialogButtons(&form, ok, &cancel, okText));
}

TFloatEdit* NewTransformStepEdit(QWidget* parent, const char* name) {
    auto* edit = new TFloatEdit(parent);
    edit->setObjectName(name);
    edit->SetPrecision(14);
    return edit;
}

bool EditXYStep(QWidget* owner, const char* caption, double& x, double& y) {
    TTransformXYForm form(caption, owner);
    // The dialog works on its own copies; x and y are written only after OK, when OkClick has
    // already checked both fields.
    form.XEdit->SetValue(x);
    form.YEdit->SetValue(y);
    if (form.ShowModal() != mrOk) return false;
    x = form.XEdit->Value();
    y = form.YEdit->Value();
    return true;
}

} // namespace

// ---- clipboard format

void InitTransformControlUnit() {
    // Called only to have the format registered; the id is asked for again where it is needed.
    TransformDataClipboardFormat();
}

uint32_t TransformDataClipboardFormat() {
    // Copying and pasting both get their id here, so they always use the same registered name.
    return RegisterClipboardFormat(kTransformDataClipboardFormatName);
}

// ---- step dialogs

TTransformXYForm::TTransformXYForm(const std::string& caption, QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromStdString(caption));
    XEdit = NewTransformStepEdit(this, "XEdit");
    YEdit = NewTransformStepEdit(this, "YEdit");
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("По Х:"), this), 0, 0);
    grid->addWidget(XEdit, 0, 1);
    grid->addWidget(new QLabel(QString::fromUtf8("По Y:"), this), 1, 0);
    grid->addWidget(YEdit, 1, 1);
    LayOutTransformDialog(*this, grid, "ОК", OkButton, CancelButton);
    // The button goes to OkClick rather than straight to mrOk, so that the entries are checked
    // while the dialog is still open.
    connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
    resize(260, sizeHint().height());
}

void TTransformXYForm::OkClick() {
    // A failed check skips SetModalResult: the message is shown and the dialog stays open for the
    // entry to be corrected.
    try {
        XEdit->CheckValue();
        YEdit->CheckValue();
        SetModalResult(mrOk);
    } catch (const Exception& error) {
        ShowFormError(error);
    }
}

TTransformRotationForm::TTransformRotationForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Поворот"));
    AngleEdit = new TAngleEdit(this);
    AngleEdit->setObjectName("AngleEdit");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8("Угол"), this));
    row->addWidget(AngleEdit, 1);
    LayOutTransformDialog(*this, row, "ОК", OkButton, CancelButton);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
    resize(320, sizeHint().height());
}

void TTransformRotationForm::OkClick() {
    try {
        // Called only for the error it raises on a bad entry; EditRotation reads the angle again
        // after the dialog has closed.
        AngleEdit->AsRadian();
        SetModalResult(mrOk);
    } catch (const Exception& error) {
        ShowFormError(error);
    }
}

// This function, EditScaling and EditShear share one signature, so that EditStep can choose among
// them by the type of the step.
bool EditTranslation(QWidget* owner, double& x, double& y) {
    return EditXYStep(owner, "Смещение", x, y);
}

bool EditScaling(QWidget* owner, double& x, double& y) {
    return EditXYStep(owner, "Увел./Сжатие", x, y);
}

bool EditShear(QWidget* owner, double& x, double& y) {
    return EditXYStep(owner, "Сдвиг", x, y);
}

// ---- TTransformControl

namespace {

// The commands' captions; the first nine have a button at the given top.
struct TTransformCommandInfo {
    // Not shown to the user: it forms the object names, such as "MenuEdit" and "ButtonEdit".
    const char* Name;
    const char* Caption;
    int ButtonTop; // 0: no button
    // Empty when the command has no shortcut.
    QKeySequence Key;
};
// Entry i describes TCommand(i), as the constructor casts the index to the command. The order here
// must therefore follow the enum, or a caption would run another command.
const std::array<TTransformCommandInfo, TTransformControl::kCommandCount>& TransformCommandInfos() {
    static const std::array<TTransformCommandInfo, TTransformControl::kCommandCount> infos{{
        {"Translation", "Смещение", 10, {}},
        {"Scaling", "Увел./Сжат.", 35, {}},
        {"Rotation", "Поворот", 60, {}},
        {"Shear", "Сдвиг", 85, {}},
        {"Edit", "Изменить", 120, QKeySequence(Qt::Key_Return)},
        {"Delete", "Удалить", 145, QKeySequence(Qt::Key_Delete)},
        {"Clear", "Очистить", 170, {}},
        {"MoveUp", "Поднять", 205, QKeySequence(Qt::CTRL | Qt::Key_Up)},
        {"MoveDown", "Опустить", 230, QKeySequence(Qt::CTRL | Qt::Key_Down)},
        {"Copy", "Копировать в буфер", 0, QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"Paste", "Вставить из буфера", 0, QKeySequence(Qt::CTRL | Qt::Key_P)},
    }};
    return infos;
}

// Execute calls this for the four add commands only, so the default branch stands for cmAddShear.
std::unique_ptr<TTransformItem> NewTransformStep(TTransformControl::TCommand command) {
    switch (command) {
    case TTransformControl::cmAddTranslation:
        return std::make_unique<TTransformTranslationItem>();
    case TTransformControl::cmAddScaling:
        return std::make_unique<TTransformScalingItem>();
    case TTransformControl::cmAddRotation:
        return std::make_unique<TTransformRotationItem>();
    default:
        return std::make_unique<TTransformShearItem>();
    }
}

// Lengths of the panel are given at 96 dpi and grow with the screen's.
int ScaledPanelLength(const QWidget& widget, int length) {
    // Integer arithmetic rounds down: at 144 dpi a length of 72 becomes 108 and 23 becomes 34. At
    // 96 dpi or less lengths stay as given.
    const int dpi = widget.logicalDpiX();
    return dpi > 96 ? length * dpi / 96 : length;
}

// Opens the update bracket of a control for one command.
class TTransformUpdateBracket {
public:
    // The closing call sits in the destructor, so it also runs when a command leaves by an
    // exception; otherwise the control would stay in its updating state.
    TTransformUpdateBracket(std::function<void()> begin, std::function<void()> end) : end_(std::move(end)) { begin(); }
    ~TTransformUpdateBracket() { end_(); }
    TTransformUpdateBracket(const TTransformUpdateBracket&) = delete;
    TTransformUpdateBracket& operator=(const TTransformUpdateBracket&) = delete;

private:
    std::function<void()> end_;
};

} // namespace

TTransformControl::TTransformControl(QWidget* parent) : QWidget(parent) {
    // From here on each change the data reports ends in DataChanged; no command refreshes the list
    // itself.
    data_.SetOnChange([this](TObject*) { DataChanged(); });
    List = new TXListView(this);
    List->setObjectName("List");
    List->AddColumn("Трансформация", 100);
    List->header()->setStretchLastSection(true);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    Panel = new QWidget(this);
    Panel->setObjectName("Panel");

    Menu = new QMenu(this);
    AddMenu = Menu->addMenu(QString::fromUtf8("Добавить"));
    QAction* addMenuAction = AddMenu->menuAction();
    addMenuAction->setShortcut(QKeySequence(Qt::Key_Insert));
    // The shortcut works only while the focus is in this control or a child of it, so the same
    // keys stay free elsewhere in the window.
    addMenuAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut answers only through a widget that holds its action, so the action is added to
    // the control as well as to the menu.
    QWidget::addAction(addMenuAction);
    connect(addMenuAction, &QAction::triggered, this, [this] {
        const QTreeWidgetItem* current = List->currentItem();
        // Without a current line the rectangle is empty and the menu opens at the top left corner
        // of the list.
        const QRect row = current ? List->visualItemRect(current) : QRect();
        AddMenu->popup(List->viewport()->mapToGlobal(row.bottomLeft()));
    });
    for (int i = 0; i < kCommandCount; ++i) {
        const TTransformCommandInfo& info = TransformCommandInfos()[size_t(i)];
        const auto command = TCommand(i);
        QMenu* owner = i <= cmAddShear ? AddMenu : Menu;
        if (i == cmEdit || i == cmMoveUp || i == cmCopy) Menu->addSeparator();
        QAction* action = owner->addAction(QString::fromUtf8(info.Caption));
        action->setObjectName(QString("Menu") + info.Name);
        if (!info.Key.isEmpty()) {
            // Qt tells the main Return key from the Enter key of the number pad, so the edit
            // command takes both.
            action->setShortcuts(i == cmEdit ? QList<QKeySequence>{info.Key, QKeySequence(Qt::Key_Enter)}
                                             : QList<QKeySequence>{info.Key});
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            QWidget::addAction(action);
        }
        // Menu and shortcut ask before deleting, while the button below leaves confirmDelete at
        // its declared default.
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command, true); });
        Actions[size_t(i)] = action;
        // Copy and paste end here: they have an action but no button.
        if (info.ButtonTop == 0) continue;
        QPushButton* button = NewNamedButton(Panel, (std::string("Button") + info.Name).c_str(), info.Caption);
        button->setGeometry(ScaledPanelLength(*this, 4), ScaledPanelLength(*this, info.ButtonTop), ScaledPanelLength(*this, 72), ScaledPanelLength(*this, 23));
        connect(button, &QPushButton::clicked, this, [this, command] { RunCommand(command); });
        Buttons[size_t(i)] = button;
    }
    connect(List, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Menu->popup(List->viewport()->mapToGlobal(at)); });
    connect(List, &QTreeWidget::itemDoubleClicked, this, [this] { RunCommand(cmEdit); });
    resize(300, 265);
}

TTransformControl::~TTransformControl() {
    // The members are destroyed after this body. Should the data report a change while it is torn
    // down, DataChanged must not rebuild the list from it.
    destroying_ = true;
}

void TTransformControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int panelWidth = ScaledPanelLength(*this, 80);
    // The panel keeps its width and the list takes the rest; in a control narrower than the panel
    // the list gets 0 instead of a negative width.
    List->setGeometry(0, 0, std::max(0, width() - panelWidth), height());
    Panel->setGeometry(width() - panelWidth, 0, panelWidth, height());
}

void TTransformControl::BeginUpdate() {
    // Brackets may nest: only the outermost tells the listener, stops painting and clears the
    // changed flag.
    if (updateCount_++ > 0) return;
    if (onChanging_) onChanging_(this);
    List->setUpdatesEnabled(false);
    data_.BeginUpdate();
    changed_ = false;
}

void TTransformControl::EndUpdate() {
    if (--updateCount_ > 0) return;
    // The data's bracket is closed before changed_ is tested, so a change reported on closing
    // still counts. The list is also rebuilt by then, before painting is turned on again.
    data_.EndUpdate();
    List->setUpdatesEnabled(true);
    if (changed_ && onChanged_) onChanged_(this);
}

void TTransformControl::DataChanged() {
    changed_ = true;
    if (!destroying_) Reload();
}

TTransformItem* TTransformControl::SelectedItem() const {
    // The index comes from the list but is used on the data, which holds only while the two are in
    // step, as Reload leaves them.
    const int index = SelectedIndex();
    return index < 0 ? nullptr : data_.GetItem(index);
}

int TTransformControl::SelectedIndex() const {
    const QTreeWidgetItem* selected = List->Selected();
    return selected ? List->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(selected)) : -1;
}

void TTransformControl::SelectIndex(int index) {
    QTreeWidgetItem* item = List->topLevelItem(index);
    // An index outside the list, -1 included, leaves the selection as it is.
    if (!item) return;
    List->clearSelection();
    List->SetItemFocused(item);
    item->setSelected(true);
    List->scrollToItem(item);
}

void TTransformControl::Reload() {
    // The selected step is taken from its line and not from the data, which has already changed
    // and may no longer have it. The pointer may thus be stale: it is only handed to IndexOf and
    // not dereferenced here.
    const TTransformItem* selected = nullptr;
    if (const int index = SelectedIndex(); index >= 0 && index < List->topLevelItemCount())
        selected = reinterpret_cast<const TTransformItem*>(
            List->topLevelItem(index)->data(0, Qt::UserRole).value<quintptr>());
    List->clear();
    for (int i = 0; i < data_.Count(); ++i) {
        const TTransformItem* step = data_.GetItem(i);
        QTreeWidgetItem* line = List->AddItem({step->GetCaption()});
        line->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(step)));
    }
    // Selecting by step rather than by index lets the selection follow a step that was moved.
    if (selected) SelectIndex(data_.IndexOf(selected));
}

void TTransformControl::PostSelect(const TTransformItem* item) {
    // Queued, so it runs once the present command has returned and its bracket is closed. With
    // this as the context, the call is dropped if the control is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, item] {
            // The step is looked up only now; if it has gone in the meantime, the selection is
            // cleared.
            const int index = item ? data_.IndexOf(item) : -1;
            if (index < 0) {
                List->clearSelection();
                List->setCurrentItem(nullptr);
            } else {
                SelectIndex(index);
                // Brings the keyboard back to the list after a button click or a dialog, so that
                // the shortcuts go on working.
                List->setFocus();
            }
        },
        Qt::QueuedConnection);
}

void TTransformControl::SetData(const TTransformData& source) {
    const TTransformUpdateBracket bracket([this] { BeginUpdate(); }, [this] { EndUpdate(); });
    data_.Assign(source);
}

void TTransformControl::GetData(TTransformData& target) const {
    target.Assign(data_);
}

void TTransformControl::RunCommand(TCommand command, bool confirmDelete) {
    // Asked before Execute, so answering no does not even call onChanging_. The second button is
    // the default, which keeps a quick Enter from deleting.
    if (command == cmDelete && confirmDelete && SelectedItem() &&
        ShowMessageBox("Удалить элемент?", "Предупреждение", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        return;
    try {
        // Execute closes its bracket while the error passes through, so the message is shown after
        // the list has resumed painting.
        Execute(command);
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

void TTransformControl::Execute(TCommand command) {
    // An outermost bracket calls onChanging_ for copying and for a cancelled edit too; onChanged_
    // follows only if the data reported a change.
    const TTransformUpdateBracket bracket([this] { BeginUpdate(); }, [this] { EndUpdate(); });
    switch (command) {
    case cmAddTranslation:
    case cmAddScaling:
    case cmAddRotation:
    case cmAddShear:
        AddStep(NewTransformStep(command));
        break;
    case cmEdit:
        if (TTransformItem* step = SelectedItem()) EditStep(*step);
        break;
    case cmDelete:
        DeleteSelected();
        break;
    case cmClear:
        data_.Clear();
        break;
    case cmMoveUp:
        MoveSelected(-1);
        break;
    case cmMoveDown:
        MoveSelected(+1);
        break;
    case cmCopy:
        CopyToClipboard();
        break;
    case cmPaste:
        PasteFromClipboard();
        break;
    case kCommandCount:
        break;
    }
}

void TTransformControl::AddStep(std::unique_ptr<TTransformItem> step) {
    // The step is edited before it joins the data, so a cancelled dialog leaves no trace.
    if (!EditStep(*step)) return;
    // The data gets a clone and the edited step ends with this call; the selection therefore needs
    // the pointer that Add returns.
    PostSelect(data_.Add(step->Clone()));
}

bool TTransformControl::EditStep(TTransformItem& step) {
    // Rotation has an angle in place of x and y, so it is handled before the cast to an XY step.
    if (auto* rotation = dynamic_cast<TTransformRotationItem*>(&step)) {
        double angle = rotation->Angle();
        if (!EditRotation(angle)) return false;
        rotation->SetAngle(angle);
        return true;
    }
    // A cast to a reference raises std::bad_cast for any other kind of step, which RunCommand then
    // shows.
    auto& xy = dynamic_cast<TTransformXYItem&>(step);
    const auto edit = dynamic_cast<TTransformTranslationItem*>(&step) ? EditTranslation
                      : dynamic_cast<TTransformScalingItem*>(&step)   ? EditScaling
                                                                      : EditShear;
    double x = xy.X(), y = xy.Y();
    if (!edit(window(), x, y)) return false;
    xy.SetX(x);
    xy.SetY(y);
    return true;
}

bool TTransformControl::EditRotation(double& angle) {
    TTransformRotationForm form(window());
    form.AngleEdit->SetAsRadian(angle);
    // The size must be final before the form is centred: with the centre at 500, 400 and a form of
    // 320 by 100, it goes to 340, 350.
    form.adjustSize();
    const QPoint centre = mapToGlobal(rect().center());
    form.move(centre.x() - form.width() / 2, centre.y() - form.height() / 2);
    if (form.ShowModal() != mrOk) return false;
    angle = form.AngleEdit->AsRadian();
    return true;
}

void TTransformControl::DeleteSelected() {
    const int index = SelectedIndex();
    if (index < 0) return;
    data_.Delete(index);
    // The next step has moved up into the freed index and gets selected; after the last one was
    // deleted, the new last is. Deleting index 2 of 3 leaves 2 steps and selects index 1.
    PostSelect(data_.Count() == 0 ? nullptr : data_.GetItem(std::min(index, data_.Count() - 1)));
}

void TTransformControl::MoveSelected(int by) {
    const int index = SelectedIndex();
    // The first step cannot go up nor the last one down; such a command does nothing.
    if (index < 0 || index + by < 0 || index + by >= data_.Count()) return;
    // The pointer is taken before the exchange, as the index will name the neighbour afterwards.
    TTransformItem* step = data_.GetItem(index);
    data_.Exchange(index, index + by);
    PostSelect(step);
}

void TTransformControl::CopyToClipboard() const {
    TMemoryStream stream;
    data_.SaveToStream(stream);
    TWinClipboard& clipboard = WinClipboard();
    // One opening spans both writes, so the steps and the text go to the clipboard together.
    const TClipboardOpening opening(clipboard);
    clipboard.PutStream(TransformDataClipboardFormat(), stream, true);
    Geomet::TAffineTransform transform;
    data_.ApplyTo(transform);
    // The text describes the single transform that all steps give together. A matrix that cannot
    // be decomposed gets no text, but the steps themselves are already on the clipboard.
    if (Geomet::TTransformParams parts; transform.Matrix.Decompose(parts)) clipboard.PutText(parts.ToStr(), false);
}

void TTransformControl::PasteFromClipboard() {
    const uint32_t format = TransformDataClipboardFormat();
    if (!WinClipboard().HasFormat(format)) throw Exception(kTransformPasteError);
    TMemoryStream stream;
    WinClipboard().GetStream(format, stream);
    // Loaded into a separate object first, so a stream that fails to load leaves the present steps
    // untouched. Pasted steps replace the present ones instead of being added to them.
    TTransformData pasted;
    pasted.LoadFromStream(stream);
    data_.Assign(pasted);
}

// ---- TTransformForm

TTransformForm::TTransformForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Параметры трансформации"));
    TransformControl = new TTransformControl(this);
    TransformControl->setObjectName("TransformControl");
    auto* content = new QVBoxLayout;
    content->addWidget(TransformControl);
    LayOutTransformDialog(*this, content, "Ok", OkButton, CancelButton);
    // Nothing is checked here, as each step was already checked in its own dialog.
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    resize(420, 330);
}

bool EditTransformParams(QWidget* owner, const std::string& caption, TTransformData& data) {
    TTransformForm form(owner);
    form.setWindowTitle(QString::fromStdString(caption));
    // The control edits its own copy, so cancelling needs no undo: data is written only after OK.
    form.TransformControl->SetData(data);
    if (form.ShowModal() != mrOk) return false;
    form.TransformControl->GetData(data);
    return true;
}

} // namespace korvo
