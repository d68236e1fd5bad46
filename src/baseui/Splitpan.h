// Split panes: a frame window that lays out two or more panes side by side
// (stHSplit) or one above the other (stVSplit), with splitter bars between
// them that the user drags. A TPane owns no window: it names one child
// control of the frame, placed into the pane's area, and may draw a caption
// band with a close button above it. Pane sizes are kept as fractions of the
// frame (hundredths of a percent), so the panes keep their proportions when
// the frame is resized; GetSizesStr/SetSizesStr keep them as a short text.
//
// Invariants: a pane is in its frame's list exactly while its Frame() is that
// frame; Pos/Extent are the results of the last layout; HotTimer runs exactly
// while a close button is hot or pressed (HotPane set).
#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "baseui/ControlEvents.h"
#include "platform/Exceptions.h"
#include "platform/Types.h"

class QRubberBand;
class QTimer;

namespace korvo {

class TCanvas;
class TPaneFrame;

// A component name refused ("A component named X already exists").
KORVO_DECLARE_EXCEPTION(EComponentError, Exception);

enum TSplitType { stHSplit = 0, stVSplit = 1 };
enum class TPaneBorderStyle { bsNone, bsSingle };

// The five rectangles of a pane, in the frame's client coordinates.
struct TPaneRects {
    TRect Outer;
    TRect Caption;
    TRect CloseButton;
    TRect Control;
    TRect Splitter;
};

class TPane : public QObject {
    Q_OBJECT
public:
    explicit TPane(QObject* owner = nullptr);
    ~TPane() override; // leaves its frame

    TPaneFrame* Frame() const noexcept { return frame_; }
    // Leaves the current frame and joins frame (nullptr: only leaves).
    void SetFrame(TPaneFrame* frame);

    // The control placed in the pane (not owned; cleared when it is destroyed).
    QWidget* Control() const noexcept { return control_; }
    void SetControl(QWidget* control);

    const std::string& Caption() const noexcept { return caption_; }
    void SetCaption(const std::string& caption);

    // Where the pane ends along the split axis, in hundredths of a percent.
    int32_t Size() const noexcept { return size_; }
    // Size / 100 rounded, halves to even; 100 for the last pane of its frame
    // and for a pane without a frame.
    int Percent() const;
    void SetPercent(int percent);

    TPaneBorderStyle BorderStyle() const noexcept { return borderStyle_; }
    void SetBorderStyle(TPaneBorderStyle style);
    bool Ctl3D() const noexcept { return ctl3D_; }
    void SetCtl3D(bool value);
    bool ParentCtl3D() const noexcept { return parentCtl3D_; }
    void SetParentCtl3D(bool value);
    const QFont& Font() const noexcept { return font_; }
    // A font of the pane's own: clears ParentFont and refreshes the frame.
    void SetFont(const QFont& font);
    bool ParentFont() const noexcept { return parentFont_; }
    void SetParentFont(bool value);
    bool CaptionVisible() const noexcept { return captionVisible_; }
    void SetCaptionVisible(bool value);
    bool CloseButton() const noexcept { return closeButton_; }
    void SetCloseButton(bool value);

    bool Visible() const noexcept { return visible_; }
    // Lays the frame out again, shows or hides the control, fires OnChangeVisible.
    void SetVisible(bool value);

    // The least extent in pixels (default: the vertical scroll bar's width).
    int32_t MinSize() const noexcept { return minSize_; }
    void SetMinSize(int32_t value);

    // Start and length along the split axis, from the last layout.
    int32_t Pos() const noexcept { return pos_; }
    int32_t Extent() const noexcept { return extent_; }

    TPaneRects GetRects() const;

    // A click on the caption.
    const TControlNotifyEvent& OnClick() const noexcept { return onClick_; }
    void SetOnClick(TControlNotifyEvent handler) { onClick_ = std::move(handler); }
    const TControlNotifyEvent& OnChangeVisible() const noexcept { return onChangeVisible_; }
    void SetOnChangeVisible(TControlNotifyEvent handler) { onChangeVisible_ = std::move(handler); }

    // Fires OnClick.
    virtual void Click();

private:
    friend class TPaneFrame;
    // Lays the frame out again when there is one.
    void Changed();
    // The frame's font or Ctl3D changed.
    void ParentFontChanged();
    void ParentCtl3DChanged();
    // Draws the pane into the frame's canvas.
    void Draw(TCanvas& canvas) const;

    TPaneFrame* frame_ = nullptr;
    QPointer<QWidget> control_;
    std::string caption_;
    int32_t size_ = 10000;
    TPaneBorderStyle borderStyle_ = TPaneBorderStyle::bsSingle;
    bool ctl3D_ = true;
    bool parentCtl3D_ = true;
    QFont font_;
    bool parentFont_ = true;
    bool captionVisible_ = true;
    bool closeButton_ = false;
    TControlNotifyEvent onClick_;
    TControlNotifyEvent onChangeVisible_;
    bool visible_ = true;
    int32_t pos_ = 0;
    int32_t extent_ = 0;
    int32_t minSize_;
    std::string objectName_; // the name before the latest rename
};

class TPaneFrame : public QWidget {
    Q_OBJECT
public:
    explicit TPaneFrame(QWidget* parent = nullptr);
    ~TPaneFrame() override; // frees the panes from the last to the first

