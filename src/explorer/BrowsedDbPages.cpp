// Properties pages of areas, vector maps, layers and raster maps (see the header).
#include "explorer/BrowsedDbPages.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "baseui/GraphicComponents.h"
#include "geometry/GeometTexts.h"
#include "geometry/Transformer.h"
#include "layouts/TransformControls.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// The map-image change kinds published after a page's apply.
constexpr int32_t kDbPageMapImageMap = 0;
// PublishDbPageChange passes the kind along with an object's ID, so it has to match the class of
// that object: a TLayer goes out with this one, both sorts of map with the one above.
constexpr int32_t kDbPageMapImageLayer = 1;

// An object that has no database client publishes nothing. The message carries the kind, the
// object's ID and a value-initialized rectangle, so it names the changed object but no particular
// region.
void PublishDbPageChange(TStoredObject& object, int32_t kind) {
    if (TDbClient* const client = object.GetDbClient())
        client->PublishMapImageChange(kind, object.ID(), Geomet::TDRect{});
}

// The text comes back exactly as typed. The numeric helpers below trim it themselves before
// parsing.
std::string DbPageText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// Setting a different text emits textChanged just as typing does, so filling a page also reaches
// the handlers that Watch connects.
void SetDbPageText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

// A number in the edit, else EProperties with message naming the edit.
double DbPageNumber(QLineEdit* edit, const std::string& message) {
    double value = 0;
    // The value is filled in while the arguments are evaluated, and CheckPropertyInput raises on a
    // false result, so the return below is reached only with a parsed number. Parsing is the
    // invariant kind, to match the FloatToStrInvariant texts written on load; " 12.5 " gives 12.5.
    TBrowsedProperties::CheckPropertyInput(TryStrToFloatInvariant(Trim(DbPageText(edit)), value), edit, message);
    return value;
}

// The transformation parameters in their text form.
std::string DbPageTransformText(const TTransformData& data) {
    // Two parameter sets can be compared through this text. The raster page does so to find out
    // whether the edited copy differs from the map's own data.
    TMemoryStream stream;
    data.SaveToStream(stream);
    return std::string(stream.View());
}

// The sub-tablet count of an edit: an integer from 1 to 10000.
int32_t DbPageDivision(QLineEdit* edit, const char* what) {
    int32_t value = 0;
    // The range is tested only after a successful parse. "1" and "10000" pass, while "0", "10001",
    // "2.5" and an empty edit are refused with the same message, which shows the limits.
    const bool ok = TryStrToInt(Trim(DbPageText(edit)), value) && value >= 1 && value <= 10000;
    TBrowsedProperties::CheckPropertyInput(ok, edit, Format("%s должно быть в пределах %d...%d.", {what, 1, 10000}));
    return value;
}

// A tablet size: a number above zero.
double DbPageTabletSize(QLineEdit* edit, const char* what) {
    double value = 0;
    // Zero is refused as well as negative numbers, so "0" fails and "0.5" passes. Text that is no
    // number gets the same message as one out of range.
    const bool ok = TryStrToFloatInvariant(Trim(DbPageText(edit)), value) && value > 0;
    TBrowsedProperties::CheckPropertyInput(ok, edit, Format("%s должен быть больше нуля.", {what}));
    return value;
}

// The flag is only ever raised here, never lowered, so one variable can collect the result of a
// whole run of calls. The field and the value must have the same type, because T is deduced from
// both. Doubles are compared exactly: a number that comes back from its text form even slightly
// different counts as a change.
template <class T> void DbPageStore(T& field, T value, bool& changed) {
    if (field != value) changed = true;
    field = value;
}

} // namespace

double ExplorerTextToFloat(const std::string& text) {
    return UserTextToFloat(text);
}

double ExplorerDenominatorToScale(const std::string& text) {
    const double n = ExplorerTextToFloat(text);
    // The test for zero keeps the division from giving infinity, and makes "0" the text of a zero
    // scale in both directions. For instance "1000" becomes 0.001 and "0" stays 0.
    return n == 0 ? 0.0 : 1.0 / n;
}

std::string ExplorerScaleToDenominator(double scale) {
    return Geomet::ScaleToStr(scale);
}

// ---- TBrowsedDbFrame

