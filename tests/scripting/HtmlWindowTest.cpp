// The scripts' HTML window on the web engine, offscreen: the form, its window
// object driven by a script in the JScript engine ("Win"), the page's
// external object and the pages that may not reach it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <string>

#include "automation/ZeHTMLWindowImpl.h"
#include "scripting/JScriptRun.h"
#include "scripting/UIRig.h"
#include "support/ModalForms.h"

namespace korvo {
namespace {

// The web engine starts slowly on a loaded machine; this only bounds a hang.
constexpr int kPageWaitMs = 120000;

// Runs the event loop until condition holds. The engine's own work runs in
// the loop, so the wait never sleeps; a check that waits itself (a page
// script's answer) is not entered again meanwhile.
bool WaitUntil(const std::function<bool()>& condition) {
    // A condition that already holds returns at once, without starting a loop or any timer.
    if (condition()) return true;
    QEventLoop loop;
    // A condition may run an event loop of its own, as Evaluate does, and this timer keeps firing
    // inside it. Without the flag each tick would start the condition again on top of the
    // unfinished one.
    bool checking = false;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (checking) return;
        checking = true;
        if (condition()) loop.quit();
        checking = false;
    });
    // Ends the loop when the condition never comes true, so a test fails on its expectation
    // instead of hanging.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    limit.start(kPageWaitMs);
    loop.exec();
    // Asked once more because the loop may have ended by the time limit. The condition therefore
    // runs again after it first held, so it must be repeatable.
    return condition();
}

// A remote site for the tests: every request gets the same page.
class TRemoteSite {
public:
    explicit TRemoteSite(std::string page) : page_(std::move(page)) {
        // Port 0 lets the system choose a free port, which Url() then reads back from the server;
        // this keeps parallel runs from colliding.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket* const socket = server_.nextPendingConnection()) {
                // Each connection has its own buffer, owned by the handler that fills it, because
                // a request may arrive in several pieces.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // The blank line ends the request's header. Until it has arrived nothing is
                    // answered, and the requested path is not looked at.
                    if (!request->contains("\r\n\r\n")) return;
                    // The length is counted in bytes of the UTF-8 text, as HTTP requires, not in
                    // characters.
                    socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  QByteArray::number(qsizetype(page_.size())) + "\r\n\r\n" +
                                  QByteArray::fromStdString(page_));
                    // Qt closes the connection only after the pending data is written, so the
                    // answer is not cut short.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/page.html"; }

private:
    std::string page_;
    QTcpServer server_;
};

class HtmlWindowTest : public test::ScriptingUITest {
protected:
    void SetUp() override {
        form = TNonModalForm::Create<TZeHTMLWindowForm>(nullptr);
        form->resize(480, 360);
        form->Show();
        script.AddItem("Win", ComPtr<IDispatch>(form->GetWindowIntf()));
        // Helpers for the tests to call by name. Answer adds in host and multiplies in other, so a
        // result tells which object was reached. setExternal takes any name other than these two
        // as null. afterGone first writes and calls, then reads, to try each kind of access on a
        // window whose form no longer exists.
        script.Parse(
            "var host = { Answer: function (a, b) { return 'answer ' + (a + b); }, Title: 'Окно',\n"
            "             Window: function () { return Win; }, Twice: function (w) { return w.Caption + w.Caption; },\n"
            "             Fail: function () { throw new Error('отказ'); }, Sum: function (items) { return items; } };\n"
            "var other = { Answer: function (a, b) { return 'other ' + (a * b); } };\n"
            "function setExternal(which) { Win.External = which == 'host' ? host : which == 'other' ? other : null; }\n"
            "function navigate(url) { Win.Browser.Navigate(url); }\n"
            "function get(name) { return Win[name]; }\n"
            "function put(name, value) { Win[name] = value; }\n"
            "function showModal() { Win.ShowModal(); }\n"
            "function afterGone() {\n"
            "  Win.External = host; Win.ToolbarVisible = true; Win.ShowModal();\n"
            "  return [Win.External == null, Win.Browser == null, Win.ToolbarVisible, Win.Width, Win.Visible].join(',');\n"
            "}\n");
    }
    // A test may have deleted the form already. The QPointer is null then, and deleting null does
    // nothing.
    void TearDown() override { delete form.data(); }

