// KorvoMapCtlHost: a Qt container for the map control. It reads commands from
// standard input, one a line with tab-separated words, and prints one answer
// per command ("ok", "value TEXT" or "error DESCRIPTION"); the control's
// events print "event NAME ARGS..." as they come. It reaches the control
// only through COM interfaces: the class registry and the control's library
// by its registered absolute path.
//   register PATH | unregister PATH    the library's registration entry points
//   create                             through the registry, sited in the window, events advised
//   put NAME VALUE | get PATH          properties; a path is dotted ("Korvo.ActiveDb.ID")
//   call PATH ARGS...                  a method
//   dblist SERVER                      "db ID CAPTION STATE" per database, then "ok COUNT"
//   projects                           "project ID NAME AREA" per project of the open database
//                                      (the IDs ProjectID takes), then "ok COUNT"; with no
//                                      database open, why the last "put DbActive" failed
//   save FILE | load FILE              the control's properties through a property bag
//   render FILE.png                    the window's picture
//   release                            "ok S_OK" or "ok S_FALSE" of DllCanUnloadNow
// Integer arguments go as I4, true/false as booleans, anything else as text.
// An error's lines are joined into one as sentences.
#include <QApplication>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Com.h"
#include "platform/ConnectionPoints.h"
#include "platform/DynamicLibraries.h"
#include "platform/OleControls.h"
#include "platform/Registry.h"

namespace {

using namespace korvo;

// The control's class and the interface of its events.
constexpr CLSID CLASS_KorvoMapCtlControl{
    0xD93F6B4A, 0x7E25, 0x4C18, {0xB3, 0xD9, 0x6C, 0x4B, 0x0E, 0x1F, 0x8A, 0x64}};

// Each CR, LF or tab becomes one blank, so the length stays the same and a CR LF pair leaves two
// blanks. This keeps a value inside its tab-separated field and its answer on one line.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return text;
}

// A message on one line: its lines joined as sentences ("a" CR LF "b" gives
// "a. b"; a line ending in a stop keeps it), blanks single.
std::string MessageLine(const std::string& text) {
    std::string joined;
    // A break is only remembered here and acted on at the next visible character, so breaks at the
    // start or end of the text leave no trace and several in a row count as one. "a ", CR LF, CR
    // LF, " b" gives "a. b".
    bool lineBreak = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            lineBreak = true;
        } else if (c == '\t' || c == ' ') {
            if (!joined.empty() && joined.back() != ' ') joined += ' ';
        } else {
            if (lineBreak && !joined.empty()) {
                // The blank that ended the previous line goes first, so that the stop test sees
                // its last visible character.
                if (joined.back() == ' ') joined.pop_back();
                if (std::string_view(".:;!?").find(joined.back()) == std::string_view::npos) joined += '.';
                joined += ' ';
            }
            lineBreak = false;
            joined += c;
        }
    }
    if (!joined.empty() && joined.back() == ' ') joined.pop_back();
    return joined;
}

// Deref is used first, so that a value passed by reference prints as the value it refers to.
// Empty, null and object values get fixed words in brackets; a null object reference prints as
// "(null)", not "(object)".
std::string ValueText(const Variant& value) {
    const Variant& v = value.Deref();
    switch (v.BaseType()) {
    case varEmpty:
        return "(empty)";
    case varNull:
        return "(null)";
    case varBoolean:
        return v.AsBoolean() ? "true" : "false";
    case varDispatch:
    case varUnknown:
        return v.AsUnknown() ? "(object)" : "(null)";
    default:
        return OneLine(v.AsString());
    }
}

// The match with true and false is exact: "True" goes as text. "-5" becomes the integer -5, while
// "1.5", a lone "-" and an empty word stay text.
Variant Argument(const std::string& text) {
    if (text == "true") return Variant(true);
    if (text == "false") return Variant(false);
    if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos && text != "-") {
        // The character test above also lets through words such as "--5". std::stol throws on
        // them, and the empty handler lets them fall through to text.
        try {
            return Variant(static_cast<int32_t>(std::stol(text)));
        } catch (const std::exception&) {
        }
    }
    return Variant(text);
}

constexpr const char* kNoControlText = "нет элемента управления: сначала create";

