// "Параметры макетного листа": the dialog in which the page of a layout is
// set up: orientation, a format from one of the fixed tables or from the
// current printer's papers, or a size typed in millimetres (arithmetic is
// accepted: "210*2"), with a sketch of the page's proportions. The form
// keeps besides the page setup the format's own portrait size (the base
// size). Main thread only.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <array>

#include "baseui/FormUtils.h"
#include "layouts/PageFormats.h"

namespace korvo {

// Where the sketch of a page of size (sizeX, sizeY) goes in a paint box's
// client rectangle: centred, as high as the box less 4 pixels a side for a
// tall page; an empty rectangle when there is nothing to draw.
TRect PageSampleRect(const TRect& client, double sizeX, double sizeY);

class TPageSetupForm : public TExForm {
    Q_OBJECT
public:
    explicit TPageSetupForm(QWidget* parent = nullptr);
    ~TPageSetupForm() override;

    void SetPageSetup(const TLayoutPrintParams& params);
    // Copies the page setup into params when it differs; true when it did.
    bool GetPageSetup(TLayoutPrintParams& params) const;
    const TLayoutPrintParams& PageSetup() const noexcept { return setup_; }
    Geomet::TDPoint BaseSize() const noexcept { return base_; }
    // The entries of a format kind's list.
    const TPageFormatList& Formats(uint8_t kind) const { return lists_.at(kind); }

    QGroupBox* OrientationRGroup;
    QRadioButton* PortraitRButton;
    QRadioButton* LandscapeRButton;
    QGroupBox* SizeGroup;
    // By format kind: 0 custom ... 5 standard.
    std::array<QRadioButton*, 6> FormatRButtons{};
    QComboBox* FormatCombo;
    QLabel* SizeXLabel;
    QLineEdit* SizeXEdit;
    QLabel* SizeYLabel;
    QLineEdit* SizeYEdit;
    QGroupBox* SampleGroup;
    QWidget* SampleBox;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // The handlers.
    void FormCreate();
    void FormDestroy();
    void FormatStandardRButtonClick(QRadioButton* sender);
    void FormatComboChange();
    void SizeXEditChange() { SizeEditChange(SizeXEdit, base_.X); }
    void SizeYEditChange() { SizeEditChange(SizeYEdit, base_.Y); }
    void SizeXEditExit() { Refresh(); }
    void SizeYEditExit() { Refresh(); }
    void OrientationRGroupClick();
    void SampleBoxPaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Refresh(QLineEdit* typing = nullptr);
    void SizeEditChange(QLineEdit* edit, double& baseLength);

    TLayoutPrintParams setup_;
    Geomet::TDPoint base_;
    std::array<TPageFormatList, 6> lists_;
    int shownKind_ = -1;
    bool updating_ = false;
};

} // namespace korvo