    QWebEnginePage& Page() { return *form->WebBrowser->page(); }

    // Shows a page and waits until it is loaded.
    void Load(const std::string& url) {
        // The handler is connected before the navigation starts, so that a quick load cannot
        // finish unnoticed.
        bool loaded = false;
        const QMetaObject::Connection connection =
            QObject::connect(&Page(), &QWebEnginePage::loadFinished, [&loaded] { loaded = true; });
        script.Call("navigate", {Variant(url)});
        EXPECT_TRUE(WaitUntil([&] { return loaded; })) << url;
        // The handler refers to a local variable, so it must not outlive this call; later loads
        // would write to a dead flag.
        QObject::disconnect(connection);
    }
    void LoadHtml(const std::string& body) { Load("about:<html><body>" + body + "</body></html>"); }

    // The value of a script expression in the page.
    QVariant Evaluate(const std::string& expression) {
        // The engine answers asynchronously through the callback, so the call waits in the event
        // loop to look synchronous to the tests.
        bool done = false;
        QVariant value;
        Page().runJavaScript(QString::fromStdString(expression), [&](const QVariant& result) {
            value = result;
            done = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return done; })) << expression;
        return value;
    }
    // What the promise of an expression in the page settles to: "value:<JSON>" or "error:<message>".
    std::string Await(const std::string& expression) {
        // The expression runs inside a then callback, so an exception thrown at once ends up in
        // the error branch just like a rejected promise. The closing 0 gives the evaluation a
        // plain result instead of a promise. JSON.stringify puts quotes around strings, so the
        // text answer 5 is reported as value:"answer 5".
        Evaluate("window.testOutcome = '';"
                 "Promise.resolve().then(function () { return " + expression + "; }).then("
                 "function (v) { window.testOutcome = 'value:' + JSON.stringify(v); },"
                 "function (e) { window.testOutcome = 'error:' + e.message; }); 0");
        std::string outcome;
        EXPECT_TRUE(WaitUntil([&] {
            // Each check evaluates in the page and so waits inside the outer wait. An empty text
            // means the promise has not settled, as both outcomes begin with a prefix.
            outcome = Evaluate("window.testOutcome").toString().toStdString();
            return !outcome.empty();
        })) << expression;
        return outcome;
    }

    // Becomes null by itself when the form is deleted, by a test or otherwise, which TearDown
    // relies on.
    QPointer<TZeHTMLWindowForm> form;
    test::TJScriptRun script;
};

TEST_F(HtmlWindowTest, TheFormAndItsToolbar) {
    EXPECT_EQ(form->objectName(), "ZeHTMLWindowForm");
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("Окно HTML"));
    EXPECT_FALSE(form->Overlapped());
    EXPECT_EQ(form->Images.Count(), 15);
    const struct {
        QAction* Action;
        QToolButton* Button;
        const char* Name;
        const char* Caption;
        const char* Hint;
    } commands[] = {
        {form->ActionsGoBack, form->ButtonsGoBack, "ActionsGoBack", "Назад", "Вернуться к предыдущей странице"},
        {form->ActionsGoForward, form->ButtonsGoForward, "ActionsGoForward", "Вперед", "Перейти к следующей странице"},
    };
    for (const auto& command : commands) {
        EXPECT_EQ(command.Action->objectName(), command.Name);
        EXPECT_EQ(command.Action->text(), QString::fromUtf8(command.Caption));
        EXPECT_EQ(command.Action->toolTip(), QString::fromUtf8(command.Hint));
        EXPECT_FALSE(command.Action->icon().isNull()) << command.Name;
        // The button takes its icon, hint and enabled state from its default action, so the later
        // tests can check and click either one.
        EXPECT_EQ(command.Button->defaultAction(), command.Action);
        EXPECT_EQ(command.Button->parentWidget(), form->ToolBar);
    }
    EXPECT_EQ(form->ButtonsGoBack->objectName(), "ButtonsGoBack");
    EXPECT_EQ(form->ButtonsGoForward->objectName(), "ButtonsGoForward");
}

