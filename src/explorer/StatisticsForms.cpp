// The column statistics window (see StatisticsForms.h).
#include "explorer/StatisticsForms.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

namespace korvo {

// Builds a fixed-size window of captioned read-only fields above an OK button and fills it with
// finished strings, so nothing is calculated or formatted here. ShowStatistics makes the form on
// the stack, puts text i into edit i and blocks in ShowModal, after which the form and its child
// widgets are destroyed together. Texts and fields are paired by position alone.
TStatisticsForm::TStatisticsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("StatisticsForm");
    setWindowTitle(QString::fromUtf8("Статистика"));
    SetFormPosition(this, poScreenCenter);
    auto* form = new QFormLayout;
    const auto makeEdit = [this, form](const char* name, const char* label) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setFrame(false);
        form->addRow(QString::fromUtf8(label), edit);
        return edit;
    };
    TotalEdit = makeEdit("TotalEdit", "Количество записей");
    CountEdit = makeEdit("CountEdit", "Количество значений");
    MinEdit = makeEdit("MinEdit", "Минимум");
    MaxEdit = makeEdit("MaxEdit", "Максимум");
    RangeEdit = makeEdit("RangeEdit", "Диапазон");
    SumEdit = makeEdit("SumEdit", "Сумма");
    MeanEdit = makeEdit("MeanEdit", "Среднее арифм-кое");
    VarianceEdit = makeEdit("VarianceEdit", "Дисперсия");
    StdDevEdit = makeEdit("StdDevEdit", "Станд. отклонение");
    OkBtn = new QPushButton("OK", this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // The hint is taken last, when the layout already holds the rows and the button. A hint of 250
    // by 300 gives 320 by 300: only the width has a minimum.
    setFixedSize(sizeHint().expandedTo(QSize(320, 0)));
}

std::array<QLineEdit*, 9> TStatisticsForm::Edits() const {
    // This order must stay that of TStatisticsTexts, or figures would appear under the wrong
    // captions without any error.
    return {TotalEdit, CountEdit, MinEdit, MaxEdit, RangeEdit, SumEdit, MeanEdit, VarianceEdit, StdDevEdit};
}

void ShowStatistics(const TStatisticsTexts& texts) {
    TStatisticsForm form;
    const auto edits = form.Edits();
    for (size_t i = 0; i < edits.size(); ++i)
        edits[i]->setText(QString::fromUtf8(texts[i].data(), static_cast<qsizetype>(texts[i].size())));
    form.ShowModal();
}

} // namespace korvo
