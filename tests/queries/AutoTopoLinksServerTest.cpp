// The automatic topological links against the built KorvoServer, offscreen:
// related layers from the relations, the candidates within 0.001 of an
// object and the links of shared edges only, a layer without relations
// losing its links, the dialog's scopes and an abort answered "Да" that
// keeps the links already set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "explorer/BrowsedRelations.h"
#include "model/TopoLinks.h"
#include "queries/AutoTopoLinks.h"
#include "support/ModalForms.h"
#include "desktop/ObjectSetScene.h"
#include "queries/QueryWindowObjects.h"

namespace korvo::test {
namespace {

// Builds two layers of rectangles around one road and checks which neighbours become linked,
// either by running TAutoTopoLinker directly or by driving the modal dialog. A test first writes
// the relations with Relate, or skips it to start from a layer without relations, then runs the
// linking and reads the result back through Links. The active layer set in the constructor is the
// one the dialog works on. A WhenFormModal handler has to be registered before ShowModal, because
// that call returns only once the handler has closed the form.
class AutoTopoLinksServerTest : public ::testing::Test, public TObjectSetScene {
protected:
    AutoTopoLinksServerTest() {
        GiveDefaultPainter(roadStyle_);
        GiveDefaultPainter(riverStyle_);
        // The reference square. roadWest_ shares its whole edge x = 0 and riverEast_ its whole
        // edge x = 1, so one neighbour in each layer qualifies for a link.
        road_ = MakeSquare(roads_, roadStyle_, {0, 0, 1, 1});
        roadWest_ = MakeSquare(roads_, roadStyle_, {-1, 0, 0, 1});
        riverEast_ = MakeSquare(rivers_, riverStyle_, {1, 0, 2, 1});
        // Its corner lies 0.0005 from the road's corner (1, 1) on both axes: inside the 0.001
        // margin, but with no edge in common.
        riverNear_ = MakeSquare(rivers_, riverStyle_, {1.0005, 1.0005, 2, 2});
        // Starts at x = 1.01, ten margins away from the road, so it must not even count as a
        // candidate.
        riverFar_ = MakeSquare(rivers_, riverStyle_, {1.01, -1, 2, -0.5});
        view_.SetActiveLayerView(view_.FindLayerView(roads_->ID()));
    }

