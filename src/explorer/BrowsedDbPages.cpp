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
constexpr int32_t kDbPageMapImageLayer = 1;

void PublishDbPageChange(TStoredObject& object, int32_t kind) {
    if (TDbClient* const client = object.GetDbClient())
        client->PublishMapImageChange(kind, object.ID(), Geomet::TDRect{});
}

std::string DbPageText(const QLineEdit* edit) {
    return edit->text().toStdString();
}

void SetDbPageText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

// A number in the edit, else EProperties with message naming the edit.
double DbPageNumber(QLineEdit* edit, const std::string& message) {
    double value = 0;
    TBrowsedProperties::CheckPropertyInput(TryStrToFloatInvariant(Trim(DbPageText(edit)), value), edit, message);
    return value;
}

// The transformation parameters in their text form.
std::string DbPageTransformText(const TTransformData& data) {
    TMemoryStream stream;
    data.SaveToStream(stream);
    return std::string(stream.View());
}

// The sub-tablet count of an edit: an integer from 1 to 10000.
int32_t DbPageDivision(QLineEdit* edit, const char* what) {
    int32_t value = 0;
    const bool ok = TryStrToInt(Trim(DbPageText(edit)), value) && value >= 1 && value <= 10000;
    TBrowsedProperties::CheckPropertyInput(ok, edit, Format("%s должно быть в пределах %d...%d.", {what, 1, 10000}));
    return value;
}

// A tablet size: a number above zero.
double DbPageTabletSize(QLineEdit* edit, const char* what) {
    double value = 0;
    const bool ok = TryStrToFloatInvariant(Trim(DbPageText(edit)), value) && value > 0;
    TBrowsedProperties::CheckPropertyInput(ok, edit, Format("%s должен быть больше нуля.", {what}));
    return value;
}

template <class T> void DbPageStore(T& field, T value, bool& changed) {
    if (field != value) changed = true;
    field = value;
}

} // namespace

double ExplorerTextToFloat(const std::string& text) {
    return StrToFloatInvariant(Trim(text));
}

double ExplorerDenominatorToScale(const std::string& text) {
    const double n = ExplorerTextToFloat(text);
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
    ApplyChangesButton->setVisible(false);
    RevertChangesButton->setVisible(false);
    panelLayout->addWidget(ApplyChangesButton);
    panelLayout->addWidget(RevertChangesButton);
    layout->addWidget(panel);
    layout->addLayout(new QFormLayout);
    layout->addStretch(1);
}

QLineEdit* TBrowsedDbFrame::AddEdit(const char* label, int maxLength) {
    auto* const edit = new QLineEdit(this);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    auto* const form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(1)->layout());
    form->addRow(QString::fromUtf8(label), edit);
    return edit;
}

QPushButton* TBrowsedDbFrame::AddActionButton(const char* caption, const char* actionName) {
    auto* const button = new QPushButton(QString::fromUtf8(caption), this);
    const QString name = QString::fromUtf8(actionName);
    connect(button, &QPushButton::clicked, this, [this, name] {
        QObject* const actions = window()->findChild<QObject*>("Actions");
        QAction* const action = actions ? actions->findChild<QAction*>(name) : nullptr;
        if (action && action->isEnabled()) action->trigger();
    });
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, button, 0, Qt::AlignLeft);
    return button;
}

void TBrowsedDbFrame::AddWidget(QWidget* widget, int stretch) {
    static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->count() - 1, widget, stretch);
}

// ---- TBrowsedDbProperties

QWidget* TBrowsedDbProperties::CreateFrame() {
    frame_ = new TBrowsedDbFrame(Note());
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
    frame_->ApplyChangesButton->setVisible(Modified());
    frame_->RevertChangesButton->setVisible(Modified());
}

QLineEdit* TBrowsedDbProperties::Edit(const char* label, int maxLength) {
    QLineEdit* const edit = frame_->AddEdit(label, maxLength);
    QObject::connect(edit, &QLineEdit::textChanged, edit, [this] { ControlChanged(); });
    return edit;
}

// ---- TBrowsedAreaProperties

void TBrowsedAreaProperties::Build(TBrowsedDbFrame& frame) {
    AreaName = Edit("Название территории:", 128);
    BoundsX1 = Edit("X1:");
    BoundsY1 = Edit("Y1:");
    BoundsX2 = Edit("X2:");
    BoundsY2 = Edit("Y2:");
    frame.AddActionButton("Создать векторную карту", "NewVectorMapAction");
    frame.AddActionButton("Создать растровую карту", "NewRasterMapAction");
    frame.AddActionButton("Создать проект", "NewProjectAction");
}

