// Environments: held-back announcements of nested updates, exported objects
// listed by every ancestor, re-parenting, release inside an outer update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Envs.h"
#include "support/MessageOf.h"

namespace korvo {
namespace {

// A small tree root <- child <- grandchild whose handlers log their names.
class EnvsTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeRef(root, new TEnv(Logger("root")));
        TakeRef(child, new TEnv(Logger("child")));
        TakeRef(grandchild, new TEnv(Logger("grandchild")));
        child->SetParent(root);
        grandchild->SetParent(child);
        calls.clear();
    }
    void TearDown() override {
        FreeRef(grandchild);
        FreeRef(child);
        FreeRef(root);
        EXPECT_EQ(EnvUpdateCount(), 0);
        EXPECT_TRUE(PendingEnvs().empty());
    }
    TEnv::TChangeEvent Logger(std::string name) {
        return [this, name] { calls.push_back(name); };
    }
    TEnvObject* MakeObject(bool exported) {
        auto* object = new TEnvObject;
        object->SetExported(exported);
        objects.push_back(object);
        return object;
    }

    TEnv* root = nullptr;
    TEnv* child = nullptr;
    TEnv* grandchild = nullptr;
    std::vector<std::string> calls;

private:
    // Every test object is held for the test's length.
    struct TObjectHolder {
        std::vector<TEnvObject*> held;
        void push_back(TEnvObject* object) {
            held.push_back(nullptr);
            TakeRef(held.back(), object);
        }
        ~TObjectHolder() {
            for (auto*& object : held)
                ReleaseRef(object);
        }
    } objects;
};

TEST_F(EnvsTest, AChangeOutsideAnUpdateIsAnnouncedAtOnceDownTheTree) {
    child->Changed();
    EXPECT_EQ(calls, (std::vector<std::string>{"child", "grandchild"}));
    EXPECT_EQ(root->Parent(), nullptr);
    EXPECT_EQ(grandchild->Parent(), child);
    EXPECT_EQ(root->Children().Item(0), child);
}

TEST_F(EnvsTest, NestedUpdatesAnnounceOnceAtTheOutermostEndInChangeOrder) {
    BeginEnvUpdate();
    grandchild->Changed();
    BeginEnvUpdate();
    root->Changed(); // root, then child and grandchild again
    child->Changed();
    EndEnvUpdate();
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(PendingEnvs().size(), 3u);
    EndEnvUpdate();
    EXPECT_EQ(calls, (std::vector<std::string>{"grandchild", "root", "child"}));
    EXPECT_TRUE(PendingEnvs().empty());
}

TEST_F(EnvsTest, ARaisingHandlerLetsTheOthersRunAndItsErrorFollows) {
    child->SetOnChange([this] {
        calls.push_back("child");
        throw EInvalidOperation("Сбой");
    });
    BeginEnvUpdate();
    root->Changed();
    EXPECT_EQ(test::MessageOf<EInvalidOperation>([] { EndEnvUpdate(); }), "Сбой");
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "child", "grandchild"}));
    EXPECT_EQ(EnvUpdateCount(), 0);
    EXPECT_TRUE(PendingEnvs().empty());
    child->SetOnChange(Logger("child"));
}

TEST_F(EnvsTest, EndingWithoutABeginIsAnAssertion) {
    EXPECT_EQ(test::AssertionOf([] { EndEnvUpdate(); }), "Assertion failure");
    EXPECT_EQ(EnvUpdateCount(), 0);
}

TEST_F(EnvsTest, AnExportedObjectOfAGrandchildIsListedOnceByEachAncestor) {
    TEnvObject* exported = MakeObject(true);
    TEnvObject* own = MakeObject(false);
    grandchild->Objects().Add(exported);
    // Each environment announces once, the outermost list's first.
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "child", "grandchild"}));
    grandchild->Objects().Add(own);
    for (TEnv* env : {child, root}) {
        ASSERT_EQ(env->Objects().Count(), 1);
        EXPECT_EQ(env->Objects().Item(0), exported);
    }
    EXPECT_EQ(grandchild->Objects().Count(), 2);
    // Held by the test and the three lists.
    EXPECT_EQ(exported->RefCount(), 4);

    grandchild->Objects().Remove(exported);
    EXPECT_EQ(child->Objects().Count(), 0);
    EXPECT_EQ(root->Objects().Count(), 0);
    EXPECT_EQ(exported->RefCount(), 1);
}

TEST_F(EnvsTest, ReparentingMovesTheExportedObjects) {
    TEnv* other = nullptr;
    TakeRef(other, new TEnv(Logger("other")));
    other->SetParent(root);
    TEnvObject* exported = MakeObject(true);
    grandchild->Objects().Add(exported);
    calls.clear();

    grandchild->SetParent(other);
    EXPECT_EQ(grandchild->Parent(), other);
    EXPECT_EQ(child->Children().Count(), 0);
    EXPECT_EQ(child->Objects().Count(), 0);
    ASSERT_EQ(other->Objects().Count(), 1);
    EXPECT_EQ(root->Objects().Count(), 1);
    EXPECT_EQ(root->Objects().Item(0), exported);
    // Each environment announces once, when the move is complete.
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "child", "other", "grandchild"}));

    grandchild->SetParent(nullptr);
    EXPECT_EQ(other->Objects().Count(), 0);
    EXPECT_EQ(root->Objects().Count(), 0);
    EXPECT_EQ(grandchild->Objects().Count(), 1);
    FreeRef(other);
}

TEST_F(EnvsTest, ReleasingInsideAnOuterUpdateAnnouncesAtOnceAndCutsTheTree) {
    TEnvObject* exported = MakeObject(true);
    grandchild->Objects().Add(exported);
    calls.clear();
    BeginEnvUpdate();
    child->Changed();
    FreeRef(child); // the tree still holds it
    EXPECT_EQ(calls, (std::vector<std::string>{"child"}));
    EXPECT_EQ(root->Children().Count(), 0);
    EXPECT_EQ(root->Objects().Count(), 0);
    EXPECT_EQ(grandchild->Parent(), nullptr);
    EndEnvUpdate();
    EXPECT_EQ(calls, (std::vector<std::string>{"child", "grandchild", "root"}));
}

} // namespace
} // namespace korvo