TBrowsedDbFrame::TBrowsedDbFrame(const char* note, QWidget* parent) : QFrame(parent) {
    auto* const layout = new QVBoxLayout(this);
    auto* const panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* const panelLayout = new QHBoxLayout(panel);
    auto* const texts = new QVBoxLayout;
    Caption = new QLabel(panel);
    QFont bold = Caption->font();
    bold.setBold(true);
    Caption->setFont(bold);
    texts->addWidget(Caption);
    texts->addWidget(new QLabel(QString::fromUtf8(note), panel));
    panelLayout->addLayout(texts, 1);
    ApplyChangesButton = new QPushButton("Применить", panel);
    RevertChangesButton = new QPushButton("Сбросить", panel);
    ApplyChangesButton->setObjectName("ApplyChangesButton");
    RevertChangesButton->setObjectName("RevertChangesButton");
    // Both buttons start hidden because a new page holds no changes; DoModified shows and hides
    // them from then on.
    ApplyChangesButton->setVisible(false);
    RevertChangesButton->setVisible(false);
    panelLayout->addWidget(ApplyChangesButton);
    panelLayout->addWidget(RevertChangesButton);
    // The order of these three items is relied on by the Add methods: the caption panel is item 0,
    // the form is item 1 and the stretch is last. AddEdit reaches the form by its index, and the
    // other two insert just before the stretch. Anything put in front of the form here would break
    // the casts in AddEdit and in the raster frame.
    layout->addWidget(panel);
    layout->addLayout(new QFormLayout);
    layout->addStretch(1);
}

QLineEdit* TBrowsedDbFrame::AddEdit(const char* label, int maxLength) {
    auto* const edit = new QLineEdit(this);
    // A maxLength of 0 leaves the limit that QLineEdit has by default.
    if (maxLength > 0) edit->setMaxLength(maxLength);
    // Item 1 of the outer layout is the form made by the constructor; the cast is unchecked and
    // depends on that position.
    auto* const form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    form->addRow(QString::fromUtf8(label), edit);
    return edit;
}

QPushButton* TBrowsedDbFrame::AddActionButton(const char* caption, const char* actionName) {
    auto* const button = new QPushButton(QString::fromUtf8(caption), this);
    const QString name = QString::fromUtf8(actionName);
    // The action is looked up at each click and not when the button is made, since the frame is
    // built without a parent and is not yet inside the explorer window. The window must hold an
    // object named "Actions" with a QAction of the given name below it. If either is absent, or
    // the action is disabled, the click does nothing.
    connect(button, &QPushButton::clicked, this, [this, name] {
        QObject* const actions = window()->findChild<QObject*>("Actions");
        QAction* const action = actions ? actions->findChild<QAction*>(name) : nullptr;
        if (action && action->isEnabled()) action->trigger();
    });
    // The last item is the stretch, so inserting at count - 1 keeps it at the bottom and stacks
    // the buttons in the order of the calls. With three items the first button goes to index 2 and
    // the stretch moves to 3.
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, button, 0, Qt::AlignLeft);
    return button;
}

void TBrowsedDbFrame::AddWidget(QWidget* widget, int stretch) {
    // Goes before the closing stretch, as the buttons do. A stretch factor above zero lets the
    // widget share the spare height with it.
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, widget, stretch);
}

// ---- TBrowsedDbProperties

QWidget* TBrowsedDbProperties::CreateFrame() {
    // frame_ has to be set before Build runs, because Edit, DbFrame and the pages' Frame methods
    // all go through it. NewFrame and Build are virtual, so this must run when the concrete page
    // class is already under construction: from a base constructor the calls would not reach the
    // overrides.
    frame_ = NewFrame();
    // The frame is the context object of both connections, so they end when it is destroyed. A
    // click while the page has no browsed item is ignored.
    QObject::connect(frame_->ApplyChangesButton, &QPushButton::clicked, frame_, [this] {
        if (Browsed()) GetBrowser().ApplyProperties();
    });
    QObject::connect(frame_->RevertChangesButton, &QPushButton::clicked, frame_, [this] {
        if (Browsed()) GetBrowser().CancelProperties();
    });
    Build(*frame_);
    return frame_;
}

void TBrowsedDbProperties::DoModified() {
    // Modified() is the single source for both buttons, so apply and revert are offered together
    // or not at all.
    frame_->ApplyChangesButton->setVisible(Modified());
    frame_->RevertChangesButton->setVisible(Modified());
}