// A failed call's text.
class EHostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The description the called object supplied wins; the general message for the code serves when
// there is none.
std::string FailureText(HRESULT hr, const EXCEPINFO* info) {
    if (info && !info->bstrDescription.empty()) return info->bstrDescription;
    return OleErrorMessage(hr);
}

void Check(HRESULT hr, const char* what) {
    if (Failed(hr)) throw EHostError(std::string(what) + ": " + OleErrorMessage(hr));
}

// Late-bound call: the name is turned into a DISPID, then invoked. Failures are thrown, so callers
// can use the result directly, and nested calls such as those in Projects need no checks in
// between.
Variant Invoke(IDispatch& disp, const std::string& name, uint16_t flags, std::vector<Variant> args) {
    DISPID id = 0;
    if (Failed(disp.GetIDsOfNames(GUID_NULL, &name, 1, LOCALE_SYSTEM_DEFAULT, &id)))
        throw EHostError("неизвестное имя «" + name + "»: у объекта нет такого свойства или метода");
    // DISPPARAMS holds arguments last first: for the words a, b, c the array is c, b, a.
    // TEventSink::Invoke undoes the same order for events.
    std::vector<Variant> reversed(args.rbegin(), args.rend());
    // Automation expects the new value of a property put as a named argument with this DISPID;
    // gets and method calls pass no named arguments.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags == DISPATCH_PROPERTYPUT;
    // The structure only points to reversed and named, so both must live until the call returns.
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<uint32_t>(reversed.size()),
                      put ? 1u : 0u};
    Variant result;
    EXCEPINFO info;
    uint32_t argErr = 0;
    const HRESULT hr =
        disp.Invoke(id, GUID_NULL, LOCALE_SYSTEM_DEFAULT, flags, &params, &result, &info, &argErr);
    if (Failed(hr)) throw EHostError(FailureText(hr, &info));
    return result;
}

// Gives the object in a value, or throws when the value is of another type or holds a null
// reference. The name serves only the error text.
ComPtr<IDispatch> AsDispatch(const Variant& value, const std::string& name) {
    const ComPtr<IDispatch> disp =
        value.Deref().BaseType() == varDispatch ? value.Deref().AsDispatch() : nullptr;
    if (!disp) throw EHostError("«" + name + "» — не объект: после него в пути не может быть имён");
    return disp;
}

// Empty parts in the middle are kept, but a separator at the end adds none: "a", tab, tab, "b"
// gives three parts, "a", tab gives one, and an empty text gives none. Callers therefore test the
// size before they index.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The events' sink: prints each event with its arguments.
class TEventSink final : public TInterfacedObject, public IDispatch {
public:
    // The event interface is known only at run time, so its IID is handed in for GetInterface to
    // answer to, and its type information for turning DISPIDs into names.
    TEventSink(const IID& iid, ComPtr<ITypeInfo> info) : iid_(iid), info_(std::move(info)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT GetTypeInfoCount(uint32_t* count) override {
        *count = 0;
        return S_OK;
    }
    // Events arrive at Invoke by DISPID, so the sink offers neither type information nor name
    // lookup.
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const IID&, const std::string*, uint32_t, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, const IID&, LCID, uint16_t, DISPPARAMS* params, Variant*, EXCEPINFO*,
                   uint32_t*) override {
        // The number stands in as the event's name when there is no type information.
        std::string name = std::to_string(id);
        if (info_) info_->GetDocumentation(id, &name);
        std::cout << "event\t" << name;
        // Arguments lie last first, so counting down prints them in their declared order: with
        // three, the indexes are 2, 1, 0. The counter is unsigned, hence the test against 0 before
        // i - 1 is used.
        for (uint32_t i = params ? params->cArgs : 0; i > 0; --i)
            std::cout << '\t' << ValueText(params->rgvarg[i - 1]);
        // std::endl flushes, so a program reading through a pipe sees the event at once.
        std::cout << std::endl;
        return S_OK;
    }

protected:
    // A connection point asks the sink for the event interface itself. A dispatch event interface
    // is called through IDispatch, so one pointer answers both IIDs.
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == iid_ || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    IID iid_;
    ComPtr<ITypeInfo> info_;
};

