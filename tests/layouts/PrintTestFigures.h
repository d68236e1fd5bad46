// Layouts for the printing tests: a figure that hands its paint parameters
// to the test (to see where a page or band is painted, and to call the
// painters' progress callback), and a picture of filled rectangles.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "figures/StdFigures.h"
#include "figures/VectImages.h"
#include "layouts/FigureTestBytes.h"

namespace korvo::test {

class TProbeFigure : public TFigure {
public:
    std::function<void(const TPaintParams&)> OnPaint;
    // (operation, device name) of every LogOutput.
    std::vector<std::pair<std::string, std::string>> Logged;

    void LogOutput(const std::string& operation, const std::string& deviceName) override {
        Logged.emplace_back(operation, deviceName);
    }
    void UpdateBounds() override {}
    Geomet::TDRect GetRect() const override { return {}; }
    bool HitTest(const TDeviceInfo&, const TPoint&) const override { return false; }
    void ApplyTransform(const TTransform&) override {}
    void Paint(const TPaintParams& params) override {
        if (OnPaint) OnPaint(params);
    }
    void CollectColors(TPalColors&) const override {}
    void GetColor(TColor&) const override {}
};

// Calls the progress callback of params with text, as painters do; true
// when it asked them to stop.
inline bool CallPrintProgress(const TPaintParams& params, const std::string& text) {
    bool cancel = false;
    TPaintedText painted(text);
    if (params.Options.OnPainted) params.Options.OnPainted(&painted, cancel);
    return cancel;
}

inline TProbeFigure* AddProbe(TVectImage& picture) {
    return static_cast<TProbeFigure*>(picture.Add(std::make_unique<TProbeFigure>()));
}

// A filled rectangle of the layout (metres) with a pen of colour.
inline TRectFigure* AddFilledRect(TVectImage& picture, const Geomet::TDRect& bounds, TColor fill,
                                  TColor pen = clBlack) {
    auto* rect = static_cast<TRectFigure*>(picture.Add(std::make_unique<TRectFigure>()));
    rect->SetBounds(bounds);
    rect->SetPen(MakePenInfo(kPenStyleSolid, pen, kPenModeCopy, 0, 1));
    rect->SetBrush(MakeBrushInfo(kBrushStyleSolid, fill, clBlack, 0));
    return rect;
}

} // namespace korvo::test
