// The move and rotate tools; see the header.
#include "editing/MapObjectsModifiers.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "base/LogFiles.h"
#include "baseui/VirtualKeys.h"
#include "editing/PaintHints.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace cc = ContoursAndComplex;
using Geomet::TCoordSys;
using Geomet::TDPoint;

// ---- TMapObjectsModifier

TMapObjectsModifier::TMapObjectsModifier(TProjectView* projectView, std::unique_ptr<Topo::TPointModifier> pointModifier,
                                         TTheme* theme, TAdjusterState* state)
    : TGisAdjuster(projectView, theme, state), pointModifier_(std::move(pointModifier)),
      contourModifiers_(std::make_unique<Topo::TContourModifierList>()), hint_(new TPaintHint(true)) {
    // The net is built on a reference to the database, so a null one has to raise here, before it
    // is dereferenced.
    TGisDatabase* const database = GetDatabase();
    if (!database) throw Exception("Не задана база данных (TMapObjectsModifier.Create)");
    net_ = std::make_unique<Topo::TTopoNet>(*database);
    mover_ = std::make_unique<Topo::TVertexMover>(*net_);
    // LockObjectOnce looks ids up with Find, which relies on the sorted order.
    lockedIDs_.SetSorted(true);
    lockedIDs_.SetDuplicates(TDuplicates::dupIgnore);
    hint_->SetOverlay(false);
    hint_->SetPen(MakePenInfo(0, kHintColor, kPenModeCopy, 0, 0));
    hint_->SetBrush(MakeBrushInfo(kBrushStyleSolid, kHintColor, 0xFFFFFF, 6));
}

// The locks go first, while the database can still be reached through the tool. The mover then
// goes before the point modifier and the net, because it was given pointers or references to both;
// keep this order when adding members.
TMapObjectsModifier::~TMapObjectsModifier() {
    UnlockObjects();
    hint_ = nullptr;
    mover_.reset();
    contourModifiers_.reset();
    pointModifier_.reset();
    net_.reset();
}

// Works in three passes: register each selected object with the net and the mover, build the
// preview modifiers once over all of them, then take the locks. A style without the right raises
// in the first pass, so this call has locked nothing by then.
void TMapObjectsModifier::SetObjects(const TSelectedObjectList& selection) {
    for (int32_t i = 0; i < selection.GetCount(); ++i) {
        const std::string id = selection.GetItem(i).ObjectID;
        // An id already taken is skipped: a selection of A, B, A registers two objects. Apply
        // walks the same list, so copies are made once per object too.
        if (objectIDs_.IndexOf(id) >= 0) continue;
        objectIDs_.Add(id);
        Topo::TTopoObject* const object = net_->AddObject(id, 1);
        for (const ComPtr<Topo::TTopoContour>& contour : object->Contours()) {
            TStyle* const style = contour->Style();
            // A contour without a style passes unchecked.
            if (style && !style->GetAccessControl().HasRights(zeaoStyleChangeShape))
                throw Exception(Format(kNoShapeGeometryRightFormat, {style->Name}));
        }
        // The walk may reach one vertex several times, as where contours share it. The list keeps
        // the first visit of each: v1, v2, v3, v1 gives v1, v2, v3.
        std::vector<Topo::TTopoVertex*> vertices;
        Topo::ForEachTopoObjectVertex(*object, [&vertices](Topo::TTopoVertex* vertex) {
            if (std::find(vertices.begin(), vertices.end(), vertex) == vertices.end()) vertices.push_back(vertex);
            return true;
        });
        mover_->AddObjectMove(*object, pointModifier_.get(), vertices);
    }
    // Built after the loop so that one list covers every registered move. From then on a preview
    // needs just a changed point modifier and ContourModifiers().Apply().
    mover_->BuildModifiers(*contourModifiers_, nullptr);
    // The ids come from the mover and not from the selection, since a move can also touch linked
    // objects.
    for (Topo::TTopoObject* object : mover_->Objects()) LockObjectOnce(object->ObjectID);
}

void TMapObjectsModifier::LockObjectOnce(const std::string& id) {
    int index = -1;
    if (lockedIDs_.Find(id, index)) return;
    GetDatabase()->MapObjects().LockObject(id);
    // Recorded after LockObject has returned, so a lock that raised is not released later, while
    // those taken before it stay listed for UnlockObjects.
    lockedIDs_.Add(id);
}

void TMapObjectsModifier::UnlockObjects() noexcept {
    TGisDatabase* const database = GetDatabase();
    for (int i = 0; database && i < lockedIDs_.Count(); ++i) {
        try {
            database->MapObjects().UnlockObject(lockedIDs_.Get(i));
        } catch (const std::exception& error) {
            LogException(error, "TMapObjectsModifier.UnlockObjects");
        }
    }
    // The list is emptied even without a database, so a second call has nothing to release.
    lockedIDs_.Clear();
}

