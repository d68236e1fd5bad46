// The wizard "Выполнение операций": one page at a time (tabs hidden) chooses
// the source objects, the operation and its settings, then runs the
// operation of MassOperations.h with progress under the pages. The copy
// into another layer has four pages of its own: the target layer, the style
// pairs, the field pairs and the deletion of the source objects; the pairs
// are edited in two painted grids through pick lists.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringList>
#include <QTableWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "platform/Types.h"
#include "queries/MassOperations.h"

namespace korvo {

class TProjectView;
class TSelectedObjectList;

// The precision dialog "Настройка точности", laid out in units of its font.
class TFloatPrecisionForm : public TExForm {
    Q_OBJECT
public:
    explicit TFloatPrecisionForm(QWidget* parent = nullptr);

    QLabel* PromptLabel;
    QComboBox* DecimalsBox; // entry i: i decimals
    QPushButton* OkButton;
    QPushButton* CancelButton;
};

// The dialog on decimals (entry 2 preselected outside 0-8); true with the
// choice when confirmed.
bool AskFloatPrecision(int32_t& decimals);

// A grid of two columns, the first fixed, one header row and one row per
// pair; its cells are painted from CellText. A press on a data cell of the
// second column, or Enter or Space, asks OnChoose for the row.
class TConvertGrid : public QTableWidget {
    Q_OBJECT
public:
    TConvertGrid(QWidget* parent, const char* firstHeader, const char* secondHeader);

    std::function<std::string(int row, int column)> CellText;
    std::function<void(int row)> OnChoose;
    // One row per pair; the first column half the width.
    void SetRowCount(int rows);
    // The screen rectangle of a cell.
    TRect CellScreenRect(int row, int column) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SizeColumns();
};

class TMassOperationsForm : public TExForm, public TMassOperationHost {
    Q_OBJECT
public:
    enum TPage : int {
        SourceScopePage,
        OperationPage,
        ChangeStylePage,
        DeleteShapePage,
        SemDataPage,
        CopyObjectsTargetLayerPage,
        CopyObjectsStylesSettingsPage,
        CopyObjectsSemDataSettingsPage,
        CopyObjectsDeletionSettingsPage
    };
    // Selected objects above this show the warning.
    static constexpr int32_t kWarnSelectedCount = 500;

    explicit TMassOperationsForm(QWidget* parent = nullptr);
    ~TMassOperationsForm() override;

    // Binds the wizard to the view's active layer and the selection.
    void Bind(TProjectView& view, TSelectedObjectList* selection);

    QLabel* WarningPanel;
    QStackedWidget* Pages;
    QLabel* PageCaption;
    // SourceScopePage.
    QPushButton* SelectedObjectsButton;
    QPushButton* AllObjectsButton;
    // OperationPage.
    QPushButton* CopyObjectsButton;
    QPushButton* ChangeStyleButton;
    QPushButton* DeleteShapeButton;
    QPushButton* SemDataButton;
    // ChangeStylePage and DeleteShapePage.
    QTreeWidget* ChangeStyleList;
    QComboBox* TargetStyleBox;
    QTreeWidget* DeleteStyleList;
    // SemDataPage.
    QTreeWidget* FieldsTree;
    QLabel* NoFieldPanel;
    QGroupBox* FieldGroup;
    QListWidget* KindList;
    QLabel* DescriptionLabel;
    QPushButton* SettingsButton;
    // The copy pages.
    QTreeWidget* CopyToLayers;
    QAction* FindLayerAction;
    QCheckBox* OnlyProjectLayersCheck;
    TConvertGrid* ConvertStylesGrid;
    TConvertGrid* ConvertFieldsGrid;
    std::vector<QRadioButton*> CopyDeleteSrc;
    // Under the pages.
    QLabel* ProgressLabel;
    QProgressBar* ProgressBar;
    QPushButton* BackButton;
    QPushButton* ExecuteButton;
    QPushButton* CloseButton;

    // The pick list of the grids (ShowPickList unless replaced).
    std::function<bool(const TRect& anchor, const QStringList& items, int& index)> PickList;

    int32_t Scope() const noexcept { return scope_; }
    TPage Page() const { return static_cast<TPage>(Pages->currentIndex()); }
    TLayer* ActiveLayer() const noexcept { return layer_.Get(); }
    TLayer* CopyTarget() const noexcept { return copyTarget_.Get(); }
    TConvertStyleList& ConvertStyles() noexcept { return convertStyles_; }
    TConvertFieldList& ConvertFields() noexcept { return convertFields_; }
    const TDstStyleInfoList& DstStyles() const noexcept { return dstStyles_; }
    const TSrcFieldInfoList& SrcFields() const noexcept { return srcFields_; }
    // The objects changed or copied by the last run.
    int32_t LastCount() const noexcept { return lastCount_; }

    // Navigation, as the buttons do it.
    void ChooseScope(int32_t scope);
    void ChooseOperation(TPage page);
    void GoBack();
    // "Выполнить": "Далее >" on the first copy pages, else the run.
    void ExecuteClick();
    // The text of the warning panel; empty when it is hidden.
    std::string WarningText() const;

    // The attribute-data page: the setter of a field node, the choice of a kind.
    TSetField* SetterOf(QTreeWidgetItem* node) const;
    void ChooseKind(int32_t kind);
    void ConfigureSetter();
    // Checks or unchecks every style of list.
    static void CheckAllStyles(QTreeWidget* list, bool checked);
    // The target tree again, keeping the selected object.
    void BuildTargetTree();
    // The choice of a pair of a grid's row.
    void ChooseStyle(int row);
    void ChooseField(int row);

    // ---- TMassOperationHost
    void ProgressStart(int32_t total) override;
    void ProgressStep() override;
    void ProgressText(const std::string& text) override;
    void ProgressEnd() override;

private:
    void SetPage(TPage page);
    void UpdateState();
    void FillStyleList(QTreeWidget* list);
    std::vector<std::string> CheckedStyleIDs(QTreeWidget* list) const;
    void BuildFieldsTree();
    bool AnySetterChosen() const;
    void ShowSetter();
    void ChooseCopyTarget();
    TStoredObject* SelectedTargetObject() const;
    void GoNextCopyPage();
    void RunOperation(TPage page);
    TMassOperationSource Source();
    // The report of a run.
    void Report(const char* format, int32_t count, bool always);

    TProjectView* view_ = nullptr;
    TSelectedObjectList* selection_ = nullptr;
    ComPtr<TLayer> layer_;
    int32_t scope_ = 0;
    // The layer's styles in its order; the lists' items carry indexes into it.
    TStyleRefs styles_;
    std::vector<std::unique_ptr<TSetField>> setters_;
    bool showingSetter_ = false;
    bool choosing_ = false;
    int32_t lastCount_ = 0;
    // The copy.
    ComPtr<TLayer> copyTarget_;
    std::vector<ComPtr<TStoredObject>> targetTreeObjects_;
    TDstStyleInfoList dstStyles_;
    TConvertStyleList convertStyles_;
    TSrcFieldInfoList srcFields_;
    TConvertFieldList convertFields_;
};

// Nothing without an active layer view; else the wizard, modal.
void ShowMassOperationsForm(TProjectView* view, TSelectedObjectList* selection);

} // namespace korvo