TEST_F(HtmlWindowTest, AnOverlappedWindowHasNoOwnerWindowTheOtherTheDefaultOne) {
    QWidget owner;
    // The default parent is a global setting. It is put back to null right after both forms are
    // created, so that no later form is attached to this test's local widget.
    SetNonModalParentWnd(&owner);
    QPointer<TZeHTMLWindowForm> owned = TNonModalForm::Create<TZeHTMLWindowForm>(nullptr);
    QPointer<TZeHTMLWindowForm> overlapped = TZeHTMLWindowForm::CreateOverlapped();
    SetNonModalParentWnd(nullptr);
    EXPECT_EQ(owned->parentWidget(), &owner);
    EXPECT_FALSE(owned->Overlapped());
    EXPECT_EQ(overlapped->parentWidget(), nullptr);
    EXPECT_TRUE(overlapped->Overlapped());
    EXPECT_TRUE(overlapped->isWindow());
    // Deleted before the local owner goes out of scope, while it is still the parent. The
    // overlapped form has no parent, so nothing else would delete it.
    delete owned.data();
    delete overlapped.data();
}

TEST_F(HtmlWindowTest, ToolbarVisibleHidesTheToolbar) {
    EXPECT_EQ(script.Call("get", {Variant("ToolbarVisible")}), Variant(true));
    script.Call("put", {Variant("ToolbarVisible"), Variant(false)});
    EXPECT_TRUE(form->ToolBar->isHidden());
    EXPECT_EQ(script.Call("get", {Variant("ToolbarVisible")}), Variant(false));
    script.Call("put", {Variant("ToolbarVisible"), Variant(true)});
    // isVisible also requires the form itself to be shown, which SetUp has done; isHidden above
    // looks only at the toolbar's own state.
    EXPECT_TRUE(form->ToolBar->isVisible());
}