// Copies every shape of the object, passes its points through the point modifier and creates a new
// object in the layer of the source. The source shapes stay as they are, since the work is done on
// copies.
void TMapObjectsModifier::CreateTransformedCopy(IDataTransaction& transaction, const std::string& id) {
    TGisDatabase& database = *GetDatabase();
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(id);
    const TShapeList& source = object->Shapes();
    TShapeList shapes(source.StyleProvider());
    for (int32_t i = 0; i < source.GetCount(); ++i) {
        auto shape = std::make_unique<TShape>(*source.GetShape(i));
        cc::TContour& contour = shape->Contour();
        contour.BeginUpdate();
        try {
            // Command kinds up to cmdArc have their point transformed; higher kinds are left as
            // copied.
            for (int32_t c = 0; c < contour.GetCommandCount(); ++c)
                if (contour.GetCommandKind(c) <= cc::cmdArc)
                    contour.SetCommandPoint(c, pointModifier_->Transform(contour.GetCommandPoint(c)));
        } catch (...) {
            // BeginUpdate has to be matched on the failing path as well, hence the EndUpdate
            // before the rethrow.
            contour.EndUpdate();
            throw;
        }
        contour.EndUpdate();
        shapes.Add(std::move(shape));
    }
    std::string newID;
    transaction.CreateObject(database.GetObjectLayer(id), "", &shapes, nullptr, nullptr, newID);
}

void TMapObjectsModifier::Apply(const std::string& caption, bool copies) {
    // Both branches write through this one transaction. An exception in either leaves before
    // Commit.
    const ComPtr<IDataTransaction> transaction = GetDatabase()->StartTransaction(nullptr, caption, true);
    if (copies) {
        for (int i = 0; i < objectIDs_.Count(); ++i) CreateTransformedCopy(*transaction, objectIDs_.Get(i));
    } else {
        mover_->Apply(transaction.Get());
    }
    transaction->Commit();
    // Runs after the commit has succeeded, and for a move alone: copies do not go through the
    // mover.
    if (!copies) mover_->RemoveBrokenTopoLinks();
}

void TMapObjectsModifier::ShowPreview(const cc::TContour* contour) {
    hint_->SetContour(contour);
}

void TMapObjectsModifier::MouseDown(TMouseButton button, TShiftState shift, const TPoint& point) {
    // Detaching drops the window's reference.
    const ComPtr<TMapObjectsModifier> self(this);
    // The base class runs first: it may mark the click handled, and AdjustedPoint is read after
    // it.
    TGisAdjuster::MouseDown(button, shift, point);
    if (button != mbLeft || IsHandled()) return;
    SetHandled();
    // Counted before ClickAdded, so the tools see 1 at the first click.
    ++clickCount_;
    currentPoint_ = AdjustedPoint();
    clickShift_ = shift;
    // Brings the point modifier to the clicked point before ClickAdded, which at the last click
    // writes with it. The second call below redraws with whatever ClickAdded has just stored, such
    // as the base point.
    UpdatePreview(currentPoint_);
    bool done = false;
    ClickAdded(done);
    UpdatePreview(currentPoint_);
    if (done) DetachEditor(this);
}

void TMapObjectsModifier::MouseMove(TShiftState shift, const TPoint& point) {
    TGisAdjuster::MouseMove(shift, point);
    // The pointer's position goes to the preview alone; currentPoint_ changes with accepted
    // clicks.
    UpdatePreview(AdjustedPoint());
    if (TEditWindow* const window = Window()) window->SetCursor(GetCursor());
    SetHandled();
}

void TMapObjectsModifier::KeyDown(uint16_t key, TShiftState shift) {
    if (key != VK_ESCAPE) {
        TGisAdjuster::KeyDown(key, shift);
        return;
    }
    const ComPtr<TMapObjectsModifier> self(this);
    SetHandled();
    DetachEditor(this);
}

void TMapObjectsModifier::WindowNotify(TEditWindowEvent event) {
    // The hint is an editor of its own, so it enters and leaves the window together with the tool.
    if (event == ewnAdded)
        Window()->AddEditor(hint_.Get());
    else if (event == ewnRemoving)
        Window()->RemoveEditor(hint_.Get());
    TGisAdjuster::WindowNotify(event);
}

// ---- TMapObjectsMover

TMapObjectsMover::TMapObjectsMover(TProjectView* projectView, TTheme* theme, TAdjusterState* state)
    : TMapObjectsModifier(projectView, std::make_unique<TPointMover>(), theme, state) {}

