// The HTML window's browser control, its channel to the page and its
// automation object.
#include "automation/XWebBrowsers.h"

#include <QAction>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "base/ApplicationTypeLibs.h"
#include "base/AutoUtils.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Shows web pages in a Qt WebEngine view and lets local ones call an object of the program as
// window.external. The injected script turns member calls into messages over QWebChannel; the
// bridge finds the target by its handle, converts the arguments, calls the member by name and
// replies in JSON. Objects in a reply stay on this side and reach the page as numbers. The page
// must first call open with the control's key to get a session, and the control attaches or
// detaches the channel as the page address changes. A separate automation object offers navigation
// to scripts as IWebBrowser2.
constexpr char kExternalScriptName[] = "korvo-external";
// Marks an object handle in JSON, in both directions. The page script spells the same name out as
// a literal, so the two must change together.
constexpr char kObjectKey[] = "korvoObject";

// The page's side: the channel's client (qwebchannel.js, kept private) and
// window.external over it. Its text is put into every document of the main
// frame before the document's own scripts; @PRESENT@ is whether the control
// had External when the document was made, @NOEXTERNAL@ the refusal's text,
// @KEY@ the control's key, held in a constant outside every function (a page
// may read a function's text).
constexpr char kExternalScript[] = R"js(
  const key = '@KEY@';
  const local = ['file:', 'about:', 'data:'].indexOf(location.protocol) >= 0;
  const state = { present: @PRESENT@ && local, bridge: null, session: '', tries: 0 };
  const handleKey = Symbol('korvoObject');
  let resolveReady = null;
  let ready = null;
  function expectBridge() { ready = new Promise(function (resolve) { resolveReady = resolve; }); }
  expectBridge();

  // The channel is given once the page is shown: wait for it (10 s at most).
  function connect() {
    if (typeof qt !== 'object' || !qt || !qt.webChannelTransport) {
      if (state.tries++ < 1000) setTimeout(connect, 10);
      else resolveReady(false);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      const bridge = channel.objects.external;
      if (!bridge) return;
      const update = function () { state.present = local && bridge.present; };
      update();
      bridge.PresentChanged.connect(update);
      bridge.open(key, function (session) {
        state.bridge = bridge;
        state.session = session;
        resolveReady(true);
      });
    });
  }

  function toHost(value) {
    if (value === undefined) return null;
    if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
      const handle = value[handleKey];
      if (handle !== undefined) return { korvoObject: handle };
      if (Array.isArray(value)) return value.map(toHost);
    }
    return value;
  }
  function fromHost(value) {
    if (Array.isArray(value)) return value.map(fromHost);
    if (value !== null && typeof value === 'object' && typeof value.korvoObject === 'number')
      return makeObject(value.korvoObject);
    return value;
  }
  function call(handle, name, flags, args) {
    return ready.then(function (connected) {
      if (!connected) throw new Error('@NOEXTERNAL@');
      return new Promise(function (resolve, reject) {
        state.bridge.invoke(state.session, handle, name, flags, args.map(toHost), function (reply) {
          if (reply && typeof reply.error === 'string') reject(new Error(reply.error));
          else resolve(fromHost(reply && reply.value !== undefined ? reply.value : null));
        });
      });
    });
  }
  // Any member name is a function that calls it; awaited without a call, it reads the property.
  function makeObject(handle) {
    return new Proxy(Object.create(null), {
      get: function (target, name) {
        if (name === handleKey) return handle;
        if (typeof name !== 'string' || name === 'then') return undefined;
        const member = function () { return call(handle, name, 3, Array.prototype.slice.call(arguments)); };
        member.then = function (done, failed) { return call(handle, name, 2, []).then(done, failed); };
        return member;
      },
      set: function (target, name, value) {
        if (typeof name === 'string')
          call(handle, name, 4, [value]).catch(function (error) { console.error(error.message); });
        return true;
      }
    });
  }

  const root = makeObject(0);
  Object.defineProperty(window, 'external', {
    configurable: true,
    enumerable: true,
    get: function () { return state.present ? root : null; }
  });
  // A document brought back from the back-forward cache opens a new session.
  window.addEventListener('pageshow', function (event) {
    if (!event.persisted || !local) return;
    state.bridge = null;
    state.tries = 0;
    expectBridge();
    connect();
  });
  if (local) connect();
)js";