TEST_F(HtmlWindowTest, ShowModalReturnsWhenTheFormCloses) {
    // SetUp has shown the form without modality, so it is hidden first to let the script open it
    // modally.
    form->hide();
    // Must be arranged before the call: showModal blocks the test until the form closes, and this
    // callback is what closes it.
    test::WhenFormModal<TZeHTMLWindowForm>([](TZeHTMLWindowForm& modal) { modal.reject(); });
    script.Call("showModal");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(HtmlWindowTest, AfterTheFormIsGoneReadsAreEmptyAndWritesDoNothing) {
    // The script still holds the window object as Win, so the calls that follow reach an object
    // whose form is gone.
    delete form.data();
    // In order: External and Browser read as null, ToolbarVisible as false despite the write of
    // true, Width as 0 and Visible as false. Getting an answer at all shows that ShowModal
    // returned at once.
    EXPECT_EQ(script.Call("afterGone"), Variant("true,true,false,0,false"));
}

// The first page has nothing before it in the history, so both directions stay disabled. The
// second enables back, and going back swaps the two states.
TEST_F(HtmlWindowTest, BackStaysDisabledUntilASecondPageIsLoaded) {
    LoadHtml("<p>first</p>");
    EXPECT_FALSE(form->ActionsGoBack->isEnabled());
    EXPECT_FALSE(form->ActionsGoForward->isEnabled());
    EXPECT_FALSE(form->ButtonsGoBack->isEnabled());

    Load("data:text/html,<p>second</p>");
    // The commands' states may arrive after the load has been reported, so they are waited for and
    // not read right away.
    EXPECT_TRUE(WaitUntil([&] { return form->ActionsGoBack->isEnabled(); }));
    EXPECT_TRUE(form->ButtonsGoBack->isEnabled());
    EXPECT_FALSE(form->ActionsGoForward->isEnabled());

    form->ButtonsGoBack->click();
    EXPECT_TRUE(WaitUntil([&] { return form->ActionsGoForward->isEnabled(); }));
    EXPECT_TRUE(WaitUntil([&] { return !form->ActionsGoBack->isEnabled(); }));
    // The document may have no body yet while the pages change, so the expression yields an empty
    // text then instead of an error.
    EXPECT_TRUE(WaitUntil([&] { return Evaluate("document.body ? document.body.textContent : ''").toString() == "first"; }));

    // Other commands change nothing.
    form->WebBrowserCommandStateChange(-1, false);
    // The call before it passed false for a command that is neither back nor forward, so the
    // enabled forward action has to stay as it was.
    EXPECT_TRUE(form->ActionsGoForward->isEnabled());
}

TEST_F(HtmlWindowTest, ThePageGetsNoContextMenu) {
    LoadHtml("<p style='height: 200px'>page</p>"
             "<script>document.addEventListener('contextmenu', function () { document.title = 'asked'; });</script>");
    // The web view hands its input to an inner widget, its focus proxy. A click sent to the view
    // itself would not reach the page.
    QWidget* const view = form->WebBrowser->focusProxy();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(40, 40));
    // The engine asked for its menu: the control shows none.
    EXPECT_TRUE(WaitUntil([&] { return form->WebBrowser->lastContextMenuRequest() != nullptr; }));
    // The page's own listener changes the title, which shows that the click arrived as a context
    // menu event. Without this and the wait before it, finding no menu would prove nothing.
    EXPECT_TRUE(WaitUntil([&] { return form->WebBrowser->title() == "asked"; }));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    // Looks at all top-level widgets too, since a menu could be open without being the active
    // popup.
    for (const QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<const QMenu*>(widget) && widget->isVisible());
}

TEST_F(HtmlWindowTest, ALocalPageCallsTheHostAndTheAnswerResolvesItsPromise) {
    script.Call("setExternal", {Variant("host")});
    LoadHtml("<p>local</p>");
    EXPECT_EQ(Await("window.external.Answer(2, 3)"), "value:\"answer 5\"");
    EXPECT_EQ(Await("window.external.Title"), "value:\"Окно\"");
    // An object in an answer comes as an object, and goes back as itself.
    EXPECT_EQ(Await("window.external.Window().then(function (w) { return w.Caption; })"), "value:\"Окно HTML\"");
    // The page returns the window object it was given. Twice reads the caption from it, which
    // works only if the host gets a usable object back and not a copy of its data.
    EXPECT_EQ(Await("window.external.Window().then(function (w) { return window.external.Twice(w); })"),
              "value:\"Окно HTMLОкно HTML\"");
    // The assignment has no promise to wait for, so the read that follows has to be handled after
    // it to see the new caption.
    EXPECT_EQ(Await("window.external.Window().then(function (w) { w.Caption = 'Страница'; return w.Caption; })"),
              "value:\"Страница\"");
    // An exception in the host's script rejects the promise. The first "error:" comes from Await,
    // the rest is the message the page received.
    EXPECT_EQ(Await("window.external.Fail()"), "error:Error: отказ");

    // The page reaches the object last written.
    script.Call("setExternal", {Variant("other")});
    EXPECT_EQ(Await("window.external.Answer(2, 3)"), "value:\"other 6\"");
}

TEST_F(HtmlWindowTest, BeforeExternalIsSetThePageReadsNone) {
    LoadHtml("<script>window.atStart = String(window.external);</script>");
    // Read by a script during loading, so it shows that external is already null at that time and
    // not undefined, which would give "undefined".
    EXPECT_EQ(Evaluate("window.atStart").toString(), "null");
    script.Call("setExternal", {Variant("host")});
    // The loaded page is not reloaded; it learns of the new object asynchronously, so the change
    // is waited for. The same holds below when the object is taken away.
    EXPECT_TRUE(WaitUntil([&] { return Evaluate("window.external !== null").toBool(); }));
    EXPECT_EQ(Await("window.external.Answer(1, 1)"), "value:\"answer 2\"");
    script.Call("setExternal", {Variant("none")});
    EXPECT_TRUE(WaitUntil([&] { return Evaluate("window.external === null").toBool(); }));
}