QLineEdit* TBrowsedDbProperties::Edit(const char* label, int maxLength) {
    // For pages whose edits are made during Build. Frames that create their edits in their own
    // constructor pass them to Watch instead.
    return Watch(frame_->AddEdit(label, maxLength));
}

QLineEdit* TBrowsedDbProperties::Watch(QLineEdit* edit) {
    // textChanged fires for setText as well as for typing, so loading a page calls ControlChanged
    // too. It is the page's update lock that tells a load from a user's change.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { ControlChanged(); });
    return edit;
}

// ---- The area's page

TBrowsedAreaFrame::TBrowsedAreaFrame(QWidget* parent)
    : TBrowsedDbFrame("Здесь Вы можете изменить параметры территории", parent) {
    // These edits are made with the frame's own AddEdit, which connects nothing, because the frame
    // does not know its page. TBrowsedAreaProperties::Build connects them afterwards.
    AreaName = AddEdit("Название территории:", 128);
    BoundsX1 = AddEdit("X1:");
    BoundsY1 = AddEdit("Y1:");
    BoundsX2 = AddEdit("X2:");
    BoundsY2 = AddEdit("Y2:");
    // The second argument is the object name of an action in the explorer window. A name that
    // matches none leaves a button that does nothing.
    NewVectMapButton = AddActionButton("Создать векторную карту", "NewVectorMapAction");
    NewRasterMapButton = AddActionButton("Создать растровую карту", "NewRasterMapAction");
    NewProjectButton = AddActionButton("Создать проект", "NewProjectAction");
}

void TBrowsedAreaProperties::Build(TBrowsedDbFrame&) {
    const TBrowsedAreaFrame& frame = Frame();
    // The edits already exist here, since NewFrame ran before Build. An edit left out of this list
    // would not start an edit of the page when changed.
    for (QLineEdit* edit : {frame.AreaName, frame.BoundsX1, frame.BoundsY1, frame.BoundsX2, frame.BoundsY2})
        Watch(edit);
}

void TBrowsedAreaProperties::LoadFromObject() {
    // The cast is unchecked, so this page may only be given a stored object that is a TArea.
    const auto& area = static_cast<TArea&>(*Stored());
    const TBrowsedAreaFrame& frame = Frame();
    frame.Caption->setText(QString::fromStdString(area.Name));
    SetDbPageText(frame.AreaName, area.Name);
    SetDbPageText(frame.BoundsX1, FloatToStrInvariant(area.Bounds.X1));
    SetDbPageText(frame.BoundsY1, FloatToStrInvariant(area.Bounds.Y1));
    SetDbPageText(frame.BoundsX2, FloatToStrInvariant(area.Bounds.X2));
    SetDbPageText(frame.BoundsY2, FloatToStrInvariant(area.Bounds.Y2));
}

bool TBrowsedAreaProperties::SaveToObject() {
    const TBrowsedAreaFrame& frame = Frame();
    // Trimmed before the test, so a name made only of blanks is refused like an empty one, and the
    // stored name has no blanks around it.
    const std::string name = Trim(DbPageText(frame.AreaName));
    CheckPropertyInput(!name.empty(), frame.AreaName, "Не задано имя территории");
    constexpr const char* badBound = "Некорректное значение границы";
    // A braced list is evaluated from left to right, so with several bad bounds the error names
    // the first in the order X1, Y1, X2, Y2.
    const Geomet::TDRect bounds{DbPageNumber(frame.BoundsX1, badBound), DbPageNumber(frame.BoundsY1, badBound),
                                DbPageNumber(frame.BoundsX2, badBound), DbPageNumber(frame.BoundsY2, badBound)};
    // The comparison is strict, so an area without width is refused: X1 = 10 with X2 = 10 fails.
    // The error points at the X2 edit, and likewise at Y2 below.
    CheckPropertyInput(bounds.X2 > bounds.X1, frame.BoundsX2,
                       "Ошибка границ территории: значение X2 должно быть больше X1");
    CheckPropertyInput(bounds.Y2 > bounds.Y1, frame.BoundsY2,
                       "Ошибка границ территории: значение Y2 должно быть больше Y1");
    // The area is written only after every check has passed, so a refused value leaves both its
    // name and its bounds as they were.
    auto& area = static_cast<TArea&>(*Stored());
    area.Name = name;
    area.Bounds = bounds;
    return true;
}

