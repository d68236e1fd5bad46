// Painting from an XML description: the texts scripts hand to
// IKorvoDb.PaintXml. TXmlPainter walks a parsed document (our own document
// model: no DTD, no external entities) and paints what needs no database,
// free contours with a pen and a brush; TKorvoXmlPainter adds what does:
// contours drawn by stored styles, map objects, whole layers, maps and
// projects, and the flushes of the objects that paint after a map or after
// everything.
//
// Element names compare without regard to case, attribute names exactly;
// numbers take a point or a comma; colours are "#RRGGBB"; Yes/No attributes
// take "yes" or "no" in any case; listed values compare without case. Every
// error ends the whole paint. Main thread only.
#pragma once

#include <string>

#include "geometry/Complex.h"
#include "model/ProjectViews.h"
#include "render/DeviceInfos.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TGisDatabase;
class TTheme;
class TXmlDNode;

// The pen of a plain contour: the last "pen" child of element (solid, width
// 0, black, copy, ForZoomScale 0 without one); forZoomScale is the default
// of its "for-zoom-scale".
TPenInfo ReadXmlPen(const TXmlDNode& element, double forZoomScale);
// The brush: the last "brush" child (solid, white, black hatch, opaque without one).
TBrushInfo ReadXmlBrush(const TXmlDNode& element);
// The "polygon" and "point" children of element, each point mapped by the
// anchor of element when it has one ("x" and "y" both present). Answers
// whether the points are paper coordinates (anchored).
bool ReadXmlContour(const TXmlDNode& element, const TPaintParams& params, ContoursAndComplex::TContour& contour);

class TXmlPainter {
public:
    TXmlPainter() = default;
    virtual ~TXmlPainter() = default;
    TXmlPainter(const TXmlPainter&) = delete;
    TXmlPainter& operator=(const TXmlPainter&) = delete;

    // One element; name is its node name in lower case. The base paints
    // "paint" (its children) and plain "contour"s and ignores the rest.
    virtual void PaintElement(TPaintParams& params, const std::string& name, TXmlDNode& node);
    // PaintElement for every child of node in document order.
    virtual void Paint(TPaintParams& params, TXmlDNode& node);

protected:
    void PaintChildren(TPaintParams& params, TXmlDNode& node);
    void PaintPlainContour(TPaintParams& params, TXmlDNode& node);
};

class TKorvoXmlPainter : public TXmlPainter {
public:
    // database is not owned; theme (nil: none) is referenced.
    TKorvoXmlPainter(TGisDatabase& database, TTheme* theme);
    ~TKorvoXmlPainter() override;

    TPaintQueue& AfterAllQueue() noexcept { return afterAll_; }
    TPaintQueue& AfterMapQueue() noexcept { return afterMap_; }

    void PaintElement(TPaintParams& params, const std::string& name, TXmlDNode& node) override;
    // The paint with a surface of its own and the database's paint events
    // around it; the queues are flushed at the end.
    void Paint(TPaintParams& params, TXmlDNode& node) override;

private:
    void PaintStyledContour(TPaintParams& params, TXmlDNode& node);
    void PaintObject(TPaintParams& params, TXmlDNode& node);
    void PaintLayer(TPaintParams& params, TXmlDNode& node);
    void PaintMap(TPaintParams& params, TXmlDNode& node);
    void PaintProject(TPaintParams& params, TXmlDNode& node);
    // Paints and empties the queue.
    void Flush(TPaintQueue& queue, TPaintParams& params);

    TGisDatabase& database_;
    ComPtr<TTheme> theme_;
    ComPtr<IDispatch> surface_; // while Paint runs
    TPaintQueue afterAll_;
    TPaintQueue afterMap_;
};

} // namespace korvo