void TBrowsedAreaProperties::LoadFromObject() {
    const auto& area = static_cast<TArea&>(*Stored());
    DbFrame()->Caption->setText(QString::fromStdString(area.Name));
    SetDbPageText(AreaName, area.Name);
    SetDbPageText(BoundsX1, FloatToStrInvariant(area.Bounds.X1));
    SetDbPageText(BoundsY1, FloatToStrInvariant(area.Bounds.Y1));
    SetDbPageText(BoundsX2, FloatToStrInvariant(area.Bounds.X2));
    SetDbPageText(BoundsY2, FloatToStrInvariant(area.Bounds.Y2));
}

bool TBrowsedAreaProperties::SaveToObject() {
    const std::string name = Trim(DbPageText(AreaName));
    CheckPropertyInput(!name.empty(), AreaName, "Не задано имя территории");
    constexpr const char* badBound = "Некорректное значение границы";
    const Geomet::TDRect bounds{DbPageNumber(BoundsX1, badBound), DbPageNumber(BoundsY1, badBound),
                                DbPageNumber(BoundsX2, badBound), DbPageNumber(BoundsY2, badBound)};
    CheckPropertyInput(bounds.X2 > bounds.X1, BoundsX2,
                       "Ошибка границ территории: значение X2 должно быть больше X1");
    CheckPropertyInput(bounds.Y2 > bounds.Y1, BoundsY2,
                       "Ошибка границ территории: значение Y2 должно быть больше Y1");
    auto& area = static_cast<TArea&>(*Stored());
    area.Name = name;
    area.Bounds = bounds;
    return true;
}

// ---- TBrowsedScaleRangeProperties

void TBrowsedScaleRangeProperties::BuildRange(TBrowsedDbFrame&, const char* nameLabel, int maxLength) {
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
    SetDbPageText(VisibleMin, ExplorerScaleToDenominator(low));
    SetDbPageText(VisibleMax, ExplorerScaleToDenominator(high));
}

bool TBrowsedScaleRangeProperties::SaveToObject() {
    const std::string name = DbPageText(NameEdit);
    if (auto* const layer = dynamic_cast<TLayer*>(Stored())) {
        layer->Name = name;
        bool changed = false;
        DbPageStore(layer->VisibleMin, ExplorerDenominatorToScale(DbPageText(VisibleMin)), changed);
        DbPageStore(layer->VisibleMax, ExplorerDenominatorToScale(DbPageText(VisibleMax)), changed);
        if (changed) PublishDbPageChange(*layer, kDbPageMapImageLayer);
        return true;
    }
    auto& map = static_cast<TMap&>(*Stored());
    map.Name = name;
    const double low = ExplorerDenominatorToScale(DbPageText(VisibleMin));
    const double high = ExplorerDenominatorToScale(DbPageText(VisibleMax));
    const bool changed = low != map.VisibleMin || high != map.VisibleMax;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    map.VisibleMin = low;
    map.VisibleMax = high;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    return true;
}

// ---- TBrowsedRasterMapProperties

TBrowsedRasterMapProperties::TBrowsedRasterMapProperties() : transform_(std::make_unique<TTransformData>()) {
    InitFrame();
}

TBrowsedRasterMapProperties::~TBrowsedRasterMapProperties() = default;

void TBrowsedRasterMapProperties::Build(TBrowsedDbFrame& frame) {
    MapName = Edit("&Название карты:", 64);
    VisibleMin = Edit("от 1:");
    VisibleMax = Edit("до 1:");
    auto* const form = static_cast<QFormLayout*>(static_cast<QVBoxLayout*>(frame.layout())->itemAt(1)->layout());
    ColorPalette = new TColorPalette(&frame);
    ColorPalette->SetOnChanged([this](QObject*) {
        if (IsUpdating()) return;
        ControlChanged();
        if (!ColorPalette->NothingSelected()) Color = static_cast<int32_t>(ColorPalette->GetSelectedColor());
    });
    form->addRow("Цвет монохромных растров:", ColorPalette);
    OriginalRasterSystem = new QComboBox(&frame);
    OriginalRasterSystem->addItems({"Классическая", "Геодезическая"});
    QObject::connect(OriginalRasterSystem, &QComboBox::currentIndexChanged, OriginalRasterSystem,
                     [this] { ControlChanged(); });
    form->addRow("Ориентация растра:", OriginalRasterSystem);
    auto* const transform = new QPushButton("Трансформация ...", &frame);
    QObject::connect(transform, &QPushButton::clicked, transform, [this] { EditTransform(); });
    form->addRow(transform);
    SizeX = Edit("Размеры по X:");
    SizeY = Edit("Размеры по Y:");
    OffsetX = Edit("Смещение нулевого планшета по X:");
    OffsetY = Edit("Смещение нулевого планшета по Y:");
    DivX = Edit("Количество подпланшетов по X:");
    DivY = Edit("Количество подпланшетов по Y:");
    StartX = Edit("Начало нумерации по X:");
    StartY = Edit("Начало нумерации по Y:");
    StepX = Edit("Шаг нумерации по X:");
    StepY = Edit("Шаг нумерации по Y:");
}