// The container's site: the window the control lives in.
class TSite final : public TInterfacedObject, public IOleInPlaceSite {
public:
    // The window is held by reference, not owned. It must outlive the control's use of this site,
    // which is why THost::Release closes the control before it destroys the window.
    explicit TSite(QWidget& window) : window_(window) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT ShowObject() override { return S_OK; }
    // winId makes Qt create the native window if there is none yet, so the control gets a handle
    // even before the window is shown.
    HRESULT GetWindow(OLE_WINDOW* window) override {
        *window = static_cast<OLE_WINDOW>(window_.winId());
        return S_OK;
    }
    HRESULT OnInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceDeactivate() override { return S_OK; }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IOleClientSite, IOleInPlaceSite>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }

private:
    QWidget& window_;
};

// Named values kept in a file, one a line: name, type code, text.
class TFileBag final : public TInterfacedObject, public IPropertyBag {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    HRESULT Read(const std::string& name, Variant* value) override {
        const auto found = values_.find(name);
        // A name that is not in the bag is reported as a failure and the caller's variant is left
        // as it was.
        if (found == values_.end()) return E_INVALIDARG;
        *value = found->second;
        return S_OK;
    }
    HRESULT Write(const std::string& name, const Variant& value) override {
        // Writing a name again replaces its earlier value.
        values_[name] = value;
        return S_OK;
    }
    // Rows come out sorted by name, as the map keeps them. OneLine guards the row format: a tab or
    // a break inside a value would otherwise be read back as a new field or row.
    void SaveTo(const std::string& file) const {
        std::ofstream out(file, std::ios::binary);
        for (const auto& [name, value] : values_)
            out << name << '\t' << value.BaseType() << '\t' << OneLine(value.AsString()) << '\n';
        // A file that could not be opened leaves the stream failed through all the writes, so this
        // test covers that case too.
        if (!out) throw EHostError("не удалось записать файл " + file);
    }
    void LoadFrom(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw EHostError("не удалось прочитать файл " + file);
        std::string line;
        while (std::getline(in, line)) {
            const std::vector<std::string> parts = Split(line, '\t');
            // A row needs at least a name and a type code; blank and shorter rows are passed over.
            if (parts.size() < 2) continue;
            // Split gives no third part when the text is empty: "N", tab, "3", tab has two parts.
            // The missing part is read as an empty text.
            const Variant text(parts.size() > 2 ? parts[2] : std::string());
            // The text is turned back into the type it was saved with. A type code that is not a
            // number makes std::stoi throw, which ends "load" before the control has been given
            // anything.
            values_[parts[0]] = text.ChangeType(static_cast<TVarType>(std::stoi(parts[1])));
        }
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<IPropertyBag>(this, iid, object) ||
               TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::map<std::string, Variant> values_;
};

// Holds at most one control together with its window and event connection, and the state that
// passes from one command to the next. Commands report failure by throwing; main turns the
// exception into the "error" answer.
class THost {
public:
    // One command; its answer.
    std::string Run(const std::vector<std::string>& words);

private:
    using TArgs = std::vector<std::string>;
    std::string Register(const TArgs& a, const char* entry);
    std::string Create();
    std::string Release();
    // "project ID NAME AREA" per project of the open database, then "ok COUNT".
    std::string Projects();
    // The common gate for commands that need the control. The reference is good only while
    // control_ holds the object, so it must not be kept across a release.
    IDispatch& Control() const {
        if (!control_) throw EHostError(kNoControlText);
        return *control_;
    }
    // The object the path up to its last name leads to, and that name.
    std::pair<ComPtr<IDispatch>, std::string> Walk(const std::string& path) const;
    TDynamicLibrary& Library(const std::string& path);

