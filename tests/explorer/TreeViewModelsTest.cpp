// The tree view model against a recording fake control and the real
// check-box tree view: visibility, the update bracket, check propagation,
// additions, removals and changes.
#include <gtest/gtest.h>

#include <QApplication>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "baseui/xTreeView.h"
#include "explorer/TreeViewModels.h"
#include "platform/Exceptions.h"

namespace korvo {
namespace {

// A data object: a name and child objects.
class TTvmItem : public TObject {
public:
    explicit TTvmItem(std::string name) : Name(std::move(name)) {}
    std::string Name;
    // Plain pointers that are not owned. The children have to outlive the item and the model that
    // shows them.
    std::vector<TTvmItem*> Kids;
};

class TTvmNode : public TTreeViewNode {
public:
    using TTreeViewNode::TTreeViewNode;
    std::string GetText() const override { return static_cast<TTvmItem*>(Data())->Name; }
    // Reads Kids afresh on every call, so a test changes the tree by editing Kids and then telling
    // the model.
    void GetChildren(std::vector<TObject*>& list) const override {
        for (TTvmItem* k : static_cast<TTvmItem*>(Data())->Kids) list.push_back(k);
    }
};

class TTvmModel : public TTreeViewModel {
public:
    using TTreeViewModel::TTreeViewModel;
    std::map<TObject*, TObject*> Parents;

protected:
    TTreeViewNode* CreateNode(TObject* data) override { return new TTvmNode(data); }
    // Data without an entry in Parents has no parent and becomes a root. Tests add an entry when
    // an object must go below another one.
    TObject* GetParentData(TObject* data) override {
        const auto it = Parents.find(data);
        return it == Parents.end() ? nullptr : it->second;
    }
};

// Records every item call; handles are numbered items.
class TRecordingControl : public TTreeViewControl {
public:
    std::vector<std::string> Calls;
    int NextHandle = 1;
    std::map<TTreeNodeHandle, TTreeViewNode*> Items;

    // The old handle has to be erased before node->Handle is overwritten, as it is the key into
    // Items. A null handle therefore unbinds the node.
    void BindNode(TTreeViewNode* node, TTreeNodeHandle handle) override {
        if (!handle && node->Handle) Items.erase(node->Handle);
        if (handle) Items[handle] = node;
        node->Handle = handle;
    }
    void SetExpanded(TTreeViewNode*, bool) override {}
    void SetBold(TTreeViewNode*, bool) override {}
    bool HasItem(TTreeViewNode* node) override { return node->Handle && Items.count(node->Handle); }
    // Hands out 1, 2, 3 and so on, so a handle is never null, which would read as no item. The
    // item enters Items in BindNode, and until then HasItem answers false.
    TTreeNodeHandle AddItem(TTreeViewNode* node, TTreeNodeHandle) override {
        Calls.push_back("add " + node->GetText());
        return reinterpret_cast<TTreeNodeHandle>(static_cast<intptr_t>(NextHandle++));
    }
    // Forgets the item but leaves the node's own Handle as it was. Clearing that field takes a
    // BindNode call with a null handle.
    void DeleteItem(TTreeNodeHandle handle) override {
        Calls.push_back("delete");
        Items.erase(handle);
    }
    // Keeps the last bold flag per node text and adds nothing to Calls, so the expected call lists
    // contain additions and deletions alone.
    void UpdateItem(TTreeViewNode* node, bool bold) override { Bold[node->GetText()] = bold; }
    void Sort(TTreeViewNode*, TTreeViewComparer*, bool) override {}
    void BeginUpdate() override {}
    void EndUpdate() override {}
    void Clear() override { Items.clear(); }
    void Invalidate() override {}
    TTreeViewNode* NodeOfItem(TTreeNodeHandle handle) override {
        const auto it = Items.find(handle);
        return it == Items.end() ? nullptr : it->second;
    }
    std::map<std::string, bool> Bold;
};

// Answers a fixed verdict per node text.
class TTableFilter : public TTreeViewFilter {
public:
    std::map<std::string, uint8_t> Verdicts;
    // A text without an entry leaves the verdict as the caller passed it, which stands for no
    // opinion. In these tests 0 means show and 1 means hide.
    void Check(TTreeViewNode* node, uint8_t& verdict) override {
        const auto it = Verdicts.find(node->GetText());
        if (it != Verdicts.end()) verdict = it->second;
    }
    // Editing Verdicts does not notify anyone. Once nodes exist, a test has to call Fire to have
    // them filtered again.
    void Fire() { Changed(); }
};

struct TTvmFixture {
    // Declared before the model, so they are destroyed after it and its nodes do not outlive the
    // data they point to.
    TTvmItem area{"area"}, a1{"a1"}, a2{"a2"}, lone{"lone"};
    TRecordingControl* control = new TRecordingControl;
    TTableFilter* filter = nullptr;
    std::unique_ptr<TTvmModel> model;

