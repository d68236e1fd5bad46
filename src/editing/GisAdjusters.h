// The GIS adjuster: the adjuster of the map window, which snaps to the
// visible map objects of a project view through the glue finder, adds glues
// on the user's auxiliary lines, lets the user choose what may be snapped to
// and marks the snap points near the cursor.
//
// The snapping settings outlive each tool: one shared TAdjusterState takes
// the settings and auxiliary lines of a tool when it is destroyed and hands
// them to the next one when it is created. InitGisAdjustersUnit (the unit's
// start-up) creates it, DoneGisAdjustersUnit frees it; the main form resets
// it when the database reports a lost connection. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "editing/Adjusters.h"
#include "geometry/Geomet.h"
#include "platform/ComBase.h"

namespace korvo {

class TGisAdjuster;
class TGisDatabase;
class TGisGlueFinder;
class TProjectView;
class TTheme;
struct TPaintParams;

// The shared snapping state.
class TAdjusterState {
public:
    bool AutoAdjust = false;
    // Bits kGlueOnlyGeometry and kGlueMiddlePoints of the glue finder.
    uint8_t GlueOptions = 1;
    bool ShowGluePoints = true;
    TAuxiliaryEdgeList AuxiliaryEdges;

    // Auto-adjust off, only geometry-defining shapes, marks on, no lines.
    void Reset();
    // The adjuster takes the state's settings and a copy of its lines; a nil
    // adjuster fails the assertion.
    void ApplyTo(TGisAdjuster* adjuster) const;
    // The state takes the adjuster's settings and a copy of its auxiliary
    // lines (not its guides); a nil adjuster fails the assertion.
    void SaveFrom(TGisAdjuster* adjuster);
};

// The program's shared state; nil outside the unit's start-up and shut-down.
TAdjusterState* GetAdjusterState();
void InitGisAdjustersUnit();
void DoneGisAdjustersUnit();

class TGisAdjuster : public TAdjuster {
public:
    // Colour of the snap-point marks.
    static constexpr TColor kGluePointsColor = 0x3C14DC;
    // Radius of the snap-point marks' reach, paper metres.
    static constexpr double kGluePointsReach = 0.08;

    // projectView is not owned and may be nil; the filter is held; with a
    // state, its settings are applied at once and saved back on destruction.
    TGisAdjuster(TProjectView* projectView, TTheme* glueFilter, TAdjusterState* state);

    TProjectView* ProjectView() const noexcept { return projectView_; }
    TTheme* GlueFilter() const noexcept { return glueFilter_.Get(); }
    TAdjusterState* State() const noexcept { return state_; }
    // The project view's database; nil without one.
    TGisDatabase* GetDatabase() const;
    uint8_t GlueOptions() const noexcept { return glueOptions_; }
    // In a window the glue search reruns at once and the context menu is rebuilt.
    void SetGlueOptions(uint8_t options);
    bool ShowGluePoints() const noexcept { return showGluePoints_; }
    void SetShowGluePoints(bool value);
    TPaintHint& GluePointsMark() const noexcept { return *gluePointsMark_; }

    // Tags 1 and 2 toggle the glue options' bits 0 and 1, 3 the snap-point marks.
    void GlueMenuCommand(int32_t tag);
    // The glues on the auxiliary lines near point, added to finder.
    void AddAuxiliaryGlues(TGisGlueFinder& finder, const Geomet::TDPoint& point);
    // Rebuilds the snap-point marks around the window's cursor.
    void UpdateGluePoints();

    void MouseMove(TShiftState shift, const TPoint& point) override;
    void WindowNotify(TEditWindowEvent event) override;
    void FillContextMenu(TContextMenu& menu) override;
    void CollectAuxiliaryEdges(const Geomet::TDPoint& point, TAuxiliaryEdgeList& list) override;
    void FindGlue(TShiftState shift, const TPoint& devicePoint) override;

protected:
    ~TGisAdjuster() override;
    // The glue finder of one search with the adjuster's aperture, options and filter.
    std::unique_ptr<TGisGlueFinder> MakeFinder(const TPaintParams& params) const;

private:

    ComPtr<TTheme> glueFilter_;
    TProjectView* projectView_;
    TAdjusterState* state_;
    uint8_t glueOptions_;
    bool showGluePoints_ = true;
    ComPtr<TPaintHint> gluePointsMark_;
};

} // namespace korvo
