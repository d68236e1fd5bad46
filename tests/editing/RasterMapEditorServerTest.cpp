// The raster map editor of the project map window against the built
// KorvoServer: a raster map of 2 x 2 tablets of 10 x 10 units (orientation 0)
// in the project, a 200 x 100 BMP in the test's folder, tablets chosen with
// clicks, edges dragged with the mouse, the raster actions, and a second
// session that reads the raster records and hears the map-image changes.
#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GisMapWindowServerRig.h"
#include "editing/Cursors.h"
#include "editing/RasterMapEditors.h"
#include "model/GisAccessProviders.h"
#include "model/MapImagePainters.h"
#include "platform/DriveMap.h"
#include "platform/SysUtils.h"
#include "remote/AccessProvider.h"
#include "remote/DbClients.h"
#include "render/RasterFileProviders.h"
#include "render/RasterTestFiles.h"
#include "support/MessageOf.h"
#include "support/TestSupport.h"

namespace korvo::editing_test {
namespace {

// Drives the raster map editor with clicks, drags and keys in a real project window connected to a
// server. The fixture creates the raster map, puts it in the project and activates its view, which
// binds it to the editor; a test then adds raster records, clicks a tablet and drags an edge or
// calls an action. Results are checked in the editor, in this session's record and often in a
// second session. That session is created on the first call of Peer(), so a test that counts
// map-image changes has to call it before editing. Server messages are handled while Until waits.
constexpr double kRasterScale = 0.007;
// The fields are left 0, top 100, right 200 and bottom 0: image rows count upwards from the
// bottom, so the top is the larger number.
const TRect kWholeImage{0, 100, 200, 0};

// Error boxes recorded like the rig's; the file dialog answers with File.
class TRasterPickServices final : public TUIServices {
public:
    // An empty name makes the dialog answer as if it had been cancelled.
    std::string File;
    std::vector<std::string> Errors;
    int Dialogs = 0;
    void ShowError(const std::string& text) override { Errors.push_back(text); }
    bool OpenFileDialog(TOpenFileRequest& request) override {
        // Counted before the answer is decided, so zero means that the dialog was never opened.
        ++Dialogs;
        if (File.empty()) return false;
        request.FileName = File;
        return true;
    }
};

// A second client of the database: its rasters and the map-image changes it hears.
struct TRasterPeer {
    TGisDatabase Db;
    std::vector<std::pair<int32_t, std::string>> Changes;
    std::vector<TDRect> Rects;
    // The callback captures this, so a peer must stay where it was built; the fixture keeps it
    // behind a unique_ptr. Changes and Rects grow together, so the last entries of both describe
    // the same change.
    TMapImageNotifyClient Listener{[this](int32_t, int32_t kind, const TDRect& rect, const std::string& id) {
        Changes.emplace_back(kind, id);
        Rects.push_back(rect);
    }};
    TRasterPeer(TDbInfo& info, const std::string& userName) {
        // Added before the session becomes active, so no change after the connection is missed.
        Db.DbClient().MapImageNotifyList.AddClient(&Listener);
        Db.SetDbInfo(&info);
        Db.SetLogonName(userName);
        Db.SetActive(true);
    }
    // Null when this session does not know the record, which the unlinking test waits for.
    TRaster* Raster(const std::string& id) { return static_cast<TRaster*>(Db.GetProvider(sokRasters).FindObject(id)); }
};

class RasterMapEditorServerTest : public GisMapWindowServerFixture {
protected:
    RasterMapEditorServerTest() {
        // In the start-up order.
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitRasterMapEditorsUnit();
        // Replaces the rig's services for the length of the test; the destructor puts errors_
        // back.
        SetUIServices(services_);
        // Drive D stands for the temporary folder and is also the raster folder, so a record that
        // names just "tile.bmp" opens the file written below.
        TDriveMap drives;
        drives.SetDrive('D', folder_.Path().string());
        db_.RasterFileProvider().SetDriveMap(drives);
        db_.RasterFileProvider().SetFolders("D:\\", "");
        test::TTestPicture picture{200, 100, {}};
        // Green fills the columns below 100 and magenta the rest. Pixels are added row by row, as
        // the picture expects.
        for (int y = 0; y < picture.Height; ++y)
            for (int x = 0; x < picture.Width; ++x) picture.Pixels.push_back(x < 100 ? 0x00FF00 : 0xFF00FF);
        test::WriteFileBytes(folder_.Path() / "tile.bmp", test::BmpFile(picture, 24, {}));
        services_->File = (folder_.Path() / "tile.bmp").string();
        TArea* area = db_.CreateArea("Растры", {0, 0, 20, 20}, 0, 0);
        rasterMap_ = db_.CreateRasterMap(area->ID(), "Растр", 0, 0, {0, 0}, {10, 10}, {1, 1}, {1, 1}, {0, 0}, 0, 0, 0);
        rasterMap_->OriginalRasterSystem = false;
        rasterMap_->Save();
        project_->AddMap(rasterMap_->ID());
        TMapView* mapView = view_.FindMapView(rasterMap_->ID());
        EXPECT_NE(mapView, nullptr);
        // A constructor cannot use the ASSERT macros, so the check is an EXPECT followed by an
        // explicit return that avoids the null pointer.
        if (!mapView) return;
        mapView->SetVisible(true);
        view_.ActivateMapView(mapView);
        Navigate(kRasterScale, {10, 10});
        // Connected last, so flag changes caused by the setup stay out of the recorded list.
        Editor().SetOnFlagsChange([this](TObject*) { flagChanges_.push_back(Editor().Flags()); });
    }
    ~RasterMapEditorServerTest() override {
        // The handler captures this fixture, and the window belongs to the base class and is
        // destroyed later. Without the reset it could call into members that no longer exist.
        Editor().SetOnFlagsChange({});
        SetUIServices(errors_);
        // Runs after each test, so an unexpected error box fails the test even if its body never
        // looks at Errors.
        EXPECT_EQ(services_->Errors, std::vector<std::string>{});
    }