    // Without useFilter the fixture's own table filter is used.
    explicit TTvmFixture(TTreeViewFilter* useFilter = nullptr) {
        area.Kids = {&a1, &a2};
        // The filter member is set here alone. It stays null when a test passes its own filter, so
        // such a test must not use it.
        if (!useFilter) useFilter = filter = new TTableFilter;
        model = std::make_unique<TTvmModel>(control, useFilter, nullptr);
    }
    TTreeViewNode* Node(TTvmItem& item) const { return model->FindNode(&item); }
};

TEST(TreeViewModelsTest, VisibilityTable) {
    struct TCase {
        const char* name;
        std::map<std::string, uint8_t> verdicts;
        bool areaVisible, a1Visible, loneVisible, areaExpanded;
    };
    // Only the first row expects an expanded area: a1 has an explicit show verdict there. In the
    // third row the children are visible merely for lack of an opinion, and the area stays
    // collapsed.
    const TCase cases[] = {
        {"hidden parent with a matching child stays", {{"area", 1}, {"a1", 0}, {"a2", 1}}, true, true, true, true},
        {"all children hidden hide the area", {{"a1", 1}, {"a2", 1}}, false, false, true, false},
        {"childless without opinion is visible", {}, true, true, true, false},
        {"hidden childless node", {{"lone", 1}}, true, true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTvmFixture f;
        // Set before the objects are added, so the first filtering already sees the verdicts and
        // no Fire is needed.
        f.filter->Verdicts = c.verdicts;
        f.model->BeginUpdate();
        f.model->AddObject(&f.area);
        f.model->AddObject(&f.lone);
        f.model->EndUpdate();
        EXPECT_EQ(f.Node(f.area)->Visible, c.areaVisible);
        EXPECT_EQ(f.Node(f.a1)->Visible, c.a1Visible);
        EXPECT_EQ(f.Node(f.lone)->Visible, c.loneVisible);
        // A hidden node remains in the model and can be found, but has no item in the control.
        // Visible and a non-null Handle therefore go together.
        EXPECT_EQ(f.Node(f.area)->Handle != nullptr, c.areaVisible);
        EXPECT_EQ(f.Node(f.area)->Expanded(), c.areaExpanded);
    }
}

// Both filters judge a1, one with show and one with hide, and hide wins. For a2 neither has an
// opinion, so it stays visible.
TEST(TreeViewModelsTest, GroupFilterHidingWins) {
    auto* shows = new TTableFilter;
    auto* hides = new TTableFilter;
    shows->Verdicts = {{"a1", 0}};
    hides->Verdicts = {{"a1", 1}};
    auto* group = new TGroupTreeViewFilter;
    group->Add(shows);
    group->Add(hides);
    TTvmFixture f(group);
    f.model->AddObject(&f.area);
    EXPECT_FALSE(f.Node(f.a1)->Visible);
    EXPECT_TRUE(f.Node(f.a2)->Visible);
    // A member's change refilters through the group.
    hides->Verdicts.clear();
    hides->Fire();
    EXPECT_TRUE(f.Node(f.a1)->Visible);
    EXPECT_NE(f.Node(f.a1)->Handle, nullptr);
    // With the hiding entry gone, the show verdict for a1 takes effect and makes it bold. a2 is
    // visible without a verdict and stays plain, so bold marks a match and not mere visibility.
    EXPECT_TRUE(f.control->Bold["a1"]);
    EXPECT_FALSE(f.control->Bold["a2"]);
}

TEST(TreeViewModelsTest, UpdateBracketReachesControlOnce) {
    TTvmFixture f;
    f.model->BeginUpdate();
    f.model->BeginUpdate();
    f.model->AddObject(&f.area);
    f.model->AddObject(&f.lone);
    f.model->EndUpdate();
    // The inner EndUpdate lowers the count from 2 to 1 and must not touch the control. The items
    // are created when the outer one brings it to 0, with a parent before its children.
    EXPECT_TRUE(f.control->Calls.empty());
    f.model->EndUpdate();
    EXPECT_EQ(f.control->Calls, (std::vector<std::string>{"add area", "add a1", "add a2", "add lone"}));
    EXPECT_EQ(f.model->UpdateCount(), 0);
    try {
        f.model->EndUpdate();
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "unbalanced EndUpdate passed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Ошибка: несоответствие инструкций BeginUpdate и EndUpdate");
    }
}

TEST(TreeViewModelsTest, CheckPropagatesOnlyOverHiddenChildren) {
    TTvmFixture f;
    f.filter->Verdicts = {{"area", 0}, {"a1", 1}, {"a2", 1}};
    f.model->AddObject(&f.area);
    // The fake control does not raise OnCheck itself, so the test calls it in place of a user's
    // click.
    f.control->OnCheck(f.Node(f.area), 1);
    EXPECT_EQ(f.Node(f.a1)->CheckState(), 1);
    EXPECT_EQ(f.Node(f.a2)->CheckState(), 1);

    TTvmFixture g;
    // One visible child is enough to stop the propagation altogether: the hidden a2 stays
    // unchecked along with a1.
    g.filter->Verdicts = {{"area", 0}, {"a1", 0}, {"a2", 1}};
    g.model->AddObject(&g.area);
    g.control->OnCheck(g.Node(g.area), 1);
    EXPECT_EQ(g.Node(g.area)->CheckState(), 1);
    EXPECT_EQ(g.Node(g.a1)->CheckState(), 0);
    EXPECT_EQ(g.Node(g.a2)->CheckState(), 0);
}

TEST(TreeViewModelsTest, AddRemoveChangeAndBadInput) {
    TTvmFixture f;
    try {
        f.model->AddObject(nullptr);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Не задан объект. Функция TTreeViewModel.AddViewNode");
    }
    TTvmItem orphan("orphan");
    // The named parent has not been added yet, so it has no node to hang the orphan on. Parents
    // must enter the model before their children.
    f.model->Parents[&orphan] = &f.area;
    try {
        f.model->AddObject(&orphan);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Внутренняя ошибка. Не найдено представление объекта.");
    }
    f.model->AddObject(&f.area);
    TTvmItem a3("a3");
    // a3 is not in area.Kids. The Parents entry alone decides that its node goes below the area.
    f.model->Parents[&a3] = &f.area;
    TTreeViewNode* n3 = f.model->AddObject(&a3);
    EXPECT_NE(n3->Handle, nullptr);
    EXPECT_EQ(n3->Parent(), f.Node(f.area));
    f.model->RemoveObject(&a3);
    EXPECT_EQ(f.model->FindNode(&a3), nullptr);
    EXPECT_EQ(f.Node(f.area)->Children().size(), 2u);
    // A changed child list: a2 leaves, lone comes.
    f.area.Kids = {&f.a1, &f.lone};
    f.model->ObjectChanged(&f.area);
    EXPECT_EQ(f.model->FindNode(&f.a2), nullptr);
    ASSERT_NE(f.Node(f.lone), nullptr);
    EXPECT_NE(f.Node(f.lone)->Handle, nullptr);
    // Removing the area clears its sub-items' handles.
    TTreeViewNode* a1 = f.Node(f.a1);
    // Without this reference the node could be gone after the removal, and reading its Handle
    // would touch freed memory. The pointer is also fetched beforehand, since FindNode cannot find
    // it later.
    THeldRef<TTreeViewNode> held(a1);
    f.model->RemoveObject(&f.area);
    EXPECT_EQ(a1->Handle, nullptr);
    EXPECT_TRUE(f.model->Roots().empty());
}

TEST(TreeViewModelsTest, RealTreeViewControl) {
    // Declared before the model, so the widget still exists while the model and its control are
    // torn down.
    TXTreeView view;
    view.SetCheckboxes(cbmHierarchical);
    auto* control = new TXTreeViewControl(&view);
    auto* words = new TWordsTreeViewFilter;
    TTvmItem area("Область"), a1("Реки"), a2("Дороги");
    area.Kids = {&a1, &a2};
    TTvmModel model(control, words, nullptr);
    model.AddObject(&area);
    ASSERT_EQ(view.topLevelItemCount(), 1);
    QTreeWidgetItem* top = view.topLevelItem(0);
    EXPECT_EQ(top->childCount(), 2);
    EXPECT_EQ(control->NodeOfItem(top), model.FindNode(&area));
    // The lower-case text matches "Дороги", so letter case is ignored. The area does not contain
    // it and stays because of that child.
    words->SetText("дор");
    ASSERT_EQ(view.topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(view.topLevelItem(0)->child(0)->text(0).toStdString(), "Дороги");
    EXPECT_TRUE(view.topLevelItem(0)->isExpanded());
    // A check on the item reaches the node; the hidden sibling follows only
    // when no child is visible.
    view.SetCheckState(view.topLevelItem(0), 2);
    EXPECT_EQ(model.FindNode(&area)->CheckState(), 1);
    EXPECT_EQ(model.FindNode(&a2)->CheckState(), 1);
    EXPECT_EQ(model.FindNode(&a1)->CheckState(), 0);
    words->SetText("");
    EXPECT_EQ(view.topLevelItem(0)->childCount(), 2);
    // The node of a1 outlived its time without an item and is given a new handle when it is shown
    // again.
    EXPECT_EQ(model.FindNode(&a1)->Handle != nullptr, true);
}

} // namespace
} // namespace korvo