QString ExternalScriptSource(bool present, const QString& key) {
    // Read from the Qt resource once and reused each time the script is rebuilt.
    static const QString channelClient = [] {
        QFile file(":/qtwebchannel/qwebchannel.js");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    QString ours = QString::fromUtf8(kExternalScript);
    ours.replace("@PRESENT@", present ? "true" : "false");
    // The text lands between single quotes in the script, so it must contain no single quote,
    // backslash or line break.
    ours.replace("@NOEXTERNAL@", QString::fromUtf8(kWebNoExternal));
    ours.replace("@KEY@", key);
    // The enclosing function keeps the names of the channel client and of the script, the key
    // among them, out of the page's global scope.
    return "(function () {\n" + channelClient + "\n" + ours + "\n})();\n";
}

// 128 random bits from the system's source, as hex: a key or a session.
QString RandomToken() {
    // Four 32-bit words are 16 bytes and give 32 hex digits, which need no escaping inside the
    // script's quotes.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

// NaN fails the first comparison, since it is not equal to itself; infinity passes it and fails
// the range check. The range keeps the later casts to a 32-bit integer defined.
bool IsWholeNumber(double value) {
    return std::trunc(value) == value && value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

} // namespace

// The page of the control: it tells the control of each navigation of the
// main frame before it starts.
class TXWebBrowserPage final : public QWebEnginePage {
public:
    explicit TXWebBrowserPage(TXWebBrowser& browser) : QWebEnginePage(&browser), browser_(browser) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // The control is told before the base class decides, so the channel can be taken off
        // before a foreign page starts to load. Frames inside the page do not count.
        if (isMainFrame) browser_.NavigationRequested(url);
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

private:
    TXWebBrowser& browser_;
};

// An empty address has no scheme and is not local, so a view that has loaded nothing does not
// qualify.
bool IsLocalPageUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == "file" || scheme == "about" || scheme == "data";
}

// ---- The bridge

TWebExternalBridge::TWebExternalBridge(TXWebBrowser& browser) : QObject(&browser), browser_(browser) {}

bool TWebExternalBridge::Present() const {
    // The address is asked for on each call, so the answer follows the page now shown and not the
    // one that opened the session.
    return browser_.External() && IsLocalPageUrl(browser_.page()->url());
}

void TWebExternalBridge::ExternalChanged() {
    // The handles came from the previous External, so their references are released. The session
    // stays open: handle 0 now reaches the new object, while older numbers raise kWebObjectGone.
    // nextHandle_ is not reset, so an old number does not come to mean a new object.
    objects_.clear();
    identities_.clear();
    emit PresentChanged();
}

QString TWebExternalBridge::open(const QString& key) {
    // A refused caller gets an empty string and the running session is left as it was.
    if (key != browser_.PageKey() || !IsLocalPageUrl(browser_.page()->url())) return {};
    objects_.clear();
    identities_.clear();
    // One session exists at a time: the new token makes calls with the previous one fail, and the
    // maps start empty for the new document.
    session_ = RandomToken();
    return session_;
}

QJsonObject TWebExternalBridge::invoke(const QString& session, int handle, const QString& name, int flags,
                                       const QJsonArray& args) {
    // Failures in the checks, the conversion or the called member return as an "error" text, which
    // the page script turns into a rejected promise.
    try {
        if (!Present()) throw Exception(kWebNoExternal);
        // The test for empty matters while session_ itself is still empty: without it, an empty
        // token would match.
        if (session.isEmpty() || session != session_) throw Exception(kWebObjectGone);
        // The page script sends its flags as plain numbers, 3 for a call, 2 for a read and 4 for a
        // write, so these constants and the script must agree.
        if (flags != kWebCallMethod && flags != kWebCallGet && flags != kWebCallPut) throw Exception(kWebBadArgument);
        // A counted reference: the called member may replace External, which clears objects_, and
        // the target must survive until the call returns.
        const ComPtr<IDispatch> target = ObjectOf(handle);
        std::vector<Variant> values;
        for (const QJsonValue& arg : args)
            values.push_back(FromPage(arg));
        // Assigning a property takes exactly one value, the new one.
        if (flags == kWebCallPut && values.size() != 1) throw Exception(kWebBadArgument);
        const Variant result = DispInvokeByName(target.Get(), name.toStdString(), uint16_t(flags), values);
        return QJsonObject{{"value", ToPage(result)}};
    } catch (const std::exception& error) {
        return QJsonObject{{"error", QString::fromUtf8(error.what())}};
    }
}

ComPtr<IDispatch> TWebExternalBridge::ObjectOf(int handle) const {
    // Handle 0 is the root that the script builds window.external from. It is looked up afresh and
    // has no entry in objects_.
    if (handle == 0) return browser_.External();
    const auto found = objects_.find(handle);
    if (found == objects_.end()) throw Exception(kWebObjectGone);
    return found->second;
}

int TWebExternalBridge::HandleOf(const ComPtr<IDispatch>& object) {
    // One object can be reached through different interface pointers, but COM gives the same
    // IUnknown pointer for it each time. Keying on that pointer returns the same handle when a
    // member hands out an object twice. The reference in objects_ keeps the object alive, so its
    // address cannot pass to another object while the entry exists.
    const ComPtr<IUnknown> identity = QueryInterfaceAs<IUnknown>(object);
    if (const auto found = identities_.find(identity.Get()); found != identities_.end()) return found->second;
    const int handle = nextHandle_++;
    objects_[handle] = object;
    identities_[identity.Get()] = handle;
    return handle;
}

QJsonValue TWebExternalBridge::ToPage(const Variant& value) {
    const Variant& v = value.Deref();
    // Arrays convert element by element through this same method, so nested arrays and objects
    // inside them work too.
    if (v.IsArray()) {
        QJsonArray items;
        for (int64_t i = 0; i < v.ElementCount(); ++i)
            items.append(ToPage(v.GetElementAt(i)));
        return items;
    }
    switch (v.BaseType()) {
    case varEmpty:
    case varNull:
    case varError:
        return QJsonValue(QJsonValue::Null);
    case varBoolean:
        return v.AsBoolean();
    case varDispatch:
    case varUnknown: {
        // The page calls members by name, which needs IDispatch; an object without it is given to
        // the page as null.
        const ComPtr<IDispatch> object = QueryInterfaceAs<IDispatch>(v.AsUnknown());
        if (!object) return QJsonValue(QJsonValue::Null);
        return QJsonObject{{kObjectKey, HandleOf(object)}};
    }
    default:
        // JSON has a single number type, so numeric values go out as doubles. What remains, such
        // as strings, goes as text.
        if (v.IsNumeric()) return v.AsDouble();
        return QString::fromStdString(v.AsString());
    }
}

Variant TWebExternalBridge::FromPage(const QJsonValue& value) const {
    switch (value.type()) {
    case QJsonValue::Bool:
        return Variant(value.toBool());
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // The page does not tell 5 from 5.0, so whole values become integers, as an index
        // parameter expects. 5 gives an int32_t, while 2.5 and 3000000000, which is beyond the
        // 32-bit range, stay doubles.
        return IsWholeNumber(number) ? Variant(int32_t(number)) : Variant(number);
    }
    case QJsonValue::String:
        return Variant(value.toString().toStdString());
    case QJsonValue::Array: {
        std::vector<Variant> items;
        for (const QJsonValue& item : value.toArray())
            items.push_back(FromPage(item));
        return Variant::CreateVariantArray(items);
    }
    case QJsonValue::Object: {
        // The one object form accepted is the one the script makes from its own proxies, such as
        // {korvoObject: 4}. Other page objects raise kWebBadArgument, and a number no longer held
        // raises kWebObjectGone in ObjectOf.
        const QJsonValue handle = value.toObject().value(kObjectKey);
        if (!handle.isDouble() || !IsWholeNumber(handle.toDouble())) throw Exception(kWebBadArgument);
        return Variant(ObjectOf(int(handle.toDouble())));
    }
    // Null lands here; the script has already turned undefined into null.
    default:
        return Variant::Null();
    }
}

