// Editing affine transformation data step by step: the four step dialogs
// (translation, scaling, shear, rotation), the list control that shows the
// steps of one TTransformData and edits, reorders, copies and pastes them,
// and the dialog around that control.
//
// Every command of the control runs inside its update bracket: OnChanging
// fires when the outermost bracket opens, OnChanged when it closes after the
// data changed. The step to select after a command is posted to the control
// and selected once the list has been rebuilt.
//
// Clipboard: the data's stream form travels as a block (32-bit length and
// the text) of the format registered under kTransformDataClipboardFormatName;
// the text of the composed transformation's parts goes beside it as plain
// text, in the same clipboard change. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "baseui/ControlEvents.h"
#include "baseui/FormUtils.h"
#include "baseui/GraphicComponents.h"
#include "baseui/XListView.h"
#include "geometry/Transformer.h"
#include "layouts/AngleEdits.h"

namespace korvo {

// The name of the clipboard format of transformation data.
constexpr const char* kTransformDataClipboardFormatName =
    "ZENDRAX_TRANSFORM_DATA_{5B0E3C91-7A42-4D6F-8E13-C2A94F6D0B57}";

// The unit's start-up: registers the clipboard format.
void InitTransformControlUnit();
// The number of the clipboard format (registered on first use when the
// start-up has not run).
uint32_t TransformDataClipboardFormat();

// A step dialog of two numbers: "По Х:" and "По Y:".
class TTransformXYForm : public TExForm {
    Q_OBJECT
public:
    TTransformXYForm(const std::string& caption, QWidget* parent = nullptr);

    TFloatEdit* XEdit;
    TFloatEdit* YEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    // Closes with OK when both numbers are valid; else reports the error.
    void OkClick();
};

// The rotation dialog: "Угол" with an angle edit (radians).
class TTransformRotationForm : public TExForm {
    Q_OBJECT
public:
    explicit TTransformRotationForm(QWidget* parent = nullptr);

    TAngleEdit* AngleEdit;
    QPushButton* OkButton;
    QPushButton* CancelButton;

private:
    void OkClick();
};

// Each shows its dialog modally, centred on owner; True and the new values
// only when it closed with OK.
bool EditTranslation(QWidget* owner, double& x, double& y);
bool EditScaling(QWidget* owner, double& x, double& y);
bool EditShear(QWidget* owner, double& x, double& y);

class TTransformControl : public QWidget {
    Q_OBJECT
public:
    // The commands of the buttons and the context menu.
    enum TCommand {
        cmAddTranslation,
        cmAddScaling,
        cmAddRotation,
        cmAddShear,
        cmEdit,
        cmDelete,
        cmClear,
        cmMoveUp,
        cmMoveDown,
        cmCopy,
        cmPaste,
        kCommandCount
    };

    explicit TTransformControl(QWidget* parent = nullptr);
    ~TTransformControl() override;

    // Copies source's steps in (inside an update bracket).
    void SetData(const TTransformData& source);
    // Copies the control's steps into target.
    void GetData(TTransformData& target) const;
    const TTransformData& Data() const noexcept { return data_; }

    // The rotation dialog, centred over this control.
    bool EditRotation(double& angle);

    // Runs a command inside an update bracket; errors reach the caller.
    void Execute(TCommand command);
    // The selected step's index; -1 when none is selected.
    int SelectedIndex() const;
    // Selects and focuses the step at index (nothing for another index).
    void SelectIndex(int index);

    TXListView* List;
    QWidget* Panel;
    // The panel's buttons in their order from the top.
    std::array<QPushButton*, 9> Buttons{};
    QMenu* Menu;
    QMenu* AddMenu;
    // The menu's actions by command.
    std::array<QAction*, kCommandCount> Actions{};

    const TControlNotifyEvent& OnChanging() const noexcept { return onChanging_; }
    void SetOnChanging(TControlNotifyEvent handler) { onChanging_ = std::move(handler); }
    const TControlNotifyEvent& OnChanged() const noexcept { return onChanged_; }
    void SetOnChanged(TControlNotifyEvent handler) { onChanged_ = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BeginUpdate();
    void EndUpdate();
    void DataChanged();
    // Rebuilds the list, keeping the selected step selected.
    void Reload();
    // Selects the step once the list has been rebuilt.
    void PostSelect(const TTransformItem* item);
    // Runs a command from a button, the menu or a key: errors are reported.
    void RunCommand(TCommand command, bool confirmDelete = false);

    TTransformItem* SelectedItem() const;
    void AddStep(std::unique_ptr<TTransformItem> step);
    // The step's dialog; True when it closed with OK and the step took the values.
    bool EditStep(TTransformItem& step);
    void DeleteSelected();
    void MoveSelected(int by);
    void CopyToClipboard() const;
    void PasteFromClipboard();

    TTransformData data_;
    int updateCount_ = 0;
    bool changed_ = false;
    bool destroying_ = false;
    TControlNotifyEvent onChanging_;
    TControlNotifyEvent onChanged_;
};

// "Параметры трансформации": one transformation control, "Ok" and "Отмена".
class TTransformForm : public TExForm {
    Q_OBJECT
public:
    explicit TTransformForm(QWidget* parent = nullptr);

    TTransformControl* TransformControl;
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

// The dialog with caption over a copy of data; on OK the steps go back into
// data and the result is True.
bool EditTransformParams(QWidget* owner, const std::string& caption, TTransformData& data);

} // namespace korvo
