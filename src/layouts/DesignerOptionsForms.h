// "Параметры редактора": the modal dialog of the image designer's options:
// buffered painting, grid visibility, snapping and the grid step, which the
// user enters in millimetres. The step is checked whenever the dialog is
// about to close, with either button. Main thread only.
#pragma once

#include <QCheckBox>
#include <QPushButton>

#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "layouts/ImageDesigners.h"

namespace korvo {

class TDesignerOptionsForm : public TExForm {
    Q_OBJECT
public:
    explicit TDesignerOptionsForm(QWidget* parent = nullptr);

    void LoadOptions(const TDesignerOptions& options);
    // The controls' values into options; true when a field changed.
    bool StoreOptions(TDesignerOptions& options) const;

    QCheckBox* GridVisibleCBox;
    QCheckBox* SnapToGridCBox;
    TFloatEdit* GridStepEdit;
    QCheckBox* BufferedPaintCBox;
    QPushButton* OkButton;
    QPushButton* CancelButton;

    // A step not above 0 keeps the dialog open, whichever button closes it.
    void done(int result) override;
};

// Shows the dialog on options; true when OK stored a change.
bool EditDesignerOptions(TDesignerOptions& options);

} // namespace korvo
