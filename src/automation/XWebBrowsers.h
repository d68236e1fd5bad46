// The web browser control of the scripts' HTML window: a web engine view
// that shows no context menu, reports the state of its back and forward
// commands (CommandStateChange with CSC_NAVIGATEBACK or CSC_NAVIGATEFORWARD)
// and publishes an automation object, External, to its pages as
// window.external.
//
// The page reaches External through a web channel, so every call it makes
// answers a promise: window.external.Name(args) calls the member as a method
// or reads it as a property, `await window.external.Name` reads a property,
// and an assignment writes one (its failure only reaches the console).
// Objects in answers come to the page as objects of the same kind, valid
// while the document lives. Before External is set the page reads null.
//
// Only local pages (file:, about:, data: and HTML given to the control) get
// the object: the channel is taken away before the browser leaves for a
// remote page and given back once a local page is shown, the channel lives
// in the main frame only, and the host refuses every call unless the page
// shown is local. Nor does the host take the page's address for the caller's:
// a session is opened only with the key the control put into the page's own
// script (whatever else reaches the channel, a frame of another site should
// the engine give it the transport, has no key), and sessions are random
// texts that cannot be guessed. Main thread only.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <QWebEngineView>

#include <cstdint>
#include <map>
#include <string>

#include "base/RefObjects.h"
#include "platform/Com.h"
#include "platform/Variant.h"

class QWebChannel;

namespace korvo {

// The browser commands whose state changes are reported.
constexpr int32_t CSC_NAVIGATEFORWARD = 1;
constexpr int32_t CSC_NAVIGATEBACK = 2;

// The kinds of a page's call of External (flags of the late-bound call).
constexpr int32_t kWebCallMethod = 3; // a method, or a property read
constexpr int32_t kWebCallGet = 2;
constexpr int32_t kWebCallPut = 4;

inline constexpr char kWebNoExternal[] = "Внешний объект недоступен";
inline constexpr char kWebObjectGone[] = "Объект страницы больше не доступен";
inline constexpr char kWebBadArgument[] = "Неподдерживаемый тип аргумента";

// file:, about: and data: pages.
bool IsLocalPageUrl(const QUrl& url);

// {D30C1661-CDAF-11D0-8A3E-00C04FC9E26E}
constexpr IID IID_IWebBrowser2{0xD30C1661, 0xCDAF, 0x11D0, {0x8A, 0x3E, 0x00, 0xC0, 0x4F, 0xC9, 0xE2, 0x6E}};

// The browser control's automation interface.
struct IWebBrowser2 : IDispatch {
protected:
    ~IWebBrowser2() = default;
};
KORVO_INTERFACE_ID(IWebBrowser2, IID_IWebBrowser2);

class TXWebBrowser;

// The page's door to External, registered with the channel as "external".
// A document opens a session; objects handed to it get handles (0 is
// External) and go when the next document opens one.
class TWebExternalBridge final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool present READ Present NOTIFY PresentChanged)
public:
    explicit TWebExternalBridge(TXWebBrowser& browser);

    // True while the control has External and shows a local page.
    bool Present() const;
    // External was replaced: the objects handed out so far go.
    void ExternalChanged();

    // A new document of the page's own script, which gives the control's
    // key: its session; "" (and nothing changes) for another key or when the
    // page is not local.
    Q_INVOKABLE QString open(const QString& key);
    // {"value": answer} or {"error": message}.
    Q_INVOKABLE QJsonObject invoke(const QString& session, int handle, const QString& name, int flags,
                                   const QJsonArray& args);

signals:
    void PresentChanged();

private:
    // External for 0, else the object handed out under handle; kWebObjectGone when there is none.
    ComPtr<IDispatch> ObjectOf(int handle) const;
    // The handle of object, the one it already has when it was handed out before.
    int HandleOf(const ComPtr<IDispatch>& object);
    QJsonValue ToPage(const Variant& value);
    Variant FromPage(const QJsonValue& value) const;

    TXWebBrowser& browser_;
    QString session_;
    // Never used twice, so that a stale handle finds nothing.
    int nextHandle_ = 1;
    std::map<int, ComPtr<IDispatch>> objects_;
    std::map<const IUnknown*, int> identities_;
};

class TXWebBrowser : public QWebEngineView {
    Q_OBJECT
public:
    explicit TXWebBrowser(QWidget* parent = nullptr);
    ~TXWebBrowser() override;

    const ComPtr<IDispatch>& External() const noexcept { return external_; }
    void SetExternal(ComPtr<IDispatch> external);
    // The key the page's own script opens its sessions with (random, one per control).
    const QString& PageKey() const noexcept { return pageKey_; }

    // The control's automation object (IWebBrowser2): Navigate, GoBack,
    // GoForward, Refresh, Stop, LocationURL, LocationName and Busy.
    ComPtr<IDispatch> Automation();

    // "about:" followed by HTML shows that HTML; a local path its file;
    // anything else is taken as a URL.
    void Navigate(const std::string& url);
    void GoBack();
    void GoForward();
    bool Busy() const noexcept { return busy_; }

signals:
    void CommandStateChange(int32_t command, bool enabled);

private:
    friend class TXWebBrowserPage;
    // Before a navigation of the main frame: a remote target loses the channel now.
    void NavigationRequested(const QUrl& url);
    // The page shown: the channel while it is local.
    void PageShown();
    void UpdateExternalScript();

    const QString pageKey_;
    ComPtr<IDispatch> external_;
    ComPtr<IDispatch> automation_;
    QWebChannel* channel_;
    TWebExternalBridge* bridge_;
    bool channelAttached_ = false;
    bool busy_ = false;
};

} // namespace korvo
