// Properties pages of areas, vector maps, layers and raster maps. Each page
// fills its frame from the stored object (LoadFromObject) and checks and
// writes it back (SaveToObject); a refused value raises EProperties naming
// the control, which fails the apply and keeps the page modified. Changes
// that alter drawing are published to every client as map-image changes.
#pragma once

#include <QFrame>

#include <memory>
#include <string>

#include "explorer/BrowsedStoredObjects.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace korvo {

class TColorPalette;
class TTransformData;

// A text as a number, "," or "." as the decimal point; raises EConvertError.
double ExplorerTextToFloat(const std::string& text);
// A denominator text as a scale: 1/n, 0 for 0; bad text raises.
double ExplorerDenominatorToScale(const std::string& text);
// A scale as its denominator text ("0" for 0).
std::string ExplorerScaleToDenominator(double scale);

// Caption panel shared by the pages: the object's name, a note, apply and
// revert buttons shown while the page is modified.
class TBrowsedDbFrame : public QFrame {
public:
    TBrowsedDbFrame(const char* note, QWidget* parent = nullptr);
    QLabel* Caption = nullptr;
    QPushButton* ApplyChangesButton = nullptr;
    QPushButton* RevertChangesButton = nullptr;
    // A labelled line edit added to the frame's body.
    QLineEdit* AddEdit(const char* label, int maxLength = 0);
    // A widget added to the frame's body.
    void AddWidget(QWidget* widget, int stretch = 0);
    // A button running the named action of the window holding the page.
    QPushButton* AddActionButton(const char* caption, const char* actionName);
};

// The base of the pages below: the caption panel and its buttons.
class TBrowsedDbProperties : public TStoredObjectProperties {
public:
    TBrowsedDbFrame* DbFrame() const noexcept { return frame_; }

protected:
    QWidget* CreateFrame() override;
    virtual const char* Note() const = 0;
    // The page's frame; the base makes a plain one with the note.
    virtual TBrowsedDbFrame* NewFrame() { return new TBrowsedDbFrame(Note()); }
    // Adds the page's controls to the frame.
    virtual void Build(TBrowsedDbFrame& frame) = 0;
    void DoModified() override;
    // An edit whose changes begin an edit of the page.
    QLineEdit* Edit(const char* label, int maxLength = 0);
    // The changes of edit begin an edit of the page.
    QLineEdit* Watch(QLineEdit* edit);

private:
    TBrowsedDbFrame* frame_ = nullptr;
};

// The area's frame: its name and bounds and the buttons creating a vector
// map, a raster map and a project (the explorer window's actions).
class TBrowsedAreaFrame final : public TBrowsedDbFrame {
public:
    explicit TBrowsedAreaFrame(QWidget* parent = nullptr);
    QLineEdit* AreaName = nullptr;
    QLineEdit* BoundsX1 = nullptr;
    QLineEdit* BoundsY1 = nullptr;
    QLineEdit* BoundsX2 = nullptr;
    QLineEdit* BoundsY2 = nullptr;
    QPushButton* NewVectMapButton = nullptr;
    QPushButton* NewRasterMapButton = nullptr;
    QPushButton* NewProjectButton = nullptr;
};

class TBrowsedAreaProperties final : public TBrowsedDbProperties {
public:
    TBrowsedAreaProperties() { InitFrame(); }
    TBrowsedAreaFrame& Frame() const { return static_cast<TBrowsedAreaFrame&>(*DbFrame()); }

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры территории"; }
    TBrowsedDbFrame* NewFrame() override { return new TBrowsedAreaFrame; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;
};

// The vector map's and the layer's page: a name and a visible scale range.
class TBrowsedScaleRangeProperties : public TBrowsedDbProperties {
public:
    QLineEdit* NameEdit = nullptr;
    QLineEdit* VisibleMin = nullptr;
    QLineEdit* VisibleMax = nullptr;

protected:
    void LoadFromObject() override;
    bool SaveToObject() override;
    void BuildRange(TBrowsedDbFrame& frame, const char* nameLabel, int maxLength);
};

class TBrowsedVectMapProperties final : public TBrowsedScaleRangeProperties {
public:
    TBrowsedVectMapProperties() { InitFrame(); }

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры векторной карты"; }
    void Build(TBrowsedDbFrame& frame) override;
};

class TBrowsedLayerProperties final : public TBrowsedScaleRangeProperties {
public:
    TBrowsedLayerProperties() { InitFrame(); }

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры слоя"; }
    void Build(TBrowsedDbFrame& frame) override;
};

// The raster map's frame: its controls and, beside them, the copies the
// page edits: the colour of monochrome rasters and the transformation
// parameters (owned).
class TBrowsedRasterMapFrame final : public TBrowsedDbFrame {
public:
    explicit TBrowsedRasterMapFrame(QWidget* parent = nullptr);
    ~TBrowsedRasterMapFrame() override;
    QLineEdit* MapName = nullptr;
    QLineEdit* VisibleMin = nullptr;
    QLineEdit* VisibleMax = nullptr;
    QComboBox* OriginalRasterSystem = nullptr;
    TColorPalette* ColorPalette = nullptr;
    QPushButton* RastersTransform = nullptr;
    QLineEdit* SizeX = nullptr;
    QLineEdit* SizeY = nullptr;
    QLineEdit* OffsetX = nullptr;
    QLineEdit* OffsetY = nullptr;
    QLineEdit* DivX = nullptr;
    QLineEdit* DivY = nullptr;
    QLineEdit* StartX = nullptr;
    QLineEdit* StartY = nullptr;
    QLineEdit* StepX = nullptr;
    QLineEdit* StepY = nullptr;
    int32_t Color = 0;
    TTransformData& Transform() const { return *transform_; }

private:
    std::unique_ptr<TTransformData> transform_;
};

class TBrowsedRasterMapProperties final : public TBrowsedDbProperties {
public:
    TBrowsedRasterMapProperties() { InitFrame(); }
    TBrowsedRasterMapFrame& Frame() const { return static_cast<TBrowsedRasterMapFrame&>(*DbFrame()); }
    // Runs the transformation dialog on the frame's copy; OK begins an edit.
    void EditTransform();

protected:
    const char* Note() const override { return "Здесь Вы можете изменить параметры растровой карты"; }
    TBrowsedDbFrame* NewFrame() override { return new TBrowsedRasterMapFrame; }
    void Build(TBrowsedDbFrame& frame) override;
    void LoadFromObject() override;
    bool SaveToObject() override;

private:
    void ShowColor();
};

// The page of the plain items: the object's caption.
class TBrowsedDbPlainProperties final : public TBrowsedDbProperties {
public:
    TBrowsedDbPlainProperties() { InitFrame(); }

protected:
    const char* Note() const override { return ""; }
    void Build(TBrowsedDbFrame&) override {}
    void LoadFromObject() override;
};

} // namespace korvo