// ---- The automation object

namespace {

// The control's automation object; it answers defaults once the control is gone.
class TWebBrowserAutomation final : public TAutoIntfRefObject, public IWebBrowser2 {
public:
    explicit TWebBrowserAutomation(TXWebBrowser& browser);

    KORVO_FORWARD_IDISPATCH(TAutoIntfRefObject)

    void Navigate(const std::string& url) {
        if (browser_) browser_->Navigate(url);
    }
    void GoBack() {
        if (browser_) browser_->GoBack();
    }
    void GoForward() {
        if (browser_) browser_->GoForward();
    }
    void Refresh() {
        if (browser_) browser_->reload();
    }
    void Stop() {
        if (browser_) browser_->stop();
    }
    std::string LocationURL() const { return browser_ ? browser_->url().toString().toStdString() : std::string(); }
    std::string LocationName() const { return browser_ ? browser_->title().toStdString() : std::string(); }
    bool Busy() const { return browser_ && browser_->Busy(); }

protected:
    ~TWebBrowserAutomation() override = default;
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IWebBrowser2>(this, iid, object) || TAutoIntfRefObject::GetInterface(iid, object);
    }

private:
    // Becomes null by itself when the view is destroyed. Scripts may hold this object longer than
    // the window lives, so each method tests the pointer first.
    QPointer<TXWebBrowser> browser_;
};

