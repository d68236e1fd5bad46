// Visual progress of long work that runs on the main thread.
//
// TProgress drives a progress bar and a caption label. The bar's range is its
// width in pixels, taken at Start, so a loop of any length repaints the bar
// and lets the application process its messages at most once per pixel.
//
// TStepByStep lists the steps of a task, one row each, with a mark for the
// current step (a triangle, bold text) and the finished ones (a check mark);
// rows in state 3 have grey text. Beginning and finishing steps starts and
// finishes its linked TProgress. A painting error is reported in a box
// titled "StepByStep" and goes no further. Main thread only.
#pragma once

#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Lists.h"

class QPainter;

namespace korvo {

class TProgress : public QObject {
    Q_OBJECT
public:
    explicit TProgress(QObject* owner = nullptr);

    QProgressBar* ProgressBar() const { return bar_; }
    // Also gives the bar the range 0..BarMax, BarPosition and Visible.
    void SetProgressBar(QProgressBar* bar);
    QLabel* ProgressLabel() const { return label_; }
    // Also gives the label Visible.
    void SetProgressLabel(QLabel* label);
    bool Visible() const noexcept { return visible_; }
    // Shows or hides the bar and the label.
    void SetVisible(bool value);

    int32_t Max() const noexcept { return max_; }
    int32_t Position() const noexcept { return position_; }
    // The bar's range and position in pixels.
    int32_t BarMax() const noexcept { return barMax_; }
    int32_t BarPosition() const noexcept { return barPosition_; }

    // Max := max, Position 0, the bar empty with the range of its width, the
    // label showing caption; then the pending messages are processed.
    void Start(const std::string& caption, int32_t max);
    // Position := value; when that moves the bar by a pixel (Max above 0) the
    // bar is repainted at once and the pending messages are processed.
    void SetPosition(int32_t value);
    void StepIt() { SetPosition(position_ + 1); }
    // The bar back to 0, the pending messages processed.
    void Finish();

protected:
    // The bar painted now.
    virtual void RepaintBar();
    // The application's pending messages processed.
    virtual void ProcessMessages();

private:
    void ApplyBarRange();

    QPointer<QProgressBar> bar_;
    QPointer<QLabel> label_;
    bool visible_ = true;
    int32_t max_ = 0;
    int32_t position_ = 0;
    int32_t barMax_ = 0;
    int32_t barPosition_ = 0;
};

// The state of a step row.
enum TStepState : uint8_t { ssPending = 0, ssCurrent = 1, ssDone = 2, ssGrayed = 3 };

class TStepByStep : public QWidget {
    Q_OBJECT
public:
    explicit TStepByStep(QWidget* parent = nullptr);

    // The current step's row; -1 before the first step.
    int Step() const noexcept { return step_; }
    const TStringList& Items() const noexcept { return items_; }
    // The rows of items, every one pending; the control is repainted.
    void SetItems(const TStringList& items);
    TProgress* Progress() const { return progress_; }
    void SetProgress(TProgress* progress) { progress_ = progress; }
    // The background of the rows, painted unless ParentBackground lets the
    // parent show through.
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    bool ParentBackground() const noexcept { return parentBackground_; }
    void SetParentBackground(bool value);

    // Every row pending; the linked progress at 0.
    void Reset();
    // Row index current, Step := index, the linked progress started.
    void BeginStep(int index, const std::string& caption, int32_t max);
    // Finishes the current step (if any) and begins the next row.
    void NextStep(const std::string& caption, int32_t max);
    void StepIt();
    // The current row done, the linked progress finished.
    void FinishStep();

    // Index -1 sets every row. A row out of range raises EStringListError.
    void SetState(int index, TStepState state);
    TStepState GetState(int index) const;
    // Row index: stacked from the top, as wide as the control.
    QRect GetItemRect(int index) const;
    void InvalidateItem(int index);
    // The height of one row: the text height of ">" and its text, plus 4.
    int RowHeight() const;
    // The height of all rows.
    int RowsHeight() const { return RowHeight() * items_.Count(); }
    // Every row whole: the mark's square and the widest text (bold, as the
    // current row draws it) by the height of all rows.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints one row: background, mark and text.
    virtual void DrawItem(QPainter& painter, int index, const QRect& rect);

private:
    void CheckIndex(int index) const;
    void ReportPaintError(const std::string& message);

    TStringList items_;
    std::vector<TStepState> states_; // one per row
    int step_ = -1;
    QPointer<TProgress> progress_;
    QColor color_;
    bool parentBackground_ = true;
};

} // namespace korvo