TEST_F(HtmlWindowTest, ARemotePageGetsNoExternalAlsoWhenReachedByALink) {
    const TRemoteSite site("<html><body><p>remote</p></body></html>");
    script.Call("setExternal", {Variant("host")});

    Load(site.Url());
    EXPECT_EQ(Evaluate("document.body.textContent").toString(), "remote");
    // The missing qt object means the page has no transport to the host at all, not merely an
    // empty external.
    EXPECT_EQ(Await("[window.external === null, typeof qt]"), "value:[true,\"undefined\"]");
    // The host refuses a call while a remote page is shown.
    auto* const bridge = form->WebBrowser->findChild<TWebExternalBridge*>();
    ASSERT_NE(bridge, nullptr);
    // Called from the host's side with the control's current key, so the key is not the reason for
    // the refusal. An empty session is returned because the page shown is remote.
    EXPECT_EQ(bridge->open(form->WebBrowser->PageKey()), QString());
    // The refusal also covers a direct invoke that skips open, and it comes as an error in the
    // reply.
    EXPECT_EQ(bridge->invoke("1", 0, "Answer", kWebCallMethod, QJsonArray{1, 2}).value("error").toString(),
              QString::fromUtf8(kWebNoExternal));

    LoadHtml("<a id='go' href='" + site.Url() + "'>remote</a>");
    // Confirms that the local page has the object before the link is followed, so its absence
    // afterwards comes from the navigation.
    EXPECT_EQ(Await("window.external.Answer(1, 2)"), "value:\"answer 3\"");
    bool loaded = false;
    QObject::connect(&Page(), &QWebEnginePage::loadFinished, [&loaded] { loaded = true; });
    Evaluate("document.getElementById('go').click(); 0");
    // Both conditions are needed: the load must be finished, and the page must be the remote one
    // and not the local page that held the link.
    EXPECT_TRUE(WaitUntil([&] { return loaded && Page().url().scheme() == "http"; }));
    EXPECT_EQ(Await("[window.external === null, typeof qt]"), "value:[true,\"undefined\"]");

    // Back on the local page the object is there again.
    form->WebBrowser->GoBack();
    EXPECT_TRUE(WaitUntil([&] { return Page().url().scheme() == "about"; }));
    EXPECT_EQ(Await("window.external.Answer(2, 2)"), "value:\"answer 4\"");
}

// A script that reaches the channel on its own (with the channel's client it
// brings along), opens a session of the bridge and calls the host through it;
// what it got goes to report(text).
std::string IntruderScript() {
    // The channel's client script comes from Qt's built-in resources, so a page without the
    // control's own setup can still speak the protocol.
    QFile client(":/qtwebchannel/qwebchannel.js");
    EXPECT_TRUE(client.open(QIODevice::ReadOnly));
    // The page using this must define report beforehand. The outcome is one report of "no
    // transport" or "no bridge", or else two replies, because open is tried twice: once without a
    // key and once with an empty one.
    return client.readAll().toStdString() +
           "\nif (typeof qt !== 'object' || !qt || !qt.webChannelTransport) report('no transport');\n"
           "else new QWebChannel(qt.webChannelTransport, function (channel) {\n"
           "  var bridge = channel.objects.external;\n"
           "  if (!bridge) { report('no bridge'); return; }\n"
           "  var call = function (session) {\n"
           "    bridge.invoke(session, 0, 'Answer', 3, [2, 3], function (reply) { report(JSON.stringify(reply)); });\n"
           "  };\n"
           "  bridge.open(call);\n"
           "  bridge.open('', call);\n"
           "});\n";
}

