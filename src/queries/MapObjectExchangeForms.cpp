// The exchange dialog and the drag and drop of exchangers (see the header).
#include "queries/MapObjectExchangeForms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/ZeControlUtils.h"

namespace korvo {

// ---- drag and drop

TExchangeDragObject::TExchangeDragObject(TMapObjectExchanger* exchanger) : exchanger_(exchanger) {
    // The empty entry makes the type show up among the drag's formats. The exchanger itself is
    // carried by the counted reference in this object and is reached by a cast to this class, not
    // through bytes.
    setData(kMimeType, QByteArray());
}

// The caller owns the payload until it releases the pointer to QDrag::setMimeData, which takes
// ownership. The exchanger stays referenced for as long as the payload lives.
std::unique_ptr<TExchangeDragObject> ExchangeStartDrag(TMapObjectExchanger* exchanger) {
    return std::make_unique<TExchangeDragObject>(exchanger);
}

namespace {

// The dragged exchanger when target can accept it; nil otherwise.
TMapObjectExchanger* AcceptedSource(TMapObjectExchanger* target, const QMimeData* dragObject) {
    // The cast gives null for a null pointer and for mime data of another class, such as dragged
    // text, so foreign drags end on the next line before the target is asked.
    const auto* drag = qobject_cast<const TExchangeDragObject*>(dragObject);
    if (!target || !drag || !drag->Exchanger()) return nullptr;
    return target->CanAccept(drag->Exchanger()) ? drag->Exchanger() : nullptr;
}

} // namespace

bool ExchangeDragOver(TMapObjectExchanger* target, const QMimeData* dragObject) {
    return AcceptedSource(target, dragObject) != nullptr;
}

void ExchangeDragDrop(TMapObjectExchanger* target, const QMimeData* dragObject) {
    // The test of ExchangeDragOver runs again here, as either exchanger may have changed since the
    // last drag-over. A non-null source also proves that target is not null, which the call below
    // relies on.
    const ComPtr<TMapObjectExchanger> source(AcceptedSource(target, dragObject));
    if (!source) return;
    // Both sides stay referenced until Accept returns, even if something it triggers lets go of
    // them.
    const ComPtr<TMapObjectExchanger> pinned(target);
    pinned->Accept(source.Get(), kExchangeReplace);
}

// ---- TMapObjectExchangeForm

namespace {

QLabel* NewWrappedLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

TDialogIcon* NewIcon(QWidget* parent, const char* name, TDialogIconType type) {
    auto* icon = new TDialogIcon(parent);
    icon->setObjectName(name);
    icon->SetIcon(type);
    return icon;
}

// Qt makes radio buttons with the same parent exclusive by default, so the four mode buttons need
// no QButtonGroup; giving them different parents would break that.
QRadioButton* NewRadio(QWidget* parent, const char* name, const char* text) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), parent);
    radio->setObjectName(name);
    return radio;
}

} // namespace

