// The designer options dialog (see DesignerOptionsForms.h).
#include "layouts/DesignerOptionsForms.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "baseui/Prompter.h"

namespace korvo {

// Lets the user edit a set of designer options through controls that hold a working copy.
// EditDesignerOptions fills them with LoadOptions, runs the dialog and calls StoreOptions after OK
// alone, so cancelling leaves the caller's options untouched. Closing passes through done, which
// refuses an unusable grid step; StoreOptions therefore reads a step that has already been
// checked.
TDesignerOptionsForm::TDesignerOptionsForm(QWidget* parent) : TExForm(parent) {
    setWindowTitle(QString::fromUtf8("Параметры редактора"));
    auto* group = new QGroupBox(QString::fromUtf8(" Сетка: "), this);
    GridVisibleCBox = new QCheckBox(QString::fromUtf8("Видима"), group);
    GridVisibleCBox->setObjectName("GridVisibleCBox");
    SnapToGridCBox = new QCheckBox(QString::fromUtf8("Привязка к сетке"), group);
    SnapToGridCBox->setObjectName("SnapToGridCBox");
    GridStepEdit = new TFloatEdit(group);
    GridStepEdit->setObjectName("GridStepEdit");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(GridVisibleCBox);
    groupLayout->addWidget(SnapToGridCBox);
    groupLayout->addWidget(new QLabel(QString::fromUtf8("Шаг сетки в мм.:"), group));
    groupLayout->addWidget(GridStepEdit);
    BufferedPaintCBox = new QCheckBox(QString::fromUtf8("Буферизованое отображение"), this);
    BufferedPaintCBox->setObjectName("BufferedPaintCBox");
    OkButton = NewNamedButton(this, "OkButton", "OK");
    CancelButton = NewNamedButton(this, "CancelButton", "Отказ");
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(BufferedPaintCBox);
    layout->addLayout(NewButtonRow({OkButton, CancelButton}));
    BufferedPaintCBox->setFocus();
}

void TDesignerOptionsForm::LoadOptions(const TDesignerOptions& options) {
    GridVisibleCBox->setChecked(options.GridVisible);
    SnapToGridCBox->setChecked(options.SnapToGrid);
    // The option is a thousandth of the number shown: 0.005 appears as 5, and StoreOptions divides
    // 5 by 1000 to get 0.005 back.
    GridStepEdit->SetValue(options.GridStep * 1000);
    BufferedPaintCBox->setChecked(options.BufferedPaint);
}

bool TDesignerOptionsForm::StoreOptions(TDesignerOptions& options) const {
    // The caller's options are overwritten in place, so a copy is needed to tell whether anything
    // changed.
    const TDesignerOptions before = options;
    options.GridVisible = GridVisibleCBox->isChecked();
    options.SnapToGrid = SnapToGridCBox->isChecked();
    options.GridStep = GridStepEdit->Value() / 1000;
    options.BufferedPaint = BufferedPaintCBox->isChecked();
    return !(options == before);
}

void TDesignerOptionsForm::done(int result) {
    double step = 0;
    try {
        step = GridStepEdit->Value();
    } catch (const std::exception&) {
        // Text that is no number counts as 0 and so gets the same message as a step of 0 or less.
        step = 0;
    }
    // Written as a negation so that NaN is refused as well.
    if (!(step > 0)) {
        ShowMessageBox("Шаг сетки должен быть больше нуля", "Ошибка", MB_OK | MB_ICONERROR);
        GridStepEdit->setFocus();
        // Returning without calling the base done is what keeps the dialog open.
        return;
    }
    TExForm::done(result);
}

bool EditDesignerOptions(TDesignerOptions& options) {
    TDesignerOptionsForm form(DefaultOwnerWnd());
    form.LoadOptions(options);
    if (form.ShowModal() != mrOk) return false;
    // Pressing OK with nothing altered also gives false.
    return form.StoreOptions(options);
}

} // namespace korvo
