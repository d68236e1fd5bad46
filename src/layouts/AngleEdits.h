// The angle edit: one angle shown in one of three notations (degrees, minutes
// and seconds; decimal degrees; radians) with a drop-down list to switch
// between them. Each notation has an edit of its own and only the current
// one is visible; the hidden two are rewritten after every valid change of
// the visible one, so all three always hold the same angle and switching
// converts nothing.
//
// The degrees-minutes-seconds edit is masked "#000°00'00\"" (a sign or digit
// and three digits, the literals kept in the text, blanks shown as zeros).
// Main thread only.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "baseui/ControlEvents.h"
#include "baseui/GraphicComponents.h"

namespace korvo {

enum TAngleViewType : uint8_t { avtDegree = 0, avtDecimalDegree = 1, avtRadian = 2 };

class TCustomAngleEdit : public QWidget {
    Q_OBJECT
public:
    explicit TCustomAngleEdit(QWidget* parent = nullptr);

    // The angle of the visible edit. Raises EConvertError with the edit's
    // error text when a number edit holds no valid number, and "Некорректное
    // значение угла" when the degrees-minutes-seconds text cannot be read.
    double AsRadian() const;
    // Rewrites all three edits (no OnChange).
    void SetAsRadian(double value);
    double AsDegree() const;
    void SetAsDegree(double value);

    // The notation of the selected list item; avtDegree when none is selected.
    TAngleViewType ViewType() const;
    void SetViewType(TAngleViewType value);
    // The format of the degrees-minutes-seconds text (Geomet::TAngleFormat).
    uint8_t AngleFormat() const noexcept { return angleFormat_; }
    void SetAngleFormat(uint8_t value);
    // Decimal places of both number edits.
    int Precision() const { return decimalEdit_->Precision(); }
    void SetPrecision(int value);
    // The gap in pixels between the edit and the list; never negative.
    int32_t Distance() const noexcept { return distance_; }
    void SetDistance(int32_t value);
    bool ViewTypeBoxVisible() const noexcept { return boxVisible_; }
    void SetViewTypeBoxVisible(bool value);
    bool ReadOnly() const { return radianEdit_->isReadOnly(); }
    void SetReadOnly(bool value);
    // The background colour of the three edits and the list.
    TColor EditorColor() const noexcept { return editorColor_; }
    void SetEditorColor(TColor value);
    // The "not a number" text of both number edits.
    const std::string& ErrorTemplate() const { return decimalEdit_->ErrorTemplateNotNumber(); }
    void SetErrorTemplate(const std::string& value);

    // The user changed the visible edit.
    const TControlNotifyEvent& OnChange() const noexcept { return onChange_; }
    void SetOnChange(TControlNotifyEvent handler) { onChange_ = std::move(handler); }
    const TControlNotifyEvent& OnViewChange() const noexcept { return onViewChange_; }
    void SetOnViewChange(TControlNotifyEvent handler) { onViewChange_ = std::move(handler); }

    TFloatEdit* DecimalDegreeEdit() const noexcept { return decimalEdit_; }
    QLineEdit* DegreeEdit() const noexcept { return degreeEdit_; }
    TFloatEdit* RadianEdit() const noexcept { return radianEdit_; }
    QComboBox* ViewTypeBox() const noexcept { return viewTypeBox_; }
    // The edit of the current notation.
    QLineEdit* VisibleEdit() const;

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLineEdit* EditOf(TAngleViewType type) const;
    std::array<QLineEdit*, 3> Edits() const { return {decimalEdit_, degreeEdit_, radianEdit_}; }
    // Whether the visible edit holds an angle that can be read.
    bool VisibleEditValid() const;
    // Writes the edits in types from value, with the updating flag set.
    void WriteEdits(double value, bool decimal, bool degree, bool radian);
    void VisibleEditChanged();
    void ViewTypeChanged();
    void UpdateBoxEnabled();
    void PlaceChildren();

    TFloatEdit* decimalEdit_;
    QLineEdit* degreeEdit_;
    TFloatEdit* radianEdit_;
    QComboBox* viewTypeBox_;
    int32_t distance_ = 3;
    uint8_t angleFormat_ = 0;
    bool boxVisible_ = true;
    bool updating_ = false;
    TColor editorColor_;
    TControlNotifyEvent onChange_;
    TControlNotifyEvent onViewChange_;
};

// The angle edit placed on forms.
class TAngleEdit : public TCustomAngleEdit {
    Q_OBJECT
public:
    using TCustomAngleEdit::TCustomAngleEdit;
};

} // namespace korvo