// ---- TBrowsedScaleRangeProperties

void TBrowsedScaleRangeProperties::BuildRange(TBrowsedDbFrame&, const char* nameLabel, int maxLength) {
    // Edit both creates and watches the control, so the two pages sharing this need no further
    // wiring. The scale edits hold denominators, as their labels "1:" suggest, and are converted
    // on load and save.
    NameEdit = Edit(nameLabel, maxLength);
    VisibleMin = Edit("от 1:");
    VisibleMax = Edit("до 1:");
}

void TBrowsedVectMapProperties::Build(TBrowsedDbFrame& frame) {
    BuildRange(frame, "&Название карты:", 64);
    frame.AddActionButton("Добавить слой", "NewLayerAction");
}

void TBrowsedLayerProperties::Build(TBrowsedDbFrame& frame) {
    BuildRange(frame, "&Название слоя:", 128);
    frame.AddActionButton("Добавить стиль", "NewStyleAction");
    frame.AddActionButton("Добавить таблицу", "NewTableAction");
}

void TBrowsedScaleRangeProperties::LoadFromObject() {
    std::string name;
    double low = 0, high = 0;
    // One page class serves two kinds of object. A layer is recognised by the dynamic cast;
    // whatever is not a layer is taken to be a TMap without a check.
    if (auto* const layer = dynamic_cast<TLayer*>(Stored())) {
        name = layer->Name;
        low = layer->VisibleMin;
        high = layer->VisibleMax;
    } else {
        const auto& map = static_cast<TMap&>(*Stored());
        name = map.Name;
        low = map.VisibleMin;
        high = map.VisibleMax;
    }
    DbFrame()->Caption->setText(QString::fromStdString(name));
    SetDbPageText(NameEdit, name);
    // Scales are stored as fractions but shown as denominators, so 0.002 appears as 500, and 0 as
    // 0.
    SetDbPageText(VisibleMin, ExplorerScaleToDenominator(low));
    SetDbPageText(VisibleMax, ExplorerScaleToDenominator(high));
}

bool TBrowsedScaleRangeProperties::SaveToObject() {
    const std::string name = DbPageText(NameEdit);
    if (auto* const layer = dynamic_cast<TLayer*>(Stored())) {
        layer->Name = name;
        // A layer is published once, after both limits are stored, and only if one of them
        // differs. A change of the name alone publishes nothing.
        bool changed = false;
        DbPageStore(layer->VisibleMin, ExplorerDenominatorToScale(DbPageText(VisibleMin)), changed);
        DbPageStore(layer->VisibleMax, ExplorerDenominatorToScale(DbPageText(VisibleMax)), changed);
        if (changed) PublishDbPageChange(*layer, kDbPageMapImageLayer);
        return true;
    }
    auto& map = static_cast<TMap&>(*Stored());
    map.Name = name;
    // Both texts are converted before the first notice goes out, so text that is no number raises
    // without anything having been published.
    const double low = ExplorerDenominatorToScale(DbPageText(VisibleMin));
    const double high = ExplorerDenominatorToScale(DbPageText(VisibleMax));
    // A map's change is published twice: once while the object still holds the old range and once
    // when it holds the new one. The flag is therefore worked out before the assignments, and both
    // notices depend on it.
    const bool changed = low != map.VisibleMin || high != map.VisibleMax;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    map.VisibleMin = low;
    map.VisibleMax = high;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    return true;
}

// ---- The raster map's page

