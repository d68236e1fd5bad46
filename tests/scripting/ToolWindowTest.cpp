// The tool-window base and its window object, driven by scripts in the
// JScript engine that hold the window as the global "Win".
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <memory>

#include "scripting/JScriptRun.h"
#include "scripting/UIRig.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// The form is held by a QPointer because several tests make it delete itself. The pointer then
// turns null, which is how they see that the form is gone.
class ToolWindowTest : public test::ScriptingUITest {
protected:
    static void SetUpTestSuite() {
        RegisterZeWindowTypes();
        test::ScriptingUITest::SetUpTestSuite();
    }

    void SetUp() override {
        form = TNonModalForm::Create<TZeForm>(nullptr);
        form->SetWindowName("ExplorerWindow");
        // The script keeps this reference for the whole test, so the window object outlives the
        // form and can still be called after the form is deleted.
        script.AddItem("Win", ComPtr<IDispatch>(form->GetWindowIntf()));
        // Member names are passed as strings, so one get and one put cover them all. In afterGone
        // the writes come first to show that they are harmless on a lost form. The brackets tell
        // an empty string from undefined, since join prints both as nothing.
        script.Parse(
            "function get(name) { return Win[name]; }\n"
            "function put(name, value) { Win[name] = value; }\n"
            "function close() { Win.Close(); }\n"
            "function afterGone() {\n"
            "  Win.Left = 5; Win.Caption = 'x'; Win.Visible = true; Win.WindowState = 2; Win.Close();\n"
            "  return [Win.Left, Win.Top, Win.Width, Win.Height, Win.WindowState, '[' + Win.Name + ']',\n"
            "          '[' + Win.Caption + ']', Win.Visible].join(',');\n"
            "}\n");
    }
    // Tests that closed the window leave a null pointer here, and deleting null does nothing.
    void TearDown() override { delete form.data(); }

    // The deletions the event loop would run now.
    static void RunDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    Variant Get(const char* name) { return script.Call("get", {Variant(name)}); }
    void Put(const char* name, Variant value) { script.Call("put", {Variant(name), std::move(value)}); }

    QPointer<TZeForm> form;
    test::TJScriptRun script;
};

TEST_F(ToolWindowTest, MembersReachTheForm) {
    form->setWindowTitle("Проводник");
    EXPECT_EQ(Get("Name"), Variant("ExplorerWindow"));
    EXPECT_EQ(Get("Caption"), Variant("Проводник"));
    Put("Caption", Variant("Окно сценария"));
    EXPECT_EQ(form->windowTitle().toStdString(), "Окно сценария");

    // The values are written by the script and read from the form, then two are read back through
    // the script, so both directions are covered.
    Put("Left", Variant(40));
    Put("Top", Variant(30));
    Put("Width", Variant(320));
    Put("Height", Variant(200));
    EXPECT_EQ(form->x(), 40);
    EXPECT_EQ(form->y(), 30);
    EXPECT_EQ(form->width(), 320);
    EXPECT_EQ(form->height(), 200);
    EXPECT_EQ(Get("Left"), Variant(40));
    EXPECT_EQ(Get("Height"), Variant(200));

    EXPECT_EQ(Get("WindowState"), Variant(int32_t(zewsNormal)));
    Put("WindowState", Variant(int32_t(zewsMaximized)));
    // The window state is a set of flags, so the maximized bit is tested on its own; the normal
    // state is the empty set and can be compared directly.
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Get("WindowState"), Variant(int32_t(zewsMaximized)));
    Put("WindowState", Variant(int32_t(zewsMinimized)));
    EXPECT_EQ(Get("WindowState"), Variant(int32_t(zewsMinimized)));
    Put("WindowState", Variant(int32_t(zewsNormal)));
    EXPECT_EQ(form->windowState(), Qt::WindowNoState);

    // The window object is made once while it lives.
    EXPECT_EQ(form->GetWindowIntf().Get(), static_cast<IZeWindow*>(form->WindowIntf()));
}

TEST_F(ToolWindowTest, AVisibleWriteSwallowsAPostedShow) {
    // Without a write the posted request shows the form on the next pass.
    form->PostShow();
    // PostShow just queues the request; nothing changes until the form's posted events are
    // delivered.
    EXPECT_FALSE(form->isVisible());
    QCoreApplication::sendPostedEvents(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Get("Visible"), Variant(true));
    form->hide();

    form->PostShow();
    // The write comes after the queued show and must win. It sets the skip flag, the arriving
    // request uses the flag up, and the form stays hidden.
    Put("Visible", Variant(false));
    QCoreApplication::sendPostedEvents(form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->SkipShowHide());
    EXPECT_EQ(Get("Visible"), Variant(false));
}

