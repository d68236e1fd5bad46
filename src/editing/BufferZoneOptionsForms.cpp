// The buffer-zone dialog.
#include "editing/BufferZoneOptionsForms.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include <memory>

#include "model/Layers.h"
#include "model/ProjectViews.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"

namespace korvo {

// Asks the user for a radius and a style and hands both back only after OK. ShowBufferZoneOptions
// creates the form, calls Fill before showing it and reads the controls afterwards. StyleBox lists
// the styles in the layer's own order, so a combo box index is also a style index; SelectedStyleID
// relies on this and on the layer that Fill remembered.
TBufferZoneOptionsForm::TBufferZoneOptionsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("BufferZoneOptionsForm");
    setWindowTitle(QString::fromUtf8("Настройка параметров строительства буфферной зоны"));
    RadiusEdit = new TFloatEdit(this);
    RadiusEdit->setObjectName("RadiusEdit");
    StyleBox = new QComboBox(this);
    StyleBox->setObjectName("StyleBox");
    auto* fields = new QFormLayout;
    fields->addRow(QString::fromUtf8("Радиус буферной зоны:"), RadiusEdit);
    fields->addRow(QString::fromUtf8("Стиль формы буферной зоны:"), StyleBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton, "OK"));
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void TBufferZoneOptionsForm::Fill(TProjectView& projectView, double radius) {
    RadiusEdit->SetValue(radius);
    TLayerView* layerView = projectView.ActiveLayerView();
    if (!layerView) throw Exception(kNoActiveLayerText);
    // Held without ownership: the layer must live, and its style order must stay as it is, until
    // SelectedStyleID has run.
    layer_ = &layerView->Layer();
    const TStyleList& styles = layer_->Styles();
    if (styles.Count() == 0) throw Exception(kNoStylesInActiveLayerText);
    StyleBox->clear();
    int selected = -1;
    for (int i = 0; i < styles.Count(); ++i) {
        const TStyle* style = styles.GetStyle(i);
        StyleBox->addItem(QString::fromStdString(style->Name));
        // The first match wins: with the flag on styles 2 and 4, style 2 is preselected. Without a
        // match, index 0 serves, which exists because an empty list has already thrown.
        if (selected < 0 && (style->Flags & zestDefineGeometry) != 0) selected = i;
    }
    StyleBox->setCurrentIndex(selected < 0 ? 0 : selected);
}

std::string TBufferZoneOptionsForm::SelectedStyleID() const {
    const int index = StyleBox->currentIndex();
    return layer_ && index >= 0 ? layer_->Styles().GetStyle(index)->ID() : std::string();
}

void TBufferZoneOptionsForm::showEvent(QShowEvent* event) {
    TExForm::showEvent(event);
    RadiusEdit->setFocus();
}

bool ShowBufferZoneOptions(TProjectView& projectView, std::string& styleID, double& radius) {
    const auto form = std::make_unique<TBufferZoneOptionsForm>(DefaultOwnerWnd());
    form->Fill(projectView, radius);
    // Leaving here keeps the caller's styleID and radius as they were.
    if (form->ShowModal() != mrOk) return false;
    styleID = form->SelectedStyleID();
    radius = form->RadiusEdit->Value();
    return true;
}

} // namespace korvo