// Builds the widgets, lays them out, fills the list and only then connects the signals, so filling
// cannot call TargetsChange on a half-built form. Child widgets belong to the form through their
// parent.
TMapObjectExchangeForm::TMapObjectExchangeForm(TMapObjectExchange* exchange, TMapObjectExchanger* source,
                                               QWidget* parent)
    : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Обмен объектами"));
    SourceIcon = NewIcon(this, "SourceIcon", di1);
    SourceLabel = NewWrappedLabel(this, "SourceLabel", "Исходный список объектов:");
    TargetsIcon = NewIcon(this, "TargetsIcon", di2);
    TargetsLabel =
        NewWrappedLabel(this, "TargetsLabel",
                        "Укажите список назначения (куда следует копировать исходный список объектов):");
    Targets = new TXListView(this);
    Targets->setObjectName("Targets");
    Targets->AddColumn("", 100);
    Targets->setHeaderHidden(true);
    ModeIcon = NewIcon(this, "ModeIcon", di3);
    ModeLabel =
        NewWrappedLabel(this, "ModeLabel", "Укажите, каким способом следует заполнять список назначения:");
    AcceptReplace = NewRadio(this, "AcceptReplace", "Полностью заменить исходным списком (копирование)");
    AcceptUnion = NewRadio(this, "AcceptUnion", "Объединить с исходным списком (объединение)");
    AcceptIntersect = NewRadio(this, "AcceptIntersect",
                               "Удалить объекты, не присутствующие в исходном списке (пересечение)");
    AcceptSubtract =
        NewRadio(this, "AcceptSubtract", "Удалить объекты, присутствующие в исходном списке (вычитание)");
    // The initial choice agrees with the fallback of Mode, which returns kExchangeReplace when
    // none of the other three is checked.
    AcceptReplace->setChecked(true);
    ButtonsOk = NewNamedButton(this, "ButtonsOk", "ОК");
    ButtonsOk->setDefault(true);
    ButtonsCancel = NewNamedButton(this, "ButtonsCancel", "Отмена");

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    grid->addWidget(SourceIcon, 0, 0, Qt::AlignTop);
    grid->addWidget(SourceLabel, 0, 1);
    grid->addWidget(TargetsIcon, 1, 0, Qt::AlignTop);
    grid->addWidget(TargetsLabel, 1, 1);
    grid->addWidget(Targets, 2, 1);
    grid->addWidget(ModeIcon, 3, 0, Qt::AlignTop);
    grid->addWidget(ModeLabel, 3, 1);
    int row = 4;
    for (QRadioButton* radio : {AcceptReplace, AcceptUnion, AcceptIntersect, AcceptSubtract})
        grid->addWidget(radio, row++, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonsOk);
    buttons->addWidget(ButtonsCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    resize(460, 380);

    // Without an exchange the list stays empty, so no row can be selected and OK stays disabled.
    if (exchange) {
        const TMapObjectExchangerList& exchangers = exchange->Exchangers();
        for (int i = 0; i < exchangers.Count(); ++i) {
            TMapObjectExchanger* const exchanger = exchangers.GetItem(i);
            if (exchanger == source || !exchanger->CanAccept(source)) continue;
            // The reference and the row are added together, so row n of Targets is targets_[n].
            // SelectedTarget depends on this: sorting the view or adding a row alone would make it
            // return the wrong exchanger.
            targets_.emplace_back(exchanger);
            Targets->AddItem({exchanger->GetCaption()});
        }
    }
    FitListViewColumns(Targets, true);
    SourceLabel->setText(QString::fromUtf8("Исходный список объектов: ") +
                         QString::fromStdString(source ? source->GetCaption() : std::string()));

    connect(Targets, &QTreeWidget::itemSelectionChanged, this, [this] { TargetsChange(); });
    connect(ButtonsOk, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(ButtonsCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Sets the initial state of OK, since no selection signal has reached the form yet.
    TargetsChange();
}

TMapObjectExchanger* TMapObjectExchangeForm::SelectedTarget() const {
    QTreeWidgetItem* const item = Targets->Selected();
    if (!item) return nullptr;
    const int row = Targets->indexOfTopLevelItem(item);
    // The bounds check also covers indexOfTopLevelItem returning -1. The pointer returned is
    // borrowed from targets_, so a caller that outlives the form must take its own reference.
    return row >= 0 && static_cast<size_t>(row) < targets_.size() ? targets_[static_cast<size_t>(row)].Get()
                                                                  : nullptr;
}

uint8_t TMapObjectExchangeForm::Mode() const {
    if (AcceptUnion->isChecked()) return kExchangeUnion;
    if (AcceptIntersect->isChecked()) return kExchangeIntersect;
    if (AcceptSubtract->isChecked()) return kExchangeSubtract;
    return kExchangeReplace;
}

void TMapObjectExchangeForm::TargetsChange() {
    ButtonsOk->setEnabled(Targets->Selected() != nullptr);
}

// ---- the dialog

void ShowMapObjectExchangeDialog(TMapObjectExchange* exchange, TMapObjectExchanger* source) {
    // The modal loop lets other code of the program run, so the source is kept referenced from
    // before the dialog opens until Accept has returned.
    const ComPtr<TMapObjectExchanger> pinnedSource(source);
    ComPtr<TMapObjectExchanger> target;
    uint8_t mode = kExchangeReplace;
    {
        TMapObjectExchangeForm form(exchange, source, DefaultOwnerWnd());
        if (form.ShowModal() != mrOk) return;
        // Assigning to the outer ComPtr takes a reference before the form, and the references in
        // its targets_, are destroyed at the end of this block.
        target = form.SelectedTarget();
        mode = form.Mode();
    }
    if (target) target->Accept(source, mode);
}

} // namespace korvo