    TRasterMapEditor& Editor() const { return window_->RasterMapEditor(); }
    // The local ComPtr gives up its reference on return, so callers rely on the provider keeping
    // the appended record alive. The cell is given as column and row.
    TRaster* AddRaster(const TPoint& cell, const TRect& reper) {
        const ComPtr<TRaster> raster(
            new TRaster(&db_.GetProvider(sokRasters), db_.DbClient().GenerateID()));
        raster->MapID = rasterMap_->ID();
        raster->NumX = cell.X;
        raster->NumY = cell.Y;
        raster->FileName = "tile.bmp";
        raster->Reper = reper;
        raster->Append();
        return raster.Get();
    }
    // Mouse input with the left button held between press and release.
    void Press(const TDPoint& world) { QTest::mousePress(window_.get(), Qt::LeftButton, {}, At(world)); }
    void Release(const TDPoint& world) { QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At(world)); }
    // A move during a drag has no button that caused it but reports the left one as held, so the
    // event is built by hand. sendEvent delivers it at once, and the effects can be checked on the
    // next line.
    void DragMove(const TDPoint& world) {
        QMouseEvent event(QEvent::MouseMove, At(world), window_->mapToGlobal(At(world)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &event);
    }
    bool Until(const std::function<bool()>& done) {
        return test::PumpMessagesUntil(queue_, [&] {
            db_.DbClient().ProcessServerMessages();
            // Tests the pointer and does not call Peer(), so merely waiting never opens a second
            // session.
            if (peer_) peer_->Db.DbClient().ProcessServerMessages();
            return done();
        });
    }
    TRasterPeer& Peer() {
        if (!peer_) {
            // A member of the administrators' group (the database's first group).
            test::MakeTestUser(db_.DbClient(), "Петров", {"000000000004"});
            peer_ = std::make_unique<TRasterPeer>(*info_, "Петров");
        }
        return *peer_;
    }
    // The peer hears a map-image change of kind 0 for the raster map over the tablet.
    void ExpectPeerHearsTablet(size_t count, const TDRect& tablet) {
        // The count covers everything since the peer connected, not just the latest action, so a
        // second action in the same test waits for 2.
        ASSERT_TRUE(Until([&] { return Peer().Changes.size() >= count; }));
        EXPECT_EQ(Peer().Changes.back(), std::make_pair(int32_t(0), rasterMap_->ID()));
        EXPECT_EQ(Peer().Rects.back(), tablet);
    }

    test::TempDir folder_;
    const std::shared_ptr<TRasterPickServices> services_ = std::make_shared<TRasterPickServices>();
    TRasterMap* rasterMap_ = nullptr;
    std::vector<uint8_t> flagChanges_;
    std::unique_ptr<TRasterPeer> peer_;
};

TEST_F(RasterMapEditorServerTest, TheActiveRasterMapIsBoundAndTheEditorSitsInTheThirdSlot) {
    EXPECT_EQ(Editor().RasterMap(), rasterMap_);
    const TRefObjectList& editors = window_->Editors();
    EXPECT_GT(editors.IndexOf(&Editor()), editors.IndexOf(&window_->MapNavigator()));
    EXPECT_EQ(editors.IndexOf(&Editor()) + 1, editors.IndexOf(&window_->ScriptEditors())) << "right before the last";
    EXPECT_EQ(Editor().ProjectView(), &view_);
    // The vector map becomes the active one, and the editor has to let go of the raster map.
    view_.ActivateMapView(view_.FindMapView(map_->ID()));
    EXPECT_EQ(Editor().RasterMap(), nullptr) << "a vector map binds nothing";
}

TEST_F(RasterMapEditorServerTest, AClickSelectsATabletASecondDeselectsAndFlagsFollow) {
    // Tablet (1, 0) covers x from 10 to 20 and y from 0 to 10, so a click at (15, 5) hits it. The
    // second raster sits in (0, 1) and has an empty image rectangle.
    AddRaster({1, 0}, kWholeImage);
    AddRaster({0, 1}, TRect{});
    Click({5, 5});
    EXPECT_EQ(Editor().CurrentTablet(), (TPoint{0, 0}));
    EXPECT_EQ(Editor().Flags(), rfTablet);
    Click({5, 5});
    EXPECT_FALSE(IsPointDefined(Editor().CurrentTablet()));
    EXPECT_EQ(Editor().Flags(), 0);
    Click({15, 5});
    EXPECT_EQ(Editor().Flags(), rfTablet | rfRaster | rfImageRect | rfShown);
    Editor().ShowHideRaster();
    EXPECT_EQ(Editor().Flags(), rfTablet | rfRaster | rfImageRect);
    Editor().ShowHideRaster();
    EXPECT_EQ(Editor().Flags(), rfTablet | rfRaster | rfImageRect | rfShown);
    Click({5, 15});
    EXPECT_EQ(Editor().Flags(), rfTablet | rfRaster | rfShown) << "no image rectangle";
    // The recorded numbers follow from the flags: tablet is 1, hiding the raster takes 8 away (15
    // to 7), and a missing image rectangle takes 4 away (15 to 11). That leaves 2 for the raster
    // itself.
    EXPECT_EQ(flagChanges_, (std::vector<uint8_t>{1, 0, 15, 7, 15, 11}));

    window_->SetMapWindowMode(mmView);
    EXPECT_EQ(Editor().MapWindowMode(), mmView);
    Click({15, 15});
    // Tablet (0, 1) was chosen by the last click in edit mode and must survive this one.
    EXPECT_EQ(Editor().CurrentTablet(), (TPoint{0, 1})) << "no tablet is chosen in the view mode";
}

TEST_F(RasterMapEditorServerTest, DraggingTheLeftEdgeOntoColumn120StoresLeft120) {
    Peer();
    TRaster* raster = AddRaster({0, 0}, kWholeImage);
    Click({5, 5});
    // The press is 0.1 units inside the left edge, close enough to grab it. The record is locked
    // from this moment until the drag ends.
    Press({0.1, 5});
    EXPECT_EQ(Editor().DragEdges(), reLeft);
    EXPECT_TRUE(Editor().IsActive());
    EXPECT_EQ(raster->GetLockType(), StoredObjectLockedHere);
    DragMove({3, 5});
    // The 200 image columns span the 10 units of the tablet, so 6.02 lies at 6.02 / 10 * 200,
    // about column 120. That column becomes the new left side and the other three sides stay.
    DragMove({6.02, 5});
    Release({6.02, 5});
    EXPECT_FALSE(Editor().IsActive());
    EXPECT_EQ(Editor().DragEdges(), 0);
    EXPECT_EQ(raster->Reper, (TRect{120, 100, 200, 0}));
    EXPECT_EQ(raster->GetLockType(), StoredObjectNotLocked);
    ExpectPeerHearsTablet(1, {0, 0, 10, 10});
    TRaster* seen = Peer().Raster(raster->ID());
    ASSERT_NE(seen, nullptr);
    // Reads the record in the other session, which shows that the new rectangle was stored and not
    // just changed in memory.
    seen->Load();
    EXPECT_EQ(seen->Reper, (TRect{120, 100, 200, 0}));
}

TEST_F(RasterMapEditorServerTest, ARasterWithoutAnImageRectangleIsAlignedOnTheWholeImage) {
    // An empty rectangle is treated as the whole image, so the same drop gives the same left side
    // of 120 as in the test above.
    TRaster* raster = AddRaster({0, 0}, TRect{});
    Click({5, 5});
    Press({0.1, 5});
    ASSERT_EQ(Editor().DragEdges(), reLeft);
    // No move is sent in between: the position of the release alone decides the result.
    Release({6.02, 5});
    EXPECT_EQ(raster->Reper, (TRect{120, 100, 200, 0}));
    EXPECT_EQ(raster->GetLockType(), StoredObjectNotLocked);
}

TEST_F(RasterMapEditorServerTest, ARightEdgePastTheLeftOneIsRefusedAndTheRecordStays) {
    TRaster* raster = AddRaster({0, 0}, TRect{120, 100, 200, 0});
    Click({5, 5});
    Press({9.9, 5});
    EXPECT_EQ(Editor().DragEdges(), reRight);
    // Columns 120 to 200 span the tablet, 8 per unit, so x = -1 is column 112. A right side of 112
    // would lie left of 120, and the drop is refused.
    Release({-1, 5});
    // The refusal is recorded by the rig's errors_. It is cleared once it has been checked, and
    // services_ has to stay empty for the destructor.
    EXPECT_EQ(errors_->Errors, std::vector<std::string>{RasterAlignErrorText});
    errors_->Errors.clear();
    EXPECT_EQ(raster->Reper, (TRect{120, 100, 200, 0}));
    EXPECT_EQ(raster->GetLockType(), StoredObjectNotLocked);
    // The peer may be created this late because the test reads the stored record and counts no
    // changes.
    TRaster* seen = Peer().Raster(raster->ID());
    ASSERT_NE(seen, nullptr);
    seen->Load();
    EXPECT_EQ(seen->Reper, (TRect{120, 100, 200, 0}));
}

TEST_F(RasterMapEditorServerTest, EscDuringADragChangesNothingAndFreesTheLock) {
    TRaster* raster = AddRaster({0, 0}, kWholeImage);
    Click({5, 5});
    Press({5, 9.9});
    EXPECT_EQ(Editor().DragEdges(), reTop);
    EXPECT_EQ(raster->GetLockType(), StoredObjectLockedHere);
    DragMove({5, 7});
    Key(Qt::Key_Escape);
    EXPECT_EQ(Editor().DragEdges(), 0);
    EXPECT_FALSE(Editor().IsActive());
    EXPECT_EQ(raster->GetLockType(), StoredObjectNotLocked);
    // The button comes up after Esc has already ended the drag, and must not align anything.
    Release({5, 7});
    EXPECT_EQ(raster->Reper, kWholeImage);
    // Loading the record again shows that nothing was stored either.
    raster->Load();
    EXPECT_EQ(raster->Reper, kWholeImage);
}

TEST_F(RasterMapEditorServerTest, LinkingAndUnlinkingAnEmptyTabletReachTheSecondSession) {
    Peer();
    Click({15, 15});
    ASSERT_EQ(Editor().CurrentTablet(), (TPoint{1, 1}));
    // The dialog answers with the full path, but the record keeps just the file name, and the
    // image size supplies the rectangle (0, 100, 200, 0).
    Editor().LinkRaster();
    EXPECT_EQ(services_->Dialogs, 1);
    TRaster* raster = rasterMap_->FindRasterAt({1, 1});
    ASSERT_NE(raster, nullptr);
    EXPECT_EQ(raster->FileName, "tile.bmp");
    EXPECT_EQ(raster->Reper, kWholeImage);
    EXPECT_EQ(raster->ReperSet, 1);
    EXPECT_EQ(raster->MapID, rasterMap_->ID());
    EXPECT_EQ(Editor().Flags(), rfTablet | rfRaster | rfImageRect | rfShown);
    // Copied now because unlinking removes the raster object, while its id is still needed for the
    // checks afterwards.
    const std::string id = raster->ID();
    ExpectPeerHearsTablet(1, {10, 10, 20, 20});
    // Hearing the image change does not prove that the record has arrived, so the test waits for
    // that separately.
    ASSERT_TRUE(Until([&] { return Peer().Raster(id) != nullptr; }));
    Peer().Raster(id)->Load();
    EXPECT_EQ(Peer().Raster(id)->Reper, kWholeImage);
    EXPECT_EQ(Peer().Raster(id)->FileName, "tile.bmp");

    Editor().UnlinkRaster();
    EXPECT_EQ(rasterMap_->FindRasterAt({1, 1}), nullptr);
    EXPECT_EQ(db_.GetProvider(sokRasters).FindObject(id), nullptr);
    EXPECT_EQ(Editor().Flags(), rfTablet);
    ExpectPeerHearsTablet(2, {10, 10, 20, 20});
    EXPECT_TRUE(Until([&] { return Peer().Raster(id) == nullptr; }));
}

TEST_F(RasterMapEditorServerTest, ResettingTheImageRectangleTakesTheWholeFile) {
    // The rectangle covers part of the image, so a reset to the file's full size is visible on all
    // four sides.
    TRaster* raster = AddRaster({0, 0}, TRect{120, 90, 180, 10});
    Click({5, 5});
    Editor().UnreperRaster();
    EXPECT_EQ(raster->Reper, kWholeImage);
    EXPECT_EQ(raster->ReperSet, 1);
    raster->Load();
    EXPECT_EQ(raster->Reper, kWholeImage);
}

TEST_F(RasterMapEditorServerTest, MissingMapRightsRaiseBeforeAnythingChanges) {
    TRaster* raster = AddRaster({0, 0}, TRect{120, 90, 180, 10});
    // Made without a group, so the user has no administrators' rights to override the masks below.
    // Peer() creates a user of the same name inside that group and is not used here.
    const std::string petrovID = test::MakeTestUser(db_.DbClient(), "Петров");
    // Every other right on the map and the project (the stored masks are signed).
    TAccessRightsList denied;
    constexpr uint32_t kRasterRights = RasterLinkRight | RasterAlignRight;
    // The allowed mask is 0x7FFFFFFF without the two raster rights, and the denied mask holds
    // exactly those two. The top bit stays clear because of the sign.
    denied.Add(new TAccessRights(kAccountKindUser, petrovID, 0x7FFFFFFFu & ~kRasterRights, kRasterRights));
    db_.AccessProvider().SetAccessRights(rasterMap_->ID(), "NOID", denied);
    // The project itself is fully allowed, so a refusal can come only from the rights on the map.
    TAccessRightsList granted;
    granted.Add(new TAccessRights(kAccountKindUser, petrovID, 0x7FFFFFFFu, 0));
    db_.AccessProvider().SetAccessRights(project_->ID(), "NOID", granted);

    // Petrov's own session, project view and raster map editor.
    TGisDatabase petrov;
    petrov.SetDbInfo(info_.Get());
    petrov.SetLogonName("Петров");
    petrov.SetActive(true);
    TProjectView view;
    view.SetDatabase(&petrov);
    view.SetProjectID(project_->ID());
    TMapView* mapView = view.FindMapView(rasterMap_->ID());
    ASSERT_NE(mapView, nullptr);
    view.ActivateMapView(mapView);
    const ComPtr<TRasterMapEditor> editor(new TRasterMapEditor);
    editor->SetProjectView(&view);
    // Without a bound raster map the actions below would say nothing about rights.
    ASSERT_TRUE(editor->HasRasterMap());

    // Resetting and unlinking need the tablet that has a raster, while linking needs the empty
    // one.
    const struct {
        TPoint tablet;
        std::function<void()> action;
        const char* format;
    } cases[] = {
        {{0, 0}, [&] { editor->UnreperRaster(); }, RasterNoAlignRightFormat},
        {{0, 0}, [&] { editor->UnlinkRaster(); }, RasterNoUnlinkRightFormat},
        {{1, 1}, [&] { editor->LinkRaster(); }, RasterNoLinkRightFormat},
    };
    for (const auto& c : cases) {
        editor->SetCurrentTablet(c.tablet);
        EXPECT_EQ(test::MessageOf<Exception>(c.action), Format(c.format, {std::string("Растр")})) << c.format;
    }
    // LinkRaster has to check the right before it asks for a file.
    EXPECT_EQ(services_->Dialogs, 0);
    raster->Load();
    EXPECT_EQ(raster->Reper, (TRect{120, 90, 180, 10}));
    editor->SetProjectView(nullptr);
}

TEST_F(RasterMapEditorServerTest, EdgeCursorsOnlyWithin3MillimetresInsideARasterTabletInEditMode) {
    AddRaster({0, 0}, kWholeImage);
    Click({15, 5});
    MoveTo({9.8, 5});
    EXPECT_EQ(window_->GetCursor(), crDefault) << "the tablet has no raster";
    Click({5, 5});
    // 3 mm on paper is 0.43 units at this scale.
    const struct {
        // The limit is 0.003 / 0.007, about 0.43 units: 0.2 from an edge is inside and 0.6 is not,
        // and a point beyond the tablet does not count however near. Zones 0 to 3 are left, right,
        // top and bottom; 4 to 7 are the corners top left, bottom left, top right and bottom
        // right.
        TDPoint at;
        int zone; // -1: the default cursor
    } cases[] = {
        {{0.2, 5}, 0},    {{9.8, 5}, 1},    {{5, 9.8}, 2},  {{5, 0.2}, 3},  {{0.2, 9.8}, 4},
        {{0.2, 0.2}, 5},  {{9.8, 9.8}, 6},  {{9.8, 0.2}, 7}, {{5, 5}, -1},  {{0.6, 5}, -1},
        {{-0.2, 5}, -1},  {{5, 10.2}, -1},
    };
    ASSERT_NE(RasterCursorBase(), 0);
    for (const auto& c : cases) {
        MoveTo(c.at);
        EXPECT_EQ(window_->GetCursor(), c.zone < 0 ? crDefault : TCursor(RasterCursorBase() + c.zone))
            << c.at.X << " " << c.at.Y;
    }
    window_->SetMapWindowMode(mmSelect);
    MoveTo({0.2, 5});
    EXPECT_EQ(window_->GetCursor(), crDefault) << "only in the edit mode";
}

TEST_F(RasterMapEditorServerTest, AnImageThatCannotBeOpenedLeavesTheRectangleAndFreesTheLock) {
    Peer();
    TRaster* raster = AddRaster({0, 0}, kWholeImage);
    // The folder holds no such file. The edge can still be grabbed, because the image is needed
    // only when the drag is dropped.
    raster->FileName = "нет.bmp";
    raster->Save();
    Click({5, 5});
    Press({0.1, 5});
    ASSERT_EQ(Editor().DragEdges(), reLeft);
    Release({6, 5});
    EXPECT_EQ(raster->Reper, kWholeImage);
    EXPECT_EQ(raster->GetLockType(), StoredObjectNotLocked);
    ExpectPeerHearsTablet(1, {0, 0, 10, 10});
}

TEST_F(RasterMapEditorServerTest, TheCurrentTabletIsFramedAndADragShowsAnXorFrame) {
    AddRaster({0, 0}, kWholeImage);
    const auto paintAll = [this] {
        queue_.ProcessMessages();
        TMapImageIncrementalPainter& painter = window_->MapImagePainter();
        // The painter works in small steps. The limit of 10000 turns a painter that never becomes
        // idle into a failed check instead of a hanging test.
        for (int n = 0; n < 10000 && !painter.IsIdle(); ++n) painter.Step();
        queue_.ProcessMessages();
        return window_->BackingImage().convertToFormat(QImage::Format_RGB32);
    };
    constexpr QRgb frameColor = qRgb(0x87, 0xCE, 0xEB);
    const auto framePixels = [](const QImage& image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == frameColor;
        return count;
    };
    // Counted before a tablet is chosen, which shows that the picture has no pixels of the frame
    // colour by itself.
    EXPECT_EQ(framePixels(paintAll()), 0);
    Click({5, 5});
    const QImage framed = paintAll();
    // The frame's four sides, 264 pixels long each at this scale.
    EXPECT_GT(framePixels(framed), 4 * 200);
    Press({0.1, 5});
    DragMove({3, 5});
    // Taken directly from the backing image without another paint, so it differs from framed by
    // the drag frame alone.
    const QImage dragging = window_->BackingImage().convertToFormat(QImage::Format_RGB32);
    const int column = At({3, 5}).x();
    int changed = 0;
    // World y grows upwards and pixel y downwards, so the loop runs from y = 9 to y = 1. Those 8
    // units are about 211 pixels, of which more than 150 must have changed.
    for (int y = At({3, 9}).y(); y <= At({3, 1}).y(); ++y) changed += dragging.pixel(column, y) != framed.pixel(column, y);
    EXPECT_GT(changed, 150) << "the dragged edge shows at the cursor";
    Key(Qt::Key_Escape);
    EXPECT_EQ(window_->BackingImage().convertToFormat(QImage::Format_RGB32), framed) << "XOR twice leaves nothing";
    Release({3, 5});
}

} // namespace
} // namespace korvo::editing_test