    std::string MakeSquare(TLayer* layer, TStyle* style, const Geomet::TDRect& rect) {
        return MakeRectObject(db_, layer, {style}, rect);
    }
    // The relations of layer become those with others.
    void Relate(TLayer* layer, const std::vector<TLayer*>& others) {
        TRelationInfoList infos;
        for (const TLayer* other : others)
            infos.push_back(
                std::make_unique<TRelationInfo>(TRelationInfo{other->ID(), zetrMoveVertices, zetrMoveVertices}));
        ApplyLayerRelations(db_.GetProvider(sokRelations), db_.DbClient(), layer->ID(), infos);
    }
    // Sorted, so that comparisons do not depend on the order in which the links come back.
    std::vector<std::string> Links(const std::string& id) {
        TStringList links;
        db_.TopoLinks().GetLinks(id, links);
        std::vector<std::string> ids;
        for (int i = 0; i < links.Count(); ++i) ids.push_back(links.Strings(i));
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // For expected lists of several objects: their IDs are made at run time, so their sorted order
    // is not known when the test is written.
    static std::vector<std::string> Sorted(std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void SetLinks(const std::string& id, const std::vector<std::string>& ids) {
        TStringList links;
        for (const std::string& linked : ids) links.Add(linked);
        db_.TopoLinks().SetLinks(id, &links);
    }

    std::string road_, roadWest_, riverEast_, riverNear_, riverFar_;
};

TEST_F(AutoTopoLinksServerTest, RelatedLayersComeFromTheRelationsOnce) {
    EXPECT_TRUE(RelatedTopoLayers(db_, roads_->ID()).empty());
    // The layer is related to itself too, and that entry must appear in the result like any other.
    // The order of the two is left open.
    Relate(roads_, {rivers_, roads_});
    const std::vector<ComPtr<TLayer>> related = RelatedTopoLayers(db_, roads_->ID());
    ASSERT_EQ(related.size(), 2u);
    EXPECT_TRUE((related[0].Get() == rivers_ && related[1].Get() == roads_) ||
                (related[0].Get() == roads_ && related[1].Get() == rivers_));
}

TEST_F(AutoTopoLinksServerTest, ANeighbourWithinTheMarginIsACandidateLinkedOnlyByASharedEdge) {
    Relate(roads_, {rivers_});
    // The linker receives the related layers at construction, so the relations have to be written
    // before this line.
    TAutoTopoLinker linker(db_, RelatedTopoLayers(db_, roads_->ID()));
    int candidates = 0;
    linker.AfterCandidate = [&candidates] { ++candidates; };
    // Process both returns the IDs it linked and stores them; the stored links are checked
    // separately below.
    EXPECT_EQ(linker.Process(road_), std::vector<std::string>{riverEast_});
    EXPECT_EQ(candidates, 2); // the eastern and the near river, not the far one
    EXPECT_EQ(Links(road_), std::vector<std::string>{riverEast_});
    // The western road shares an edge but its layer is not related to itself.
    candidates = 0;
    EXPECT_TRUE(linker.Process(roadWest_).empty());
    EXPECT_EQ(candidates, 0);
}

TEST_F(AutoTopoLinksServerTest, ALayerWithoutRelationsLosesItsLinks) {
    // Links set by hand while the layer has no relations, so the run has nothing to put in their
    // place and must clear them.
    SetLinks(road_, {riverEast_});
    SetLinks(roadWest_, {road_});
    WhenFormModal<TAutoTopoLinksForm>([](TAutoTopoLinksForm& form) {
        // Nothing is selected here, so that scope is disabled and the visible objects are the
        // default.
        EXPECT_FALSE(form.SelectedBtn->isEnabled());
        EXPECT_TRUE(form.VisibleBtn->isChecked());
        form.AllBtn->setChecked(true);
        form.OkBtn->click();
    });
    TAutoTopoLinksForm form;
    form.Init(window_.get());
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(Links(road_).empty());
    EXPECT_TRUE(Links(roadWest_).empty());
    EXPECT_EQ(prompter_->Shown.back(), std::string("Установка топологических связей: ") + AutoTopoDoneText);
    // The two roads make up the total; the rivers belong to another layer and are not counted.
    EXPECT_EQ(form.ProgressLabel->text().toStdString(), "Объект 2 из 2");
}

TEST_F(AutoTopoLinksServerTest, ALinkWithTheLayerItselfNeedsARelationOfTheLayerWithItself) {
    Relate(roads_, {roads_});
    Select({road_});
    WhenFormModal<TAutoTopoLinksForm>([](TAutoTopoLinksForm& form) {
        EXPECT_TRUE(form.SelectedBtn->isChecked());
        form.OkBtn->click();
    });
    TAutoTopoLinksForm form;
    form.Init(window_.get());
    form.ShowModal();
    // riverEast_ shares an edge as well, but rivers are not related to roads in this test.
    EXPECT_EQ(Links(road_), std::vector<std::string>{roadWest_});
}

TEST_F(AutoTopoLinksServerTest, AnAbortAnsweredYesKeepsTheLinksAlreadySet) {
    Relate(roads_, {rivers_});
    SetLinks(riverEast_, {roadWest_});
    Select({road_, riverEast_});
    prompter_->Answers = {IDYES};
    bool stayedOpen = false;
    WhenFormModal<TAutoTopoLinksForm>([&stayedOpen](TAutoTopoLinksForm& form) {
        // A zero-interval timer fires whenever events are processed, so its click can land in the
        // middle of the run. The label test holds it back until the first of the two objects is
        // reported.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &form, [&form] {
            if (form.ProgressLabel->text() == QString::fromStdString("Объект 1 из 2") && form.AbortBtn->isVisible())
                form.AbortBtn->click();
        });
        watch.start(0);
        // The click returns after the run has ended, so the lines below see the dialog restored to
        // its state before the run.
        form.OkBtn->click();
        watch.stop();
        stayedOpen = form.isVisible();
        EXPECT_TRUE(form.OkBtn->isVisible());
        EXPECT_FALSE(form.AbortBtn->isVisible());
        EXPECT_TRUE(form.SelectedBtn->isEnabled());
        form.CancelBtn->click();
    });
    TAutoTopoLinksForm form;
    form.Init(window_.get());
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_TRUE(stayedOpen);
    // road_ came first in the selection and was finished before the abort.
    EXPECT_EQ(Links(road_), std::vector<std::string>{riverEast_});
    // Not processed: its own link stays beside the one the server mirrors from the road.
    EXPECT_EQ(Links(riverEast_), Sorted({road_, roadWest_}));
    // Guards the index below: size() - 2 would wrap around with fewer than two messages.
    ASSERT_GE(prompter_->Shown.size(), 2u);
    EXPECT_EQ(prompter_->Shown[prompter_->Shown.size() - 2],
              std::string("Установка топологических связей: ") + AutoTopoAbortQuestion);
    EXPECT_EQ(prompter_->Shown.back(), std::string("Установка топологических связей: ") + AutoTopoAbortedText);
}

TEST_F(AutoTopoLinksServerTest, TheScopesListTheirObjects) {
    Select({roadWest_, road_});
    TAutoTopoLinksForm form;
    form.Init(window_.get());
    EXPECT_TRUE(form.SelectedBtn->isEnabled());
    // Compared unsorted: the selected scope keeps the order of selection, here roadWest_ first.
    EXPECT_EQ(form.ObjectsToProcess(), (std::vector<std::string>{roadWest_, road_}));
    form.AllBtn->setChecked(true);
    EXPECT_EQ(Sorted(form.ObjectsToProcess()), Sorted({road_, roadWest_}));
    // The visible scope depends on the view's area, so the view must cover both roads first.
    ASSERT_TRUE(window_->ZoomToProjectArea());
    form.VisibleBtn->setChecked(true);
    EXPECT_EQ(Sorted(form.ObjectsToProcess()), Sorted({road_, roadWest_}));
}

TEST_F(AutoTopoLinksServerTest, WithoutACurrentLayerTheRunIsRefused) {
    view_.SetActiveLayerView(nullptr);
    TAutoTopoLinksForm form;
    form.Init(window_.get());
    form.AllBtn->setChecked(true);
    form.Execute();
    EXPECT_EQ(prompter_->Shown.back(), std::string("Установка топологических связей: ") + AutoTopoNoLayerText);
    // The form was never shown, so isVisible would be false for every child; isVisibleTo tells
    // whether the button itself was hidden.
    EXPECT_TRUE(form.OkBtn->isVisibleTo(&form));
}

} // namespace
} // namespace korvo::test
