// A scrolling panel of collapsible boxes stacked one under the other. A box
// is no widget: it lays out and paints its header (an arrow and a caption) on
// the panel's shared background control and, when expanded, keeps a content
// area whose height it decides (MeasureContent); descendants put a control
// there (a data grid, DataGrids.h). The panel owns its boxes; RemoveBox hands
// one back to the caller. Rectangles are in the panel's viewport
// coordinates, right and bottom just outside. Main thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/Types.h"

namespace korvo {

class TCustomExpandBoxSet;

class TExpandBox {
public:
    TExpandBox() = default;
    virtual ~TExpandBox() = default;
    TExpandBox(const TExpandBox&) = delete;
    TExpandBox& operator=(const TExpandBox&) = delete;

    TCustomExpandBoxSet* Set() const noexcept { return set_; }

    const QString& Caption() const noexcept { return caption_; }
    void SetCaption(const QString& value);

    bool Expanded() const noexcept { return expanded_; }
    // On a change: stores it, re-lays out the panel with a repaint, then
    // NotifyExpanded or NotifyCollapsed.
    virtual void SetExpanded(bool value);

    int Indent() const noexcept { return indent_; }
    void SetIndent(int value) { indent_ = value; }

    const TRect& BoxRect() const noexcept { return boxRect_; }
    const TRect& ContentRect() const noexcept { return contentRect_; }
    // The header: BoxRect down to the top of ContentRect.
    TRect HeaderRect() const noexcept { return {boxRect_.Left, boxRect_.Top, boxRect_.Right, contentRect_.Top}; }

    bool Active() const noexcept { return active_; }
    void SetActive(bool value);

    // Position in the set, -1 outside one; SetIndex moves it there (the
    // caller re-lays out).
    int GetIndex() const;
    void SetIndex(int index);

    // Repaints the panel's background control.
    void Invalidate() const;

    // Lays the box out from top y on a panel of the given width and font.
    void LayOut(int y, int width, const QFont& font);
    // Paints the header and content background on the background control.
    virtual void Paint(QPainter& painter, const QWidget& back) const;
    // Every box but the first of its set has a line along its header's top.
    bool HasSeparator() const;

    // A click on the header: a collapsed box runs BeforeExpand first (an
    // exception refuses and leaves it collapsed), then flips Expanded.
    void HeaderClick();

protected:
    virtual void BeforeExpand() {}
    // Sets content's bottom; 50 pixels below its top here.
    virtual void MeasureContent(TRect& content) { content.Bottom = content.Top + 50; }
    virtual void NotifyExpanded() {}
    virtual void NotifyCollapsed() {}

private:
    friend class TCustomExpandBoxSet;

    TCustomExpandBoxSet* set_ = nullptr;
    QString caption_;
    bool expanded_ = false;
    int indent_ = 0;
    TRect boxRect_;
    TRect contentRect_;
    bool active_ = false;
};

// The background control: paints the boxes, passes header clicks, shows the
// hand cursor over headers. It lies at (0, -scroll) and is as tall as the boxes.
class TCustomExpandBoxSetBack final : public QWidget {
    Q_OBJECT
public:
    explicit TCustomExpandBoxSetBack(TCustomExpandBoxSet& set);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TCustomExpandBoxSet& set_;
};

class TCustomExpandBoxSet : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TCustomExpandBoxSet(QWidget* parent = nullptr);
    ~TCustomExpandBoxSet() override;

    // Appends the box (the panel owns it) and re-lays out with a repaint.
    TExpandBox* AddBox(std::unique_ptr<TExpandBox> box);
    // Takes the box out unfreed and re-lays out with a repaint.
    std::unique_ptr<TExpandBox> RemoveBox(TExpandBox* box);

    int BoxCount() const noexcept { return static_cast<int>(boxes_.size()); }
    TExpandBox* Box(int index) const;
    int IndexOfBox(const TExpandBox* box) const;
    void MoveBox(const TExpandBox* box, int index);

    TCustomExpandBoxSetBack& Back() const noexcept { return *back_; }
    // The parent of the boxes' content controls.
    QWidget* ContentParent() const { return viewport(); }
    // The box whose header holds the viewport point, or nullptr.
    TExpandBox* HeaderAt(const QPoint& point) const;

    // Lays the boxes out from the scroll position and sizes the background
    // and the scroll range; Repaint invalidates the panel.
    void Realign(bool repaint);

    // The constant colours of the boxes.
    static QColor HeaderColor();
    static QColor CaptionColor();
    static QColor ContentColor();
    static QColor SeparatorColor();
    static QColor GlyphColor();
    static QColor WindowColor();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    std::vector<std::unique_ptr<TExpandBox>> boxes_;
    TCustomExpandBoxSetBack* back_;
};

enum class TExpandBoxBorderStyle { bsNone, bsSingle };

class TExpandBoxSet : public TCustomExpandBoxSet {
    Q_OBJECT
public:
    explicit TExpandBoxSet(QWidget* parent = nullptr);

    TExpandBoxBorderStyle BorderStyle() const noexcept { return borderStyle_; }
    void SetBorderStyle(TExpandBoxBorderStyle value);

private:
    TExpandBoxBorderStyle borderStyle_ = TExpandBoxBorderStyle::bsSingle;
};

} // namespace korvo
