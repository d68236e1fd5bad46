// The map transformation wizard "Трансформация карты": page 0 chooses a new
// transformation or resuming one, page 1 the layers, page 2 the steps (the
// affine steps, inversion and the per-vertex script) and the file they are
// written to, page 3 applies a file to the database. The work itself is in
// MapTransformFiles.h; the wizard adds pages, progress and the stop button.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "baseui/FormUtils.h"
#include "geometry/GeometAffine.h"
#include "queries/MapTransformFiles.h"
#include "queries/TransformScripts.h"

namespace korvo {

class TGisDatabase;

// One step of the transformation.
class TTrItem {
public:
    virtual ~TTrItem() = default;
    virtual void Apply(Geomet::TAffineTransform& transform) const = 0;
    virtual std::string GetText() const = 0;
    // True when the user confirmed the step's dialog.
    virtual bool Edit(QWidget* owner) = 0;
};

class TTrTranslation : public TTrItem {
public:
    double dX = 0, dY = 0;
    void Apply(Geomet::TAffineTransform& transform) const override { transform.Translate(dX, dY); }
    std::string GetText() const override;
    bool Edit(QWidget* owner) override;
};

class TTrScaling : public TTrItem {
public:
    double Sx = 1, Sy = 1;
    void Apply(Geomet::TAffineTransform& transform) const override { transform.Scale(Sx, Sy); }
    std::string GetText() const override;
    bool Edit(QWidget* owner) override;
};

class TTrRotation : public TTrItem {
public:
    double Angle = 0; // radians
    void Apply(Geomet::TAffineTransform& transform) const override { transform.Rotate(Angle); }
    std::string GetText() const override;
    bool Edit(QWidget* owner) override;
};

// A page's progress: a label, "Стоп !" and a bar; hidden until a phase runs.
struct TMapTransformProgressPanel {
    QWidget* Panel = nullptr;
    QLabel* Label = nullptr;
    QPushButton* StopButton = nullptr;
    QProgressBar* Bar = nullptr;
};

class TMapTransformForm : public TExForm {
    Q_OBJECT
public:
    explicit TMapTransformForm(QWidget* parent = nullptr);
    ~TMapTransformForm() override;

    // Fills the layer tree from the database's areas, vector maps and layers.
    void Fill(TGisDatabase& database);

    QStackedWidget* Pages;
    // Page 0.
    QRadioButton* NewTransformRadio;
    QRadioButton* ResumeTransformRadio;
    // Page 1.
    QTreeWidget* LayersTree;
    QAction* FindAction; // "Найти ...": the tree search
    // Page 2.
    QPushButton* AddTranslationButton;
    QPushButton* AddScalingButton;
    QPushButton* AddRotationButton;
    QTreeWidget* TrList;
    QPushButton* UpButton;
    QPushButton* DownButton;
    QPushButton* EditButton;
    QPushButton* DeleteButton;
    QPushButton* ClearButton;
    QCheckBox* InverseCheck;
    QPushButton* FunctionButton;
    QLineEdit* OutputFileName;
    QPushButton* OutputBrowseButton;
    TMapTransformProgressPanel WriteProgress;
    // Page 3.
    QLineEdit* InputFileName;
    QPushButton* InputBrowseButton;
    TMapTransformProgressPanel ApplyProgress;
    // Under the pages.
    QPushButton* BackButton;
    QPushButton* NextButton;
    QPushButton* CancelButton;

    TTransformScript& Script() { return script_; }
    // Appends a step (its caption to the list).
    void AddStep(std::unique_ptr<TTrItem> step);
    // Creates a step and keeps it when its dialog is confirmed.
    void AddEditedStep(std::unique_ptr<TTrItem> step);
    const std::vector<std::unique_ptr<TTrItem>>& Steps() const { return steps_; }
    // The steps in order, inverted when asked; Mirrored follows the scalings.
    void BuildTransform();
    const Geomet::TAffineTransform& Transform() const { return transform_; }
    bool Mirrored() const { return mirrored_; }
    // The checked layers in tree order.
    std::vector<TLayer*> CheckedLayers() const;

    void GoNext();
    void GoBack();
    // Between objects: pending events, then the question when a stop was requested.
    void StopCheck();
    bool StopRequested() const { return stopRequested_; }
    void RequestStop() { stopRequested_ = true; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ClearLayersTree();
    void SetPage(int index);
    void UpdateButtons();
    void WriteFile();
    void ApplyFile();
    // Shows panel, disables the page's controls for the run of work.
    template <class Work> void RunPhase(TMapTransformProgressPanel& panel, QWidget* page, Work work);
    TMapTransformProgress Progress(TMapTransformProgressPanel& panel);
    void EditSelectedStep();
    void DeleteSelectedStep();
    void MoveSelectedStep(int delta);
    void ClearSteps();
    bool BrowseFile(QLineEdit* edit, bool forSave);

    TGisDatabase* database_ = nullptr;
    TTransformScript script_{"VBScript"};
    std::vector<std::unique_ptr<TTrItem>> steps_;
    Geomet::TAffineTransform transform_;
    bool mirrored_ = false;
    bool stopRequested_ = false;
    bool busy_ = false;
};

// Shows the wizard for the open database; without one the error
// "Ошибка преобразования карты: не открыт проект.".
void ShowMapTransformForm(TGisDatabase* database);

} // namespace korvo
