// The shape dialog of the shape set operations.
#include "editing/GeoAlgForms.h"

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include "model/MapObjects.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"

namespace korvo {

// Both ways of accepting end in SetModalResult(mrOk): the OK button and a double click on a
// selected row. OkButton gets its value inside NewDialogButtons, so the connect calls that use it
// must stay below that call.
TGeoAlgForm::TGeoAlgForm(QWidget* parent) : TExForm(parent) {
    setObjectName("GeoAlgForm");
    setWindowTitle(QString::fromUtf8("Настройка параметров пространственных операций"));
    setSizeGripEnabled(true); // a sizeable border
    Image = new QLabel(this);
    Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* label = new QLabel(
        QString::fromUtf8("Объект содержит несколько форм. Выберите форму с которой необходимо провести операцию:  "),
        this);
    label->setWordWrap(true);
    ShapeListView = new QTreeWidget(this);
    ShapeListView->setObjectName("ShapeListView");
    ShapeListView->setColumnCount(2);
    ShapeListView->setRootIsDecorated(false);
    ShapeListView->setSelectionMode(QAbstractItemView::SingleSelection);
    ShapeListView->header()->hide();
    auto* head = new QHBoxLayout;
    head->addWidget(Image, 0, Qt::AlignTop);
    head->addWidget(label, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(ShapeListView, 1);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton, "OK"));
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(ShapeListView, &QTreeWidget::itemSelectionChanged, this, &TGeoAlgForm::RowSelected);
    connect(ShapeListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->isSelected()) SetModalResult(mrOk);
    });
}

// Clearing selection_ first matters because setSelected below fires itemSelectionChanged, and
// RowSelected would then write to the map selection; with a null selection_ it just updates the OK
// button.
void TGeoAlgForm::Fill(TSelectedObjectList& selection, const TMapObject& object) {
    selection_ = nullptr; // no selection changes while filling
    objectID_ = object.ID;
    ShapeListView->clear();
    const TShapeList& shapes = object.Shapes();
    // Rows are added in shape order, so a row's position is the shape index that RowSelected
    // passes on; the text shows it plus one, so shape 0 reads "1". Sorting the list would break
    // this link.
    for (int32_t i = 0; i < shapes.GetCount(); ++i) {
        const TStyle* style = shapes.GetShape(i)->Style();
        new QTreeWidgetItem(ShapeListView, {QString::number(i + 1), QString::fromStdString(style ? style->Name : "")});
    }
    if (selection.GetCount() > 0) {
        // An index outside the shape list, such as a negative one, leaves no row selected, and OK
        // then starts disabled.
        const int32_t index = selection.GetItem(0).ShapeIndex;
        if (index >= 0 && index < shapes.GetCount()) ShapeListView->topLevelItem(index)->setSelected(true);
    }
    OkButton->setEnabled(!ShapeListView->selectedItems().isEmpty());
    selection_ = &selection;
}

// The dialog is kept between uses, so the pointer to the caller's selection must not stay behind
// after the call that supplied it.
void TGeoAlgForm::Forget() {
    selection_ = nullptr;
    objectID_.clear();
}

// The choice reaches the map selection as soon as a row is picked, before OK is pressed. Losing
// the selected row just disables OK and leaves the map selection as it was.
void TGeoAlgForm::RowSelected() {
    const QList<QTreeWidgetItem*> rows = ShapeListView->selectedItems();
    OkButton->setEnabled(!rows.isEmpty());
    if (selection_ && !rows.isEmpty())
        selection_->SelectOnly(objectID_, ShapeListView->indexOfTopLevelItem(rows.first()), 0);
}

bool ChooseShapeOfObject(TSelectedObjectList& selection, const TMapObject& object) {
    // QPointer turns null when Qt destroys the form, for example together with its owner window,
    // and the next call then makes a new one.
    static QPointer<TGeoAlgForm> form;
    if (!form) form = new TGeoAlgForm(DefaultOwnerWnd());
    form->Fill(selection, object);
    const int result = form->ShowModal();
    form->Forget();
    return result == mrOk;
}

} // namespace korvo