    // Members are destroyed in reverse order, so the connection point and the control go before
    // the window, and the libraries with their code go last. Keep this order when adding fields.
    std::map<std::string, std::unique_ptr<TDynamicLibrary>> libraries_;
    std::unique_ptr<QWidget> window_;
    ComPtr<IDispatch> control_;
    ComPtr<IConnectionPoint> point_;
    // Has a meaning only together with point_: it is the number Advise gave and Unadvise needs.
    uint32_t cookie_ = 0;
    // Why the last "put DbActive" failed; empty after one that succeeded.
    std::string openFailure_;
};

TDynamicLibrary& THost::Library(const std::string& path) {
    // The reference is to the map's own slot, so a library loaded below is kept there and later
    // calls with the same path reuse it.
    std::unique_ptr<TDynamicLibrary>& library = libraries_[path];
    if (!library) {
        library = std::make_unique<TDynamicLibrary>();
        // The library stays mapped: code of objects it made may still run.
        if (!library->Load(path, true)) {
            // The text is copied first, because erasing the slot destroys the library object and
            // ends the reference to it. Were the slot left in place, the next call would take the
            // failed library for a loaded one.
            const std::string text = library->ErrorText();
            libraries_.erase(path);
            throw EHostError(text);
        }
    }
    return *library;
}

std::string THost::Register(const TArgs& a, const char* entry) {
    // The words include the command itself, so two means the command and one path.
    if (a.size() != 2) throw EHostError("использование: register|unregister ПУТЬ");
    const auto function = reinterpret_cast<HRESULT (*)()>(Library(a[1]).Symbol(entry));
    if (!function) throw EHostError(std::string("в библиотеке нет точки входа ") + entry);
    Check(function(), entry);
    return "ok";
}

std::string THost::Create() {
    // A QWidget needs a QApplication. Under --no-gui the instance is a plain QCoreApplication, the
    // cast gives null, and the command ends with an error instead of reaching the widget.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        throw EHostError("для create нужно графическое приложение Qt (запустите без --no-gui)");
    if (control_) throw EHostError("элемент управления уже создан: сначала release");
    ComPtr<IDispatch> control;
    Check(CoCreateInstance(CLASS_KorvoMapCtlControl, nullptr, IID_IDispatch,
                           reinterpret_cast<void**>(control.Put())),
          "create");
    window_ = std::make_unique<QWidget>();
    window_->resize(640, 480);
    const ComPtr<IOleInPlaceSite> site(new TSite(*window_));
    const ComPtr<IOleObject> ole = QueryInterfaceAs<IOleObject>(control);
    if (!ole) throw EHostError("объект не является элементом управления");
    // The site comes before activation, since it is through the site that the control can ask for
    // the window it is to live in.
    Check(ole->SetClientSite(site.Get()), "site");
    Check(ole->DoVerb(OLEIVERB_INPLACEACTIVATE, site.Get(), 0), "activate");
    // The same numbers as the window's size above; change them together.
    Check(ole->SetExtent(640, 480), "size");
    const auto info = QueryInterfaceAs<IProvideClassInfo2>(control);
    const auto container = QueryInterfaceAs<IConnectionPointContainer>(control);
    if (!info || !container) throw EHostError("у элемента управления нет событий");
    // The event interface is taken from the control's class information, which supplies both the
    // IID for finding the connection point and the type information for the event names.
    TGUID events;
    ComPtr<ITypeInfo> eventsInfo;
    Check(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events), "events");
    Check(info->GetSourceTypeInfo(eventsInfo.Put()), "events");
    Check(container->FindConnectionPoint(events, point_.Put()), "events");
    const ComPtr<IDispatch> sink(new TEventSink(events, eventsInfo));
    Check(point_->Advise(sink.Get(), &cookie_), "advise");
    window_->show();
    // Set only after every step has succeeded, so Control() refuses a control whose creation
    // stopped halfway.
    control_ = control;
    return "ok";
}

// The order matters: events are disconnected, the control is closed and let go, then its window is
// destroyed, and only then is the library asked whether it is still in use. main also runs this at
// the end of input, whether or not a control exists.
std::string THost::Release() {
    if (point_) point_->Unadvise(cookie_);
    point_ = nullptr;
    // The interface pointer lives only within this statement, so its reference is gone before
    // DllCanUnloadNow is called and cannot distort the answer.
    if (const ComPtr<IOleObject> ole = QueryInterfaceAs<IOleObject>(control_)) ole->Close(OLECLOSE_NOSAVE);
    control_ = nullptr;
    window_.reset();
    std::string path;
    // Without a registered path there is no library to ask, and the answer is a bare "ok".
    if (!RegReadString("CLSID\\" + GUIDToString(CLASS_KorvoMapCtlControl) + "\\InprocServer32", path))
        return "ok";
    const auto canUnload = reinterpret_cast<HRESULT (*)()>(Library(path).Symbol("DllCanUnloadNow"));
    if (!canUnload) return "ok";
    // S_OK means that the library has no objects or locks left, S_FALSE that something still holds
    // it. The library is only asked here; it stays loaded.
    return canUnload() == S_OK ? "ok\tS_OK" : "ok\tS_FALSE";
}