TEST_F(HtmlWindowTest, ARemoteFrameInsideALocalPageGetsNoBridge) {
    // The frame makes two reports: what the channel script found, and whether the parent's
    // external could be read. Reading it across origins throws in the browser, which gives "parent
    // refused".
    const TRemoteSite site("<html><body><script>function report(v) { parent.postMessage(String(v), '*'); }\n" +
                           IntruderScript() +
                           "try { report('parent ' + String(parent.external)); } catch (e) { report('parent refused'); }\n"
                           "</script></body></html>");
    script.Call("setExternal", {Variant("host")});
    // The listener is installed before the frame appears in the document, so no report can come
    // too early.
    LoadHtml("<script>window.frameReports = [];"
             "window.addEventListener('message', function (e) { window.frameReports.push(e.data); });</script>"
             "<iframe src='" + site.Url() + "'></iframe>");
    EXPECT_TRUE(WaitUntil([&] { return Evaluate("window.frameReports.length").toInt() == 2; }));
    // Sorted so that the comparison does not depend on the order in which the two messages arrive.
    const std::string reports = Evaluate("window.frameReports.sort().join('|')").toString().toStdString();
    EXPECT_EQ(reports, "no transport|parent refused");
    // The page itself keeps its object.
    EXPECT_EQ(Await("window.external.Answer(2, 2)"), "value:\"answer 4\"");
}

TEST_F(HtmlWindowTest, AClientOfTheChannelOtherThanThePagesObjectGetsNoSession) {
    // Whatever reaches the channel (a frame, should the engine give it the
    // transport) without the key the control gave the page's own object.
    script.Call("setExternal", {Variant("host")});
    LoadHtml("<p>local</p>");
    // Shows that the channel works and the page's own object has its session, so the errors below
    // are due to the missing key alone.
    EXPECT_EQ(Await("window.external.Answer(1, 1)"), "value:\"answer 2\"");
    // This script runs in the local page itself, where the transport exists, so it gets further
    // than the remote frame and reaches the bridge.
    Evaluate("window.intruder = [];\nfunction report(v) { window.intruder.push(v); }\n" + IntruderScript() + "0");
    // Two reports are expected because the script opens the bridge twice, and each attempt leads
    // to one invoke and one reply.
    EXPECT_TRUE(WaitUntil([&] { return Evaluate("window.intruder.length").toInt() == 2; }));
    for (int i = 0; i < 2; ++i) {
        const std::string report = Evaluate("window.intruder[" + std::to_string(i) + "]").toString().toStdString();
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // reply begins with an error.
        EXPECT_EQ(report.rfind("{\"error\":", 0), 0u) << report;
    }
}

TEST_F(HtmlWindowTest, TheBrowserObjectNavigatesAndReportsItsPage) {
    script.Parse("function location() { return [Win.Browser.LocationURL, Win.Browser.LocationName].join('|'); }\n");
    // The reported address has the angle brackets percent-encoded while the Cyrillic letters stay
    // readable; the name is the page's title.
    Load("data:text/html;charset=utf-8,<title>Страница</title><p>x</p>");
    EXPECT_EQ(script.Call("location").AsString(),
              "data:text/html;charset=utf-8,%3Ctitle%3EСтраница%3C/title%3E%3Cp%3Ex%3C/p%3E|Страница");
    // One object while it lives.
    const ComPtr<IUnknown> browser = QueryInterfaceAs<IUnknown>(script.Call("get", {Variant("Browser")}).AsDispatch());
    ASSERT_TRUE(browser);
    // COM identifies an object by its IUnknown pointer, so both reads are converted to it before
    // comparing. The first reference is still held here, which keeps the object alive during the
    // second read.
    EXPECT_EQ(browser, QueryInterfaceAs<IUnknown>(script.Call("get", {Variant("Browser")}).AsDispatch()));
    EXPECT_EQ(QueryInterfaceAs<IWebBrowser2>(browser).Get() != nullptr, true);
}

} // namespace
} // namespace korvo