void TMapObjectsMover::UpdatePreview(const TDPoint& point) {
    if (ClickCount() == 0) {
        ShowPreview(nullptr);
        return;
    }
    // With base (10, 5) and pointer (13, 9) the shift is (3, 4). Shift() is the tool's own point
    // modifier, so the final click writes the same shift that the preview shows.
    Shift().DX = point.X - basePoint_.X;
    Shift().DY = point.Y - basePoint_.Y;
    ContourModifiers().Apply();
    ShowPreview(&ContourModifiers().Contour());
}

void TMapObjectsMover::ClickAdded(bool& done) {
    if (ClickCount() == 1) {
        basePoint_ = CurrentPoint();
    } else if (ClickCount() == 2) {
        // MouseDown has stored the shift state of this very click, so Ctrl held at the base point
        // alone makes no copies.
        Apply("Перемещение объектов", (ClickShift() & ssCtrl) != 0);
        done = true;
    }
}

TCursor TMapObjectsMover::GetCursor() {
    return EditorCursor(ecMove);
}

// ---- TMapObjectsRotator

namespace {

// Exact comparison without tolerance: it guards against points that coincide and so give no
// direction.
bool SameRotatorPoint(const TDPoint& a, const TDPoint& b) {
    return a.X == b.X && a.Y == b.Y;
}

// The angle from the direction centre -> reference to centre -> point; 0
// where a direction is undefined.
double RotatorAngle(const TDPoint& centre, const TDPoint& reference, const TDPoint& point) {
    if (SameRotatorPoint(centre, reference)) return 0;
    // The frame is laid from the centre to the reference, so the direction of the local point is
    // already the wanted turn. A point on the reference ray gives 0.
    TCoordSys frame;
    frame.InitPoints(centre, reference);
    const TDPoint local = frame.GlobalToLocal(point);
    if (local.X == 0 && local.Y == 0) return 0;
    TCoordSys turn;
    turn.InitPoints({0, 0}, local);
    return double(turn.GetAngle());
}

} // namespace

TMapObjectsRotator::TMapObjectsRotator(TProjectView* projectView, TTheme* theme, TAdjusterState* state)
    : TMapObjectsModifier(projectView, std::make_unique<TUniformPointModifier>(), theme, state) {}

void TMapObjectsRotator::UpdatePreview(const TDPoint& point) {
    if (ClickCount() == 0) {
        ShowPreview(nullptr);
        return;
    }
    if (ClickCount() == 1) {
        // Until the second click the reference direction follows the pointer and shows as a line
        // from the centre.
        directionPoint_ = point;
        cc::TContour line;
        line.MoveTo(center_);
        line.LineTo(point);
        ShowPreview(&line);
        return;
    }
    Geomet::TAffineTransform& transform = Rotation().Transformation;
    // The transform accumulates, so it is reset for each pointer position. Moving the centre to
    // the origin, turning and moving back leaves the centre fixed: for centre (10, 5) and a half
    // turn, (12, 5) goes to (2, 0), (-2, 0) and then (8, 5).
    transform.Init();
    transform.Translate(-center_.X, -center_.Y);
    transform.Rotate(RotatorAngle(center_, directionPoint_, point));
    transform.Translate(center_.X, center_.Y);
    ContourModifiers().Apply();
    // The guide lines from the reference point over the centre to the pointer are added to a copy,
    // which keeps them out of the modifiers' contour.
    cc::TContour preview;
    preview.Assign(&ContourModifiers().Contour());
    preview.MoveTo(directionPoint_);
    preview.LineTo(center_);
    preview.LineTo(point);
    ShowPreview(&preview);
}

void TMapObjectsRotator::ClickAdded(bool& done) {
    if (ClickCount() == 1) {
        center_ = CurrentPoint();
    } else if (ClickCount() == 2) {
        // The preview that follows this click has the same reference and pointer, so the turn
        // starts at 0.
        directionPoint_ = CurrentPoint();
    } else if (ClickCount() == 3) {
        Apply("Поворот объектов", (ClickShift() & ssCtrl) != 0);
        done = true;
    }
}

TCursor TMapObjectsRotator::GetCursor() {
    return EditorCursor(ecRotate);
}

// ---- Making

ComPtr<TMapObjectsModifier> MakeMapObjectsModifier(TProjectView* projectView, TTheme* theme,
                                                   const TSelectedObjectList& selection, bool rotate) {
    ComPtr<TMapObjectsModifier> modifier;
    if (rotate)
        modifier = new TMapObjectsRotator(projectView, theme, GetAdjusterState());
    else
        modifier = new TMapObjectsMover(projectView, theme, GetAdjusterState());
    // If this raises, the ComPtr drops the tool, and its destructor releases any locks already
    // taken.
    modifier->SetObjects(selection);
    return modifier;
}

} // namespace korvo
