// The shape creator's coordinate form "Координаты": the user builds the shape
// the creator draws from typed values, one contour command at a time: a move
// or a line by coordinates, azimuth and distance, or angle and distance; an
// arc by its end point and a point on it, its centre or its convexity; or a
// closing. A grid lists the commands entered so far.
//
// The creator owns the form; while the creator is in an edit window the
// form's controls (all on Panel) live on the window's context page. The form
// follows the creator's state: after every cursor move its fields show the
// edge the cursor would make; typing switches the creator to the form
// (OnEditingChange). Changes the form makes itself (Updating above 0) raise
// no event. Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>

#include "editing/ZeEditors.h"
#include "geometry/Complex.h"
#include "geometry/Geomet.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace korvo {

class TContextPage;
class TFloatEdit;
class TPrefs;
class TShapeCreator;
class TXDrawGrid;

// The preference keys of the form (integers, empty identifier).
inline constexpr const char* kShapeCreatorLineTypeKey = "ShapeCreatorForm.LineType";
inline constexpr const char* kShapeCreatorArcTypeKey = "ShapeCreatorForm.ArcType";
inline constexpr const char* kShapeCreatorLineAngleTypeKey = "ShapeCreatorForm.LineAngleType";
// The warning shown when a typed centre lies off the circle through the arc's points.
inline constexpr const char* kShapeCreatorCenterWarning =
    "Неточный ввод значений!\r\nРасстояния от начальной и конечной точек дуги до центра не совпадают.\r\n"
    "Координаты центра дуги будут изменены.";

class TShapeCreatorForm : public QWidget {
public:
    TShapeCreatorForm();
    ~TShapeCreatorForm() override;

    QWidget* Panel;
    QComboBox* CmdTypeCbx;
    QStackedWidget* CmdTypeNotebook;
    QComboBox* LineCbx;
    QStackedWidget* LineNotebook;
    TFloatEdit *LineCoordX, *LineCoordY;
    QLineEdit* LineAzimAzimEdit;
    TFloatEdit* LineAzimDistEdit;
    QLineEdit* LineAngleAngleEdit;
    TFloatEdit* LineAngleDistEdit;
    QWidget* LineAngleTypeRGroup;
    QRadioButton *LineAngleLeft, *LineAngleRight;
    TFloatEdit *ArcX, *ArcY;
    QComboBox* ArcCbx;
    QStackedWidget* ArcNotebook;
    TFloatEdit *ArcPointX, *ArcPointY, *ArcCenterX, *ArcCenterY;
    QCheckBox* ArcCenterDirChBox;
    TFloatEdit* ArcConvexityConvexityEdit;
    QPushButton *CreateBtn, *ApplyBtn, *UndoBtn;
    TXDrawGrid* Grid;

    std::function<void(int32_t type)> OnCommandType;
    std::function<void(const ContoursAndComplex::TContourCommand& command)> OnApply;
    std::function<void()> OnUndo;
    std::function<void()> OnCreate;
    std::function<void(bool editing)> OnEditingChange;

    TShapeCreator* Creator() const noexcept { return creator_; }
    TContextPage* Page() const noexcept { return page_; }
    const Geomet::TDPoint& NextPoint() const noexcept { return nextPoint_; }
    const Geomet::TDPoint& LastPoint() const noexcept { return lastPoint_; }
    const Geomet::TDPoint& PartStart() const noexcept { return partStart_; }
    double NextDirection() const noexcept { return nextDirection_; }
    double LastDirection() const noexcept { return lastDirection_; }
    int32_t Precision() const noexcept { return precision_; }
    bool Updating() const noexcept { return updating_ > 0; }
    int32_t CommandType() const;
    // 0 "Левый", 1 "Правый".
    int32_t LineAngleType() const;
    void SetLineAngleType(int32_t index);

    void Init(TShapeCreator* creator, const ContoursAndComplex::TContour* contour, TPrefs* prefs);
    void Attach(TContextPage* page);
    void SaveSettings();
    void SetState(const Geomet::TDPoint& nextPoint, const Geomet::TDPoint& lastPoint, bool recompute,
                  double lastDirection, double nextDirection, const Geomet::TDPoint& partStart);
    void SetCommandType(int32_t type);
    void UpdateValues();
    // The command the fields describe; with silent a failure answers false instead of raising.
    bool AcceptCommand(ContoursAndComplex::TContourCommand& command, bool silent);
    void RefreshGrid();
    void RefreshRows(int32_t first, int32_t last);
    void WindowNotify(TEditWindowEvent event);
    bool IsYMirrored() const;
    void UpdatePrecision();
    // The text of a grid cell as it is drawn.
    QString CellText(int col, int row) const;
    // The handlers of the buttons.
    void ApplyClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TUpdating;
    void UpdateCommandPage();
    void UpdateLineValues();
    void UpdateArcValues();
    Geomet::TDPoint AcceptLines();
    double AcceptArcs(const Geomet::TDPoint& endPoint, bool silent);
    void FieldChanged();
    void LayoutColumns();
    void DrawCell(QPainter& painter, int col, int row, const QRect& rect);

    TShapeCreator* creator_ = nullptr;
    const ContoursAndComplex::TContour* contour_ = nullptr;
    TPrefs* prefs_ = nullptr;
    TContextPage* page_ = nullptr;
    Geomet::TDPoint nextPoint_;
    Geomet::TDPoint lastPoint_;
    Geomet::TDPoint partStart_;
    double nextDirection_ = 0;
    double lastDirection_ = 0;
    int32_t precision_ = 4;
    int32_t updating_ = 0;
};

} // namespace korvo