TEST_F(ToolWindowTest, AVisibleWriteWithNothingPendingSwallowsTheNextRequestOnce) {
    Put("Visible", Variant(1)); // any non-zero value shows
    EXPECT_TRUE(form->isVisible());
    // Nothing was queued, so the flag stays set and waits for a request that comes later.
    EXPECT_TRUE(form->SkipShowHide());
    // 0 asks to hide. This first request merely clears the flag, so the form stays visible; the
    // same call repeated below does hide it.
    form->WMUserShowHide(0); // swallowed
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->SkipShowHide());
    form->WMUserShowHide(0);
    EXPECT_FALSE(form->isVisible());
    form->WMUserShowHide(1);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ToolWindowTest, CloseEndsAModalRunWithCancelAndFreesTheFormLater) {
    // The action is prepared first because ShowModal blocks; it runs once the form is modal, and
    // the script closes the window from inside that run.
    test::WhenFormModal<TZeForm>([this](TZeForm&) { script.Call("close"); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    ASSERT_TRUE(form); // freed once its queued events are handled
    RunDeferredDeletes();
    EXPECT_FALSE(form);
    // The five zeros are the position, size and state, followed by the empty name and caption and
    // a false Visible. The writes made just before have left no trace.
    EXPECT_EQ(script.Call("afterGone"), Variant("0,0,0,0,0,[],[],false"));
}

TEST_F(ToolWindowTest, CloseOfANonModalFormFreesItLater) {
    form->Show();
    script.Call("close");
    ASSERT_TRUE(form);
    RunDeferredDeletes();
    EXPECT_FALSE(form);
    EXPECT_EQ(Get("Visible"), Variant(false));
}

TEST_F(ToolWindowTest, AReleasedCardFreesItsFormAndTheScriptsWindowAnswersDefaults) {
    const ComPtr<TContextCards> cards(new TContextCards());
    // This card is created first and takes number 1, so the bound card has number 2 and a mix-up
    // of the two would show.
    ComPtr<IZeContextCard> other = CreateContextCard(cards.Get());
    ComPtr<IZeContextCard> card = CreateContextCard(cards.Get());
    form->BindContextCard(cards.Get(), CardNumberOf(card.Get()));
    EXPECT_EQ(form->CardNumber(), 2);
    form->Show();
    form->setWindowTitle("Окно");

    other.Reset(); // another card changes nothing
    EXPECT_EQ(form->CardNumber(), 2);
    EXPECT_EQ(Get("Caption"), Variant("Окно"));

    card.Reset();
    // The form may be deleted already or merely hidden while it waits for deletion; either is
    // accepted here.
    EXPECT_FALSE(form && form->isVisible());
    // The window object answers defaults as soon as the card is released, before the deferred
    // deletion has run.
    EXPECT_EQ(script.Call("afterGone"), Variant("0,0,0,0,0,[],[],false"));
    RunDeferredDeletes();
    EXPECT_FALSE(form);
    // The form's listener must leave the list with it, or a later card release would call a
    // deleted form.
    EXPECT_EQ(cards->CardListeners().Clients().size(), 0u);
}

TEST_F(ToolWindowTest, ASecondBindingReplacesTheFirst) {
    const ComPtr<TContextCards> cards(new TContextCards());
    ComPtr<IZeContextCard> first = CreateContextCard(cards.Get());
    ComPtr<IZeContextCard> second = CreateContextCard(cards.Get());
    form->BindContextCard(cards.Get(), CardNumberOf(first.Get()));
    form->BindContextCard(cards.Get(), CardNumberOf(second.Get()));
    // One listener, not two: the second binding removes the first. Otherwise releasing the first
    // card below would free a form that now belongs to the second.
    EXPECT_EQ(cards->CardListeners().Clients().size(), 1u);
    first.Reset();
    RunDeferredDeletes();
    ASSERT_TRUE(form);
    second.Reset();
    RunDeferredDeletes();
    EXPECT_FALSE(form);
}

TEST_F(ToolWindowTest, FormAndWindowObjectClearEachOthersLink) {
    // A second window object, held only here.
    auto* const other = TNonModalForm::Create<TZeForm>(nullptr);
    ComPtr<IZeWindow> window = other->GetWindowIntf();
    // This raw pointer adds no reference, so resetting window drops the last one and destroys the
    // object. The form's link must then read null instead of dangling.
    auto* const object = other->WindowIntf();
    EXPECT_EQ(object->Form(), other);
    window.Reset();
    EXPECT_EQ(other->WindowIntf(), nullptr);
    window = other->GetWindowIntf();
    // Now the other order: the form goes first while the window object is held, and the object
    // answers defaults.
    delete other;
    EXPECT_EQ(test::GetId(window.Get(), 208), Variant(false)); // Visible
    EXPECT_EQ(test::GetId(window.Get(), 206), Variant(""));  // Name
}

} // namespace
} // namespace korvo