void TBrowsedRasterMapProperties::ShowColor() {
    const int index = ColorPalette->IndexOfColor(static_cast<TColor>(Color));
    ColorPalette->SetSelectedIndex(index);
}

void TBrowsedRasterMapProperties::EditTransform() {
    if (!EditTransformParams(DbFrame(), "Параметры трансформации растровой карты", *transform_)) return;
    BeginEdit();
}

void TBrowsedRasterMapProperties::LoadFromObject() {
    const auto& map = static_cast<TRasterMap&>(*Stored());
    DbFrame()->Caption->setText(QString::fromStdString(map.Name));
    SetDbPageText(MapName, map.Name);
    SetDbPageText(VisibleMin, ExplorerScaleToDenominator(map.VisibleMin));
    SetDbPageText(VisibleMax, ExplorerScaleToDenominator(map.VisibleMax));
    SetDbPageText(OffsetX, FloatToStrInvariant(map.OffsetX));
    SetDbPageText(OffsetY, FloatToStrInvariant(map.OffsetY));
    SetDbPageText(SizeX, FloatToStrInvariant(map.CellSizeX));
    SetDbPageText(SizeY, FloatToStrInvariant(map.CellSizeY));
    SetDbPageText(DivX, std::to_string(map.CellDivX));
    SetDbPageText(DivY, std::to_string(map.CellDivY));
    SetDbPageText(StartX, std::to_string(map.CellNumStartX));
    SetDbPageText(StartY, std::to_string(map.CellNumStartY));
    SetDbPageText(StepX, std::to_string(map.CellNumStepX));
    SetDbPageText(StepY, std::to_string(map.CellNumStepY));
    Color = map.Color;
    OriginalRasterSystem->setCurrentIndex(map.OriginalRasterSystem ? 1 : 0);
    transform_->Assign(map.TransformData());
    ShowColor();
}

bool TBrowsedRasterMapProperties::SaveToObject() {
    const int32_t divX = DbPageDivision(DivX, "Количество подпланшетов по X");
    const int32_t divY = DbPageDivision(DivY, "Количество подпланшетов по Y");
    const double sizeX = DbPageTabletSize(SizeX, "Размер планшета по X");
    const double sizeY = DbPageTabletSize(SizeY, "Размер планшета по Y");
    auto& map = static_cast<TRasterMap&>(*Stored());
    map.Name = DbPageText(MapName);
    const double low = ExplorerDenominatorToScale(DbPageText(VisibleMin));
    const double high = ExplorerDenominatorToScale(DbPageText(VisibleMax));
    bool changed = low != map.VisibleMin || high != map.VisibleMax;
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    map.VisibleMin = low;
    map.VisibleMax = high;
    DbPageStore(map.OffsetX, ExplorerTextToFloat(DbPageText(OffsetX)), changed);
    DbPageStore(map.OffsetY, ExplorerTextToFloat(DbPageText(OffsetY)), changed);
    DbPageStore(map.CellSizeX, sizeX, changed);
    DbPageStore(map.CellSizeY, sizeY, changed);
    DbPageStore(map.CellDivX, divX, changed);
    DbPageStore(map.CellDivY, divY, changed);
    DbPageStore(map.CellNumStepX, StrToInt(Trim(DbPageText(StepX))), changed);
    DbPageStore(map.CellNumStepY, StrToInt(Trim(DbPageText(StepY))), changed);
    DbPageStore(map.CellNumStartX, StrToInt(Trim(DbPageText(StartX))), changed);
    DbPageStore(map.CellNumStartY, StrToInt(Trim(DbPageText(StartY))), changed);
    DbPageStore(map.Color, Color, changed);
    DbPageStore(map.OriginalRasterSystem, OriginalRasterSystem->currentIndex() != 0, changed);
    if (DbPageTransformText(*transform_) != DbPageTransformText(map.TransformData())) {
        map.TransformData().Assign(*transform_);
        changed = true;
    }
    if (changed) PublishDbPageChange(map, kDbPageMapImageMap);
    return true;
}

// ---- TBrowsedDbPlainProperties

void TBrowsedDbPlainProperties::LoadFromObject() {
    DbFrame()->Caption->setText(QString::fromStdString(Browsed() ? Browsed()->GetCaption() : Stored()->GetCaption()));
}

} // namespace korvo
