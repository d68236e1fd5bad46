// The shape editor's server rig: the editor started through the layer
// editor on one shape of a map window, a manual clock for the drag
// threshold, a second session and helpers that store and read shapes.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "ShapeCreatorTestRig.h"
#include "editing/Cursors.h"
#include "editing/ShapeEditors.h"
#include "editing/ZeEditors.h"
#include "model/UndoManagers.h"
#include "platform/MessageQueue.h"
#include "support/KorvoServerSessions.h"

namespace korvo::editing_test {

class ShapeEditorRig : public ShapeCreatorFixture {
protected:
    ShapeEditorRig() {
        // In the start-up's order: the general and editor cursors first.
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitShapeEditorsUnit();
        previousClock_ = SetShapeEditorClock(clock_.AsClock());
    }
    ~ShapeEditorRig() override { SetShapeEditorClock(previousClock_); }

    // The editor on the first shape of id.
    TObjectShapeEditor& Edit(const std::string& id) {
        selection_.Clear(0);
        selection_.Add(id, 0, 0);
        editor_.StartShapeEditing();
        auto* shapeEditor = dynamic_cast<TObjectShapeEditor*>(editor_.Handler());
        EXPECT_NE(shapeEditor, nullptr);
        window_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        Pump();
        return *shapeEditor;
    }
    TObjectShapeEditor* Editor() const { return dynamic_cast<TObjectShapeEditor*>(editor_.Handler()); }
    void Press(const TDPoint& world, Qt::KeyboardModifiers modifiers = {}) {
        MoveTo(world);
        QTest::mouseClick(window_.get(), Qt::LeftButton, modifiers, At(world));
        Pump();
    }
    int32_t UndoCount() const { return db_.UndoManager().GetCount(); }
    // A second session, of a member of the administrators' group.
    void OpenPeer(TGisDatabase& other, const std::string& user = "Петров") {
        test::MakeTestUser(db_.DbClient(), user, {"000000000004"});
        const auto previous = SetUIServices(std::make_shared<TUIServices>());
        other.SetDbInfo(info_.Get());
        other.SetLogonName(user);
        other.SetActive(true);
        SetUIServices(previous);
    }
    // One shape of the geometry style.
    std::unique_ptr<TShapeList> ShapesOf(TGisDatabase& db, const std::vector<cc::TContourCommand>& commands) {
        TStoredObjectProvider* styles = &db.GetProvider(sokStyles);
        auto shapes = std::make_unique<TShapeList>(styles);
        auto shape = std::make_unique<TShape>(styles);
        for (const cc::TContourCommand& c : commands) shape->Contour().AddCommand(c);
        shape->SetStyle(geometry_);
        shapes->Add(std::move(shape));
        return shapes;
    }
    // The object's shapes replaced through db's own transaction.
    void StoreShape(TGisDatabase& db, const std::string& id, const std::vector<cc::TContourCommand>& commands) {
        const std::unique_ptr<TShapeList> shapes = ShapesOf(db, commands);
        const ComPtr<IDataTransaction> t = db.StartTransaction(nullptr, "Чужое", false);
        t->UpdateObject(id, shapes.get(), nullptr, nullptr, 0);
        t->Commit();
    }
    void Band(const TDPoint& from, const TDPoint& to) {
        MoveTo(from);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, At(from));
        QTest::mouseMove(window_.get(), At(to));
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, At(to));
        Pump();
    }
    // A move with the left button held.
    void DragMove(const QPoint& at) {
        QMouseEvent event(QEvent::MouseMove, at, window_->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window_.get(), &event);
    }

    TManualClock clock_;
    TShapeEditorClock previousClock_;
};

} // namespace korvo::editing_test