std::string THost::Projects() {
    // Walk stops at the object that owns ActiveDb, so the property is read here and an absent
    // database can be told apart. Walking through it would end in AsDispatch's error about the
    // path.
    const auto [korvo, name] = Walk("Korvo.ActiveDb");
    const Variant active = Invoke(*korvo, name, DISPATCH_PROPERTYGET, {});
    if (active.Deref().BaseType() != varDispatch || !active.Deref().AsDispatch())
        throw EHostError("база данных не открыта: " +
                         (openFailure_.empty() ? std::string("сначала put DbActive true") : openFailure_));
    const ComPtr<IDispatch> database = AsDispatch(active, name);
    const ComPtr<IDispatch> areas = AsDispatch(Invoke(*database, "Areas", DISPATCH_PROPERTYGET, {}), "Areas");
    // Calls back for each element of an automation collection, with indexes from 0 to Count - 1.
    // The element is held by a temporary that lives until the callback returns, so the callback
    // must not keep the reference.
    const auto items = [](IDispatch& list, const std::function<void(IDispatch&)>& each) {
        const int32_t count = Invoke(list, "Count", DISPATCH_PROPERTYGET, {}).AsInteger();
        for (int32_t i = 0; i < count; ++i)
            each(*AsDispatch(Invoke(list, "Item", DISPATCH_PROPERTYGET, {Variant(i)}), "Item"));
    };
    // Runs on over all areas: two areas with 2 and 3 projects give "ok 5". Rows are printed as
    // they are read, so a failure midway leaves the earlier rows in the output, followed by an
    // error.
    int32_t count = 0;
    items(*areas, [&](IDispatch& area) {
        const std::string areaName = ValueText(Invoke(area, "Name", DISPATCH_PROPERTYGET, {}));
        items(*AsDispatch(Invoke(area, "Projects", DISPATCH_PROPERTYGET, {}), "Projects"), [&](IDispatch& project) {
            std::cout << "project";
            for (const char* field : {"ID", "Name"})
                std::cout << '\t' << ValueText(Invoke(project, field, DISPATCH_PROPERTYGET, {}));
            std::cout << '\t' << areaName << std::endl;
            ++count;
        });
    });
    return "ok\t" + std::to_string(count);
}

// "Korvo.ActiveDb.ID" reads Korvo from the control and ActiveDb from that object, then returns the
// second object with "ID" unread, so the caller chooses whether to get or call it. A single name
// returns the control itself.
std::pair<ComPtr<IDispatch>, std::string> THost::Walk(const std::string& path) const {
    std::vector<std::string> names = Split(path, '.');
    // An empty path splits into no parts, and names.back() below needs at least one.
    if (names.empty()) throw EHostError("не задано имя");
    ComPtr<IDispatch> object(&Control());
    for (size_t i = 0; i + 1 < names.size(); ++i)
        object = AsDispatch(Invoke(*object, names[i], DISPATCH_PROPERTYGET, {}), names[i]);
    return {object, names.back()};
}