// The members keep the browser control's own identifiers.
std::shared_ptr<const TInterfaceDesc> WebBrowserTable() {
    using Self = TWebBrowserAutomation;
    // Navigate takes the four optional parameters so that calls passing them still bind, but only
    // the URL is used.
    TInterfaceTable<Self, IWebBrowser2> table("IWebBrowser2", IID_IWebBrowser2);
    table.Method("GoBack", 100, {}, varEmpty, [](Self& self, TDispatchCall&) { self.GoBack(); })
        .Method("GoForward", 101, {}, varEmpty, [](Self& self, TDispatchCall&) { self.GoForward(); })
        .Method("Navigate", 104,
                {InParam("URL", varOleStr), OptionalParam("Flags", varVariant, Variant()),
                 OptionalParam("TargetFrameName", varVariant, Variant()),
                 OptionalParam("PostData", varVariant, Variant()), OptionalParam("Headers", varVariant, Variant())},
                varEmpty, [](Self& self, TDispatchCall& call) { self.Navigate(call.Arg(0).AsString()); })
        .Method("Refresh", -550, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Refresh(); })
        .Method("Stop", 106, {}, varEmpty, [](Self& self, TDispatchCall&) { self.Stop(); })
        .Get("LocationName", 210, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.LocationName(); })
        .Get("LocationURL", 211, varOleStr, [](Self& self, TDispatchCall& call) { call.Result = self.LocationURL(); })
        .Get("Busy", 212, varBoolean, [](Self& self, TDispatchCall& call) { call.Result = self.Busy(); });
    return table.Desc();
}

const TAutoIntfRefObjectInfo& WebBrowserDispatchInfo() {
    // Built on the first call and shared by the automation objects of all controls.
    static const TAutoIntfRefObjectInfo info{CreateTypeInfo(WebBrowserTable()), IID_IWebBrowser2};
    return info;
}

TWebBrowserAutomation::TWebBrowserAutomation(TXWebBrowser& browser)
    : TAutoIntfRefObject(WebBrowserDispatchInfo()), browser_(&browser) {}

} // namespace

// ---- The control