    // The pane recorded as holding the focus (nullptr: none).
    TPane* ActivePane() const noexcept { return activePane_; }
    void SetActivePane(TPane* pane);

    // Appends pane (which the frame then owns) and sets its Frame.
    void AddPane(TPane* pane);
    // Takes pane out (the caller owns it again); the new last pane gets 10000.
    void RemovePane(TPane* pane);
    int PaneCount() const noexcept { return int(panes_.size()); }
    TPane* GetPane(int index) const;

    TSplitType SplitType() const noexcept { return splitType_; }
    void SetSplitType(TSplitType type);
    // True: the panes follow the mouse while a splitter is dragged; false:
    // only an outline moves.
    bool FullResize() const noexcept { return fullResize_; }
    void SetFullResize(bool value) { fullResize_ = value; }
    bool Ctl3D() const noexcept { return ctl3D_; }
    void SetCtl3D(bool value);

    // The form designer's frame: every pane is shown, close buttons take no
    // clicks, and a click on a caption selects its pane in the designer
    // (OnDesignerSelect) instead of clicking it.
    bool Designing() const noexcept { return designing_; }
    void SetDesigning(bool value);
    const std::function<void(TPane* pane)>& OnDesignerSelect() const noexcept { return onDesignerSelect_; }
    void SetOnDesignerSelect(std::function<void(TPane* pane)> handler) { onDesignerSelect_ = std::move(handler); }
    // The designer's question whether the frame takes the mouse at a client
    // point itself: 1 while a splitter is dragged, on the splitter of any
    // pane but the last and on a caption; else 0.
    int DesignHitTest(int x, int y) const;
    // While designing, renaming the frame (setObjectName) renames the panes
    // of its owner whose names begin with its old name: the new name takes
    // the old one's place. A name that another object of the owner has is
    // refused (EComponentError to the application's report).

    // A frame built all at once (loading): no change lays it out until
    // Loaded, which lays it out once.
    void BeginLoading();
    bool Loading() const noexcept { return loading_; }
    void Loaded();

    // Fired when the user has dropped a dragged splitter.
    const TControlNotifyEvent& OnResize() const noexcept { return onResize_; }
    void SetOnResize(TControlNotifyEvent handler) { onResize_ = std::move(handler); }

    // The panes' sizes in list order, separated by one blank ("3500 10000").
    std::string GetSizesStr() const;
    // Reads unsigned numbers (any run of non-digits separates them) into the
    // sizes of all panes but the last, in list order, then lays out again. A
    // number above 10000 is taken as 10000.
    void SetSizesStr(const std::string& text);

    // The width of a splitter bar along the split axis, less one.
    int SplitterWidth() const;
    // Positions the panes and their controls, then repaints.
    void Realign();

    // What lies at a client point: 0 nothing, 1 caption, 2 close button,
    // 3 splitter; pane is the pane it belongs to (nullptr with 0).
    int HitTest(int x, int y, TPane*& pane) const;
    // The splitter rectangle of pane for extent (0: its Extent), as the drag outline uses it.
    TRect GetSplitterRect(const TPane* pane, int extent = 0) const;

    // The close button under the mouse and its state: 0 normal, 1 pressed, 2 hot.
    TPane* HotPane() const noexcept { return hotPane_; }
    int HotState() const noexcept { return hotState_; }
    // 0 idle, 1 a close button is pressed, 2 a splitter is dragged.
    int MouseState() const noexcept { return mouseState_; }
    // The outline shown while a splitter is dragged without FullResize.
    const QRubberBand* DragOutline() const noexcept { return dragOutline_; }
    const QTimer& HotTimer() const noexcept { return *hotTimer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class TPane;
    void CalcPositions();
    // Laid out and painted: visible, or any pane while designing.
    bool Shown(const TPane* pane) const { return pane->visible_ || designing_; }
    void FrameRenamed(const QString& name);
    // The pane's controls in the panes' order in the focus chain.
    void OrderControlsFocus();
    void SetHotButton(TPane* pane, int state);
    void HotTimerTick();
    void ApplyDrag(const TPoint& point);
    void ShowDragOutline();
    // The drag point kept inside the dragged pane's limits.
    TPoint ClampDragPoint(const TPoint& point) const;
    // The next shown pane after pane, or nullptr.
    TPane* NextShownPane(const TPane* pane) const;
    int Total() const;
    // The height of text in font, as the canvas measures it.
    int TextHeightOf(const QFont& font, const std::string& text) const;

    TPane* activePane_ = nullptr;
    std::vector<TPane*> panes_; // owned
    TSplitType splitType_ = stHSplit;
    bool fullResize_ = false;
    bool ctl3D_ = true;
    TControlNotifyEvent onResize_;
    QTimer* hotTimer_;
    TPane* hotPane_ = nullptr;
    int hotState_ = 0;
    int mouseState_ = 0;
    TPane* dragPane_ = nullptr;
    TPoint dragStart_;
    TPoint dragCurrent_;
    int32_t dragStartExtent_ = 0;
    QRubberBand* dragOutline_;
    // Where the mouse was last seen over the frame; unset after it left.
    bool mouseInside_ = false;
    TPoint mousePos_;
    bool destroying_ = false;
    bool designing_ = false;
    bool loading_ = false;
    std::function<void(TPane* pane)> onDesignerSelect_;
    QString frameName_; // the name before the latest rename
};

} // namespace korvo