// Needs at least one word; main ensures it by skipping empty lines. Commands that can do without
// an argument, or check their own, come before the common size test, and those after it may use
// words[1] freely.
std::string THost::Run(const std::vector<std::string>& words) {
    const std::string& command = words[0];
    if (command == "register") return Register(words, "DllRegisterServer");
    if (command == "unregister") return Register(words, "DllUnregisterServer");
    if (command == "create") return Create();
    if (command == "release") return Release();
    if (command == "projects") return Projects();
    if (words.size() < 2) throw EHostError("использование: " + command + " АРГУМЕНТ");
    if (command == "put") {
        // Automation names are customarily matched without regard to case, so "dbactive" has to
        // count as the same property.
        const bool opening = QString::fromStdString(words[1]).compare("DbActive", Qt::CaseInsensitive) == 0;
        try {
            Invoke(Control(), words[1], DISPATCH_PROPERTYPUT,
                   {Argument(words.size() > 2 ? words[2] : std::string())});
        } catch (const std::exception& error) {
            // Kept for "projects", which gives it as the reason when no database is open. The
            // exception goes on, so this command still answers with the error.
            if (opening) openFailure_ = MessageLine(error.what());
            throw;
        }
        // A successful "put DbActive false" clears the reason too, after which "projects" advises
        // opening the database.
        if (opening) openFailure_.clear();
        return "ok";
    }
    if (command == "get" || command == "call") {
        const auto [object, name] = Walk(words[1]);
        std::vector<Variant> args;
        // Further words are passed for "get" as well, as the arguments of a property that takes
        // them.
        for (size_t i = 2; i < words.size(); ++i)
            args.push_back(Argument(words[i]));
        // A call allows both kinds, as automation callers commonly do when they cannot tell a
        // method from a property with arguments.
        const uint16_t flags =
            command == "get" ? DISPATCH_PROPERTYGET : DISPATCH_METHOD | DISPATCH_PROPERTYGET;
        return "value\t" + ValueText(Invoke(*object, name, flags, std::move(args)));
    }
    if (command == "dblist") {
        // The server's name is wrapped directly and not through Argument, so a name such as "12"
        // or "true" stays text.
        const ComPtr<IDispatch> list =
            AsDispatch(Invoke(Control(), "QueryDbList", DISPATCH_METHOD, {Variant(words[1])}), "QueryDbList");
        const int32_t count = Invoke(*list, "Count", DISPATCH_PROPERTYGET, {}).AsInteger();
        for (int32_t i = 0; i < count; ++i) {
            const ComPtr<IDispatch> item =
                AsDispatch(Invoke(*list, "Item", DISPATCH_PROPERTYGET, {Variant(i)}), "Item");
            std::cout << "db";
            for (const char* name : {"ID", "Caption", "State"})
                std::cout << '\t' << ValueText(Invoke(*item, name, DISPATCH_PROPERTYGET, {}));
            std::cout << std::endl;
        }
        return "ok\t" + std::to_string(count);
    }
    if (command == "save" || command == "load") {
        const ComPtr<IPersistPropertyBag> persist =
            QueryInterfaceAs<IPersistPropertyBag>(ComPtr<IDispatch>(&Control()));
        if (!persist) throw EHostError("элемент управления не сохраняет свойств");
        // A fresh bag for each command, so "load" gives the control only what the file holds.
        const ComPtr<TFileBag> bag(new TFileBag());
        if (command == "save") {
            // The two flags ask the control to clear its modified mark and to save all properties,
            // not only those that differ from their defaults. The file is written after this
            // succeeds, so a refusal by the control leaves an existing file untouched.
            Check(persist->Save(bag.Get(), true, true), "save");
            bag->SaveTo(words[1]);
        } else {
            // The whole file is read before the control sees the bag; an unreadable one leaves the
            // control unchanged.
            bag->LoadFrom(words[1]);
            Check(persist->Load(bag.Get()), "load");
        }
        return "ok";
    }
    if (command == "render") {
        if (!window_) throw EHostError(kNoControlText);
        // The format is named explicitly, so it does not depend on the file's extension.
        if (!window_->grab().toImage().save(QString::fromStdString(words[1]), "PNG"))
            throw EHostError("не удалось записать файл " + words[1]);
        return "ok";
    }
    throw EHostError("неизвестная команда " + command);
}

} // namespace

int main(int argc, char** argv) {
    // --no-gui: a core application only (for the failure of "create").
    bool gui = true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--no-gui") gui = false;
    // Qt reads the variable when the application object is built, so it must be set before that.
    // With the offscreen platform no display is needed; a value the caller has set is respected.
    if (gui && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The control's web views share their contexts with the host's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    std::unique_ptr<QCoreApplication> application =
        gui ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    // Declared after the application and so destroyed before it, as widgets must not outlive the
    // QApplication.
    THost host;
    std::string line;
    while (std::getline(std::cin, line)) {
        // Input with CR LF line ends would otherwise leave a CR on the last word.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Empty lines and those that begin with # get no answer at all, so a driver should not
        // wait for one.
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> words = Split(line, '\t');
        std::string answer;
        try {
            answer = host.Run(words);
        } catch (const std::exception& error) {
            // Any standard exception ends only its own command; the loop goes on with the next
            // line.
            answer = "error\t" + MessageLine(error.what());
        }
        std::cout << answer << std::endl;
        // Qt's queue is served here, between commands, and not while the loop waits for input.
        // Events raised by queued work thus print after the answer, while those raised directly
        // inside a command print before it.
        QCoreApplication::processEvents();
    }
    // Whatever is left goes before the application.
    try {
        host.Run({"release"});
    } catch (const std::exception&) {
        // Nothing to report after the last command.
    }
    // The exit code does not reflect failed commands; they show only in their answers.
    return 0;
}