TXWebBrowser::TXWebBrowser(QWidget* parent)
    : QWebEngineView(parent), pageKey_(RandomToken()), channel_(new QWebChannel(this)),
      bridge_(new TWebExternalBridge(*this)) {
    // The browser shows no menu of its own.
    setContextMenuPolicy(Qt::NoContextMenu);
    auto* const webPage = new TXWebBrowserPage(*this);
    // The page must be in place before the lines below, which take its actions, signals and script
    // collection.
    setPage(webPage);
    // The script looks the bridge up as channel.objects.external, so this name must match.
    channel_->registerObject("external", bridge_);
    const auto reportState = [this](QWebEnginePage::WebAction action, int32_t command) {
        QAction* const state = page()->action(action);
        // The action signals other changes besides enabling, so the event may repeat a state
        // already reported.
        connect(state, &QAction::changed, this, [this, state, command] { emit CommandStateChange(command, state->isEnabled()); });
    };
    reportState(QWebEnginePage::Back, CSC_NAVIGATEBACK);
    reportState(QWebEnginePage::Forward, CSC_NAVIGATEFORWARD);
    // PageShown runs when the address changes and again when loading ends; the second run does
    // nothing if the channel already fits the page.
    connect(webPage, &QWebEnginePage::urlChanged, this, [this] { PageShown(); });
    connect(webPage, &QWebEnginePage::loadStarted, this, [this] { busy_ = true; });
    connect(webPage, &QWebEnginePage::loadFinished, this, [this] {
        busy_ = false;
        PageShown();
    });
    UpdateExternalScript();
}

TXWebBrowser::~TXWebBrowser() {
    // The page goes before the channel it was given.
    QWebEnginePage* const webPage = page();
    // Done by hand because leaving both to the clean-up of child objects would not fix their
    // order.
    webPage->setWebChannel(nullptr);
    delete webPage;
}

void TXWebBrowser::SetExternal(ComPtr<IDispatch> external) {
    // Stored before the bridge is told, because the signal makes the page read Present, which
    // looks at external_. The page already shown learns of the change by that signal; the rebuilt
    // script serves documents made later.
    external_ = std::move(external);
    bridge_->ExternalChanged();
    UpdateExternalScript();
}

ComPtr<IDispatch> TXWebBrowser::Automation() {
    // Made once and kept, so callers share one object. It points back without a counted reference,
    // so the two do not keep each other alive.
    if (!automation_) automation_ = ComPtr<IDispatch>(static_cast<IWebBrowser2*>(new TWebBrowserAutomation(*this)));
    return automation_;
}

void TXWebBrowser::Navigate(const std::string& url) {
    const QString text = QString::fromStdString(url);
    constexpr int kAboutLength = 6; // "about:"
    // Markup after "about:" is shown directly: "about:<b>Hi</b>" displays "<b>Hi</b>" as a local
    // page. "about:blank" has no "<" and is loaded as an address. Other text goes through
    // fromUserInput, which completes input typed without a scheme.
    if (text.startsWith("about:", Qt::CaseInsensitive) && text.contains('<'))
        setHtml(text.mid(kAboutLength), QUrl("about:blank"));
    else
        load(QUrl::fromUserInput(text));
}

void TXWebBrowser::GoBack() {
    history()->back();
}

void TXWebBrowser::GoForward() {
    history()->forward();
}

void TXWebBrowser::NavigationRequested(const QUrl& url) {
    // A local target may keep the channel, and without an attached channel there is nothing to
    // take off.
    if (IsLocalPageUrl(url) || !channelAttached_) return;
    page()->setWebChannel(nullptr);
    channelAttached_ = false;
    emit bridge_->PresentChanged();
}

void TXWebBrowser::PageShown() {
    const bool local = IsLocalPageUrl(page()->url());
    // channelAttached_ mirrors what the page was last given. For a first local page the address
    // change finds true against false and attaches; the end of loading finds them equal and
    // returns. If a navigation away ends with the local page still shown, the end of loading
    // attaches the channel again.
    if (local == channelAttached_) return;
    page()->setWebChannel(local ? channel_ : nullptr);
    channelAttached_ = local;
    emit bridge_->PresentChanged();
}

void TXWebBrowser::UpdateExternalScript() {
    QWebEngineScriptCollection& scripts = page()->scripts();
    // The collection does not replace scripts by name, so without the removal the old and the new
    // copy would both run.
    for (const QWebEngineScript& script : scripts.find(kExternalScriptName))
        scripts.remove(script);
    QWebEngineScript script;
    script.setName(kExternalScriptName);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    // The page's own scripts must see window.external, which a script in an isolated world could
    // not give them.
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    // Presence is fixed in the text as it is now, which is why SetExternal has to rebuild the
    // script.
    script.setSourceCode(ExternalScriptSource(bool(external_), pageKey_));
    scripts.insert(script);
}

} // namespace korvo