TBrowsedRasterMapFrame::TBrowsedRasterMapFrame(QWidget* parent)
    : TBrowsedDbFrame("Здесь Вы можете изменить параметры растровой карты", parent),
      transform_(std::make_unique<TTransformData>()) {
    MapName = AddEdit("&Название карты:", 64);
    VisibleMin = AddEdit("от 1:");
    VisibleMax = AddEdit("до 1:");
    // The same form that AddEdit fills, so the palette, the orientation box and the button become
    // rows between the edits, in the order of these calls.
    auto* const form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    ColorPalette = new TColorPalette(this);
    form->addRow("Цвет монохромных растров:", ColorPalette);
    OriginalRasterSystem = new QComboBox(this);
    // The order matters: loading and saving treat index 0 as a false OriginalRasterSystem and any
    // other index as true.
    OriginalRasterSystem->addItems({"Классическая", "Геодезическая"});
    form->addRow("Ориентация растра:", OriginalRasterSystem);
    RastersTransform = new QPushButton("Трансформация ...", this);
    form->addRow(RastersTransform);
    SizeX = AddEdit("Размеры по X:");
    SizeY = AddEdit("Размеры по Y:");
    OffsetX = AddEdit("Смещение нулевого планшета по X:");
    OffsetY = AddEdit("Смещение нулевого планшета по Y:");
    DivX = AddEdit("Количество подпланшетов по X:");
    DivY = AddEdit("Количество подпланшетов по Y:");
    StartX = AddEdit("Начало нумерации по X:");
    StartY = AddEdit("Начало нумерации по Y:");
    StepX = AddEdit("Шаг нумерации по X:");
    StepY = AddEdit("Шаг нумерации по Y:");
}

// Defined here, where TTransformData is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TBrowsedRasterMapFrame::~TBrowsedRasterMapFrame() = default;

void TBrowsedRasterMapProperties::Build(TBrowsedDbFrame&) {
    TBrowsedRasterMapFrame& frame = Frame();
    for (QLineEdit* edit : {frame.MapName, frame.VisibleMin, frame.VisibleMax, frame.SizeX, frame.SizeY,
                            frame.OffsetX, frame.OffsetY, frame.DivX, frame.DivY, frame.StartX, frame.StartY,
                            frame.StepX, frame.StepY})
        Watch(edit);
    frame.ColorPalette->SetOnChanged([this](QObject*) {
        // ShowColor changes the selection during a load, and that must neither begin an edit nor
        // overwrite the colour just loaded.
        if (IsUpdating()) return;
        ControlChanged();
        TBrowsedRasterMapFrame& f = Frame();
        // The selection is read after ControlChanged, so if that call reloads the page it is the
        // reloaded selection that counts. With nothing selected Color keeps its value, so a colour
        // that the palette cannot show is not lost.
        if (!f.ColorPalette->NothingSelected()) f.Color = static_cast<int32_t>(f.ColorPalette->GetSelectedColor());
    });
    QObject::connect(frame.OriginalRasterSystem, &QComboBox::currentIndexChanged, frame.OriginalRasterSystem,
                     [this] { ControlChanged(); });
    QObject::connect(frame.RastersTransform, &QPushButton::clicked, frame.RastersTransform,
                     [this] { EditTransform(); });
}

void TBrowsedRasterMapProperties::ShowColor() {
    TBrowsedRasterMapFrame& frame = Frame();
    // frame.Color is the value that gets saved; the palette only displays it. The selection is
    // always derived from the number here, not the other way round.
    const int index = frame.ColorPalette->IndexOfColor(static_cast<TColor>(frame.Color));
    frame.ColorPalette->SetSelectedIndex(index);
}

void TBrowsedRasterMapProperties::EditTransform() {
    // The dialog works on the frame's copy, so the map keeps its parameters until SaveToObject
    // compares and assigns them. No watched control changes here, which is why the edit is begun
    // explicitly.
    if (!EditTransformParams(DbFrame(), "Параметры трансформации растровой карты", Frame().Transform())) return;
    BeginEdit();
}

void TBrowsedRasterMapProperties::LoadFromObject() {
    const auto& map = static_cast<TRasterMap&>(*Stored());
    TBrowsedRasterMapFrame& frame = Frame();
    frame.Caption->setText(QString::fromStdString(map.Name));
    SetDbPageText(frame.MapName, map.Name);
    SetDbPageText(frame.VisibleMin, ExplorerScaleToDenominator(map.VisibleMin));
    SetDbPageText(frame.VisibleMax, ExplorerScaleToDenominator(map.VisibleMax));
    SetDbPageText(frame.OffsetX, FloatToStrInvariant(map.OffsetX));
    SetDbPageText(frame.OffsetY, FloatToStrInvariant(map.OffsetY));
    SetDbPageText(frame.SizeX, FloatToStrInvariant(map.CellSizeX));
    SetDbPageText(frame.SizeY, FloatToStrInvariant(map.CellSizeY));
    SetDbPageText(frame.DivX, std::to_string(map.CellDivX));
    SetDbPageText(frame.DivY, std::to_string(map.CellDivY));
    SetDbPageText(frame.StartX, std::to_string(map.CellNumStartX));
    SetDbPageText(frame.StartY, std::to_string(map.CellNumStartY));
    SetDbPageText(frame.StepX, std::to_string(map.CellNumStepX));
    SetDbPageText(frame.StepY, std::to_string(map.CellNumStepY));
    // Has to be set before ShowColor at the end, which looks up the palette entry from it.
    frame.Color = map.Color;
    frame.OriginalRasterSystem->setCurrentIndex(map.OriginalRasterSystem ? 1 : 0);
    // A copy, so that the transformation dialog can change it freely while the stored map stays
    // untouched.
    frame.Transform().Assign(map.TransformData());
    ShowColor();
}

bool TBrowsedRasterMapProperties::SaveToObject() {
    const TBrowsedRasterMapFrame& frame = Frame();
    // The four checked values are read before the first write to the map, so a bad division or
    // tablet size is refused with the map still unchanged.
    const int32_t divX = DbPageDivision(frame.DivX, "Количество подпланшетов по X");
    const int32_t divY = DbPageDivision(frame.DivY, "Количество подпланшетов по Y");
    const double sizeX = DbPageTabletSize(frame.SizeX, "Размер планшета по X");
    const double sizeY = DbPageTabletSize(frame.SizeY, "Размер планшета по Y");
    auto& map = static_cast<TRasterMap&>(*Stored());
    map.Name = DbPageText(frame.MapName);
    const double low = ExplorerDenominatorToScale(DbPageText(frame.VisibleMin));
    const double high = ExplorerDenominatorToScale(DbPageText(frame.VisibleMax));
    // The flag starts as the answer for the scale range alone, and the notice before the write
    // depends only on that. The DbPageStore calls then add the other fields. If only OffsetX
    // changes, the first notice is skipped and just the one at the end is sent.
    bool changed = low != map.VisibleMin || high != map.VisibleMax;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    map.VisibleMin = low;
    map.VisibleMax = high;
    DbPageStore(map.OffsetX, ExplorerTextToFloat(DbPageText(frame.OffsetX)), changed);
    DbPageStore(map.OffsetY, ExplorerTextToFloat(DbPageText(frame.OffsetY)), changed);
    DbPageStore(map.CellSizeX, sizeX, changed);
    DbPageStore(map.CellSizeY, sizeY, changed);
    DbPageStore(map.CellDivX, divX, changed);
    DbPageStore(map.CellDivY, divY, changed);
    DbPageStore(map.CellNumStepX, StrToInt(Trim(DbPageText(frame.StepX))), changed);
    DbPageStore(map.CellNumStepY, StrToInt(Trim(DbPageText(frame.StepY))), changed);
    DbPageStore(map.CellNumStartX, StrToInt(Trim(DbPageText(frame.StartX))), changed);
    DbPageStore(map.CellNumStartY, StrToInt(Trim(DbPageText(frame.StartY))), changed);
    // Taken from the frame's number and not from the palette, so a map whose colour is not among
    // the palette's entries keeps it.
    DbPageStore(map.Color, frame.Color, changed);
    DbPageStore(map.OriginalRasterSystem, frame.OriginalRasterSystem->currentIndex() != 0, changed);
    // The parameters are compared by their text form and assigned only when it differs, so opening
    // the dialog and confirming the same values publishes nothing.
    if (DbPageTransformText(frame.Transform()) != DbPageTransformText(map.TransformData())) {
        map.TransformData().Assign(frame.Transform());
        changed = true;
    }
    // Sent when all fields are in place. A new name alone does not raise the flag, so it leads to
    // no map-image change.
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    return true;
}

// ---- TBrowsedDbPlainProperties

void TBrowsedDbPlainProperties::LoadFromObject() {
    // The tree item's caption is preferred, so the page and the tree agree; the object's own
    // caption serves when the page has no item.
    DbFrame()->Caption->setText(QString::fromStdString(Browsed() ? Browsed()->GetCaption() : Stored()->GetCaption()));
}

} // namespace korvo
