// The map control's window: TKorvoMapControl, a borderless form that holds
// the map window frame with its database, project view and actions, the
// database description of its own, the named properties object and the six
// sinks through which it hears the frame's automation events.
//
// Its properties open and close the database and the project: setting a
// connection property to a new value closes the database, DbActive and
// ProjectActive open and close them. While the form is loading (its stored
// state being read) setters only store. The 37 event properties ("On" + the
// event's name) are called by the raising operations ("Do" + the name), which
// the sinks call with the event source's arguments.
// Main thread only.
#pragma once

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/GisTypes.h"
#include "mapcontrol/KorvoDbInfoLists.h"
#include "model/ProjectViews.h"
#include "platform/Com.h"

namespace korvo {

class TDbInfo;
class TKorvoMapControl;
class TKorvoMapCtlProperties;
class TKorvoProperties;
class TMapWindowFrame;
struct IKorvoClient;
struct IKorvoGlues;

// The logon mode of attribute data; the control passes the values 0 to 2
// of its own enumeration into it unchanged.
using TSemDataLogonMode = uint8_t;
constexpr TSemDataLogonMode slUseServerParameters = 0;
constexpr TSemDataLogonMode slUseLocalParameters = 1;

// A COM boolean: -1 true, 0 false.
using TMapControlBool = int16_t;

inline constexpr const char* kMapControlCaption = "KorvoMapControl";
inline constexpr const char* kMapControlErrorPrefix = "Ошибка: ";
inline constexpr const char* kUnknownActionMessage = "Ошибка выполнения команды: неверное название \"%s\"";
inline constexpr const char* kLastOpenedProjectPref = "LastOpenedProject";
// What the control says instead of the data server's refusal of a user who
// already has a connection to the database; %s is the user's name.
inline constexpr const char* kMapControlUserAttachedText =
    "Ошибка присоединения пользователя: пользователь «%s» уже присоединен к этой базе данных в другой "
    "программе (например, в окне Korvo), а второе подключение того же пользователя сервер данных допускает "
    "только с правом «Многократный вход в систему». Закройте базу данных в той программе (в Korvo: «Файл ▸ "
    "Закрыть базу данных»), задайте в SpatialLogonName другого пользователя или дайте этому пользователю "
    "это право (в Korvo: «Файл ▸ Проводник базы данных», кнопка «Права к БД»).";
// The message of a failed opening of the database as user: the refusal of a
// second connection of the user becomes kMapControlUserAttachedText, any
// other message stays as it is.
std::string MapControlOpenErrorText(const std::string& message, const std::string& user);

// The events: name, procedure type, parameters, arguments. S marks an
// event that shares the procedure type of another.
#define KORVO_MAP_CONTROL_EVENTS(E, S)                                                                       \
    E(OpenDbComplete, TOnOpenDbComplete, (), ())                                                             \
    E(DbWillClose, TOnDbWillClose, (), ())                                                                   \
    E(OpenProjectComplete, TOnOpenProjectComplete, (), ())                                                   \
    E(ProjectWillClose, TOnProjectWillClose, (), ())                                                         \
    E(LayerActivateComplete, TOnLayerActivateComplete, (), ())                                               \
    E(SelectionChangeComplete, TOnSelectionChangeComplete, (), ())                                           \
    E(StateChangeComplete, TOnStateChangeComplete, (), ())                                                   \
    E(DbPaintWillPaint, TOnDbPaintWillPaint, (IDispatch * aSurface), (aSurface))                             \
    E(DbPaintPaintComplete, TOnDbPaintPaintComplete, (IDispatch * aSurface), (aSurface))                     \
    E(DbPaintProjectWillPaint, TOnDbPaintProjectWillPaint,                                                   \
      (IDispatch * aSurface, const std::string& aProjectID), (aSurface, aProjectID))                         \
    E(DbPaintProjectPaintComplete, TOnDbPaintProjectPaintComplete,                                           \
      (IDispatch * aSurface, const std::string& aProjectID), (aSurface, aProjectID))                         \
    E(DbPaintMapWillPaint, TOnDbPaintMapWillPaint,                                                           \
      (IDispatch * aSurface, const std::string& aMapID, TMapControlBool aVisible),                           \
      (aSurface, aMapID, aVisible))                                                                          \
    E(DbPaintMapPaintComplete, TOnDbPaintMapPaintComplete,                                                   \
      (IDispatch * aSurface, const std::string& aMapID, TMapControlBool aVisible),                           \
      (aSurface, aMapID, aVisible))                                                                          \
    E(DbPaintLayerWillPaint, TOnDbPaintLayerWillPaint,                                                       \
      (IDispatch * aSurface, const std::string& aLayerID, TMapControlBool aVisible),                         \
      (aSurface, aLayerID, aVisible))                                                                        \
    E(DbPaintLayerPaintComplete, TOnDbPaintLayerPaintComplete,                                               \
      (IDispatch * aSurface, const std::string& aLayerID, TMapControlBool aVisible),                         \
      (aSurface, aLayerID, aVisible))                                                                        \
    E(DbSysObjectsWillCreate, TOnDbSysObjectsWillCreate, (int32_t aSysObjectType, IDispatch * aSysObject),   \
      (aSysObjectType, aSysObject))                                                                          \
    E(DbSysObjectsCreateComplete, TOnDbSysObjectsCreateComplete,                                             \
      (int32_t aSysObjectType, IDispatch * aSysObject, TMapControlBool aMy),                                 \
      (aSysObjectType, aSysObject, aMy))                                                                     \
    E(DbSysObjectsWillUpdate, TOnDbSysObjectsWillUpdate, (int32_t aSysObjectType, IDispatch * aSysObject),   \
      (aSysObjectType, aSysObject))                                                                          \
    E(DbSysObjectsUpdateComplete, TOnDbSysObjectsUpdateComplete,                                             \
      (int32_t aSysObjectType, IDispatch * aSysObject, TMapControlBool aMy),                                 \
      (aSysObjectType, aSysObject, aMy))                                                                     \
    E(DbSysObjectsWillDelete, TOnDbSysObjectsWillDelete, (int32_t aSysObjectType, IDispatch * aSysObject),   \
      (aSysObjectType, aSysObject))                                                                          \
    E(DbSysObjectsDeleteComplete, TOnDbSysObjectsDeleteComplete,                                             \
      (int32_t aSysObjectType, const std::string& aSysObjectID, TMapControlBool aMy),                        \
      (aSysObjectType, aSysObjectID, aMy))                                                                   \
    E(DbMapObjectsCreateComplete, TOnDbMapObjectsCreateComplete,                                             \
      (const std::string& aMapObjectID, TMapControlBool aMy), (aMapObjectID, aMy))                           \
    E(DbMapObjectsWillUpdate, TOnDbMapObjectsWillUpdate, (const std::string& aMapObjectID), (aMapObjectID))  \
    E(DbMapObjectsUpdateComplete, TOnDbMapObjectsUpdateComplete,                                             \
      (const std::string& aMapObjectID, TMapControlBool aMy), (aMapObjectID, aMy))                           \
    E(DbMapObjectsWillDelete, TOnDbMapObjectsWillDelete, (const std::string& aMapObjectID), (aMapObjectID))  \
    E(DbMapObjectsDeleteComplete, TOnDbMapObjectsDeleteComplete,                                             \
      (const std::string& aMapObjectID, TMapControlBool aMy), (aMapObjectID, aMy))                           \
    E(MapWindowWillPaint, TOnMapWindowWillPaint, (IDispatch * aSurface), (aSurface))                         \
    E(MapWindowPaintComplete, TOnMapWindowPaintComplete, (IDispatch * aSurface), (aSurface))                 \
    E(MapWindowViewChangeComplete, TOnMapWindowViewChangeComplete, (), ())                                   \
    E(MapEditorsPaint, TOnMapEditorsPaint, (IDispatch * aSurface), (aSurface))                               \
    S(MapEditorsRepaintDragging, TOnMapEditorsPaint, (IDispatch * aSurface), (aSurface))                     \
    E(MapEditorsMouseMove, TOnMapEditorsMouseMove, (int32_t aShift, int32_t aMouseX, int32_t aMouseY),       \
      (aShift, aMouseX, aMouseY))                                                                            \
    E(MapEditorsMouseDown, TOnMapEditorsMouseDown,                                                           \
      (int32_t aButton, int32_t aShift, int32_t aMouseX, int32_t aMouseY),                                   \
      (aButton, aShift, aMouseX, aMouseY))                                                                   \
    E(MapEditorsMouseUp, TOnMapEditorsMouseUp,                                                               \
      (int32_t aButton, int32_t aShift, int32_t aMouseX, int32_t aMouseY),                                   \
      (aButton, aShift, aMouseX, aMouseY))                                                                   \
    E(MapEditorsKeyDown, TOnMapEditorsKeyDown, (int32_t aKey, int32_t aShift), (aKey, aShift))               \
    E(MapEditorsKeyUp, TOnMapEditorsKeyUp, (int32_t aKey, int32_t aShift), (aKey, aShift))                   \
    E(MapEditorsAddGlues, TOnMapEditorsAddGlues,                                                             \
      (double aX, double aY, double aRadius, IKorvoGlues* aGlues), (aX, aY, aRadius, aGlues))

// The procedure types: the form first, then the event's parameters.
#define KORVO_MAP_CONTROL_WITH_SENDER(...) (TKorvoMapControl & aSender __VA_OPT__(, ) __VA_ARGS__)
#define KORVO_MAP_CONTROL_EVENT_TYPE(Name, Type, Params, Args)                                               \
    using Type = std::function<void KORVO_MAP_CONTROL_WITH_SENDER Params>;
#define KORVO_MAP_CONTROL_NO_TYPE(Name, Type, Params, Args)
KORVO_MAP_CONTROL_EVENTS(KORVO_MAP_CONTROL_EVENT_TYPE, KORVO_MAP_CONTROL_NO_TYPE)
#undef KORVO_MAP_CONTROL_EVENT_TYPE
#undef KORVO_MAP_CONTROL_NO_TYPE

class TKorvoMapControl : public QWidget {
public:
    explicit TKorvoMapControl(QWidget* parent = nullptr);
    ~TKorvoMapControl() override;

    QLabel* ErrorLabel;

    // ---- published properties
    const std::string& SpatialServer() const noexcept { return spatialServer_; }
    void SetSpatialServer(const std::string& value) { SetLinkText(spatialServer_, value); }
    const std::string& SpatialDbID() const noexcept { return spatialDbID_; }
    void SetSpatialDbID(const std::string& value) { SetLinkText(spatialDbID_, value); }
    const std::string& SpatialLogonName() const noexcept { return spatialLogonName_; }
    void SetSpatialLogonName(const std::string& value) { SetLinkText(spatialLogonName_, value); }
    const std::string& SpatialLogonPassword() const noexcept { return spatialLogonPassword_; }
    void SetSpatialLogonPassword(const std::string& value) { SetLinkText(spatialLogonPassword_, value); }
    TSemDataLogonMode SemDataLogonMode() const noexcept { return semDataLogonMode_; }
    void SetSemDataLogonMode(TSemDataLogonMode value);
    const std::string& SemDataLocation() const noexcept { return semDataLocation_; }
    void SetSemDataLocation(const std::string& value) { SetLinkText(semDataLocation_, value); }
    const std::string& SemDataLogonName() const noexcept { return semDataLogonName_; }
    void SetSemDataLogonName(const std::string& value) { SetLinkText(semDataLogonName_, value); }
    const std::string& SemDataLogonPassword() const noexcept { return semDataLogonPassword_; }
    void SetSemDataLogonPassword(const std::string& value) { SetLinkText(semDataLogonPassword_, value); }
    const std::string& RastersLocation() const noexcept { return rastersLocation_; }
    void SetRastersLocation(const std::string& value) { SetLinkText(rastersLocation_, value); }
    bool DbActive() const noexcept { return dbActive_; }
    void SetDbActive(bool value);
    const TID& ProjectID() const noexcept { return projectID_; }
    // Keeps the first 12 characters.
    void SetProjectID(const TID& value);
    bool ProjectActive() const noexcept { return projectActive_; }
    void SetProjectActive(bool value);
    bool ContextPaneVisible() const noexcept { return contextPaneVisible_; }
    void SetContextPaneVisible(bool value);
    TMapWindowMode MapWindowMode() const noexcept { return mapWindowMode_; }
    void SetMapWindowMode(TMapWindowMode value);
    TKorvoProperties& Properties() const noexcept;

    // The stored state being read: setters only store.
    bool Loading() const noexcept { return loading_; }
    void SetLoading(bool loading) noexcept { loading_ = loading; }

    TMapWindowFrame& Frame() const noexcept { return *frame_; }
    TDbInfo& DbInfo() const noexcept { return *dbInfo_; }

    // Runs the frame's action of that name (letter case ignored); its failure
    // passes on; kUnknownActionMessage when no action has the name.
    void ExecuteKorvoAction(const std::string& name);
    // The databases of the data server "host[:port]" answering from typeLib;
    // empty when the server cannot be reached.
    ComPtr<IKorvoDbInfoList> QueryDbList(ITypeLib* typeLib, const std::string& serverName);
    void SaveToDbInfo(TDbInfo& info) const;
    // The three fields straight into the properties: nothing closes or opens.
    void LoadFromDbInfo(const TDbInfo& info);
    // "Версия MapCtl: <version>" CR LF "Размещение: <file>" of the module
    // holding the control (the version compiled into it); "Версия MapCtl:
    // (неизвестна)" when the module's file cannot be found.
    static std::string GetVersionText();

    // ---- events
#define KORVO_MAP_CONTROL_EVENT_MEMBERS(Name, Type, Params, Args)                                            \
    const Type& On##Name() const noexcept {                                                                  \
        return on##Name##_;                                                                                  \
    }                                                                                                        \
    void SetOn##Name(Type handler) {                                                                         \
        on##Name##_ = std::move(handler);                                                                    \
    }                                                                                                        \
    virtual void Do##Name Params {                                                                           \
        if (on##Name##_) on##Name##_ KORVO_MAP_CONTROL_WITH_SENDER_THIS Args;                                \
    }
#define KORVO_MAP_CONTROL_WITH_SENDER_THIS(...) (*this __VA_OPT__(, ) __VA_ARGS__)
    KORVO_MAP_CONTROL_EVENTS(KORVO_MAP_CONTROL_EVENT_MEMBERS, KORVO_MAP_CONTROL_EVENT_MEMBERS)
#undef KORVO_MAP_CONTROL_EVENT_MEMBERS

    // The sink of each event interface, in connection order, and its cookie.
    static constexpr int SinkCount = 6;
    const std::array<uint32_t, SinkCount>& SinkCookies() const noexcept {
        return sinkCookies_;
    }

    // The database's state reached: ApplyDbActive and ApplyProjectActive
    // (public for the property page).
    void ApplyDbActive();
    void ApplyProjectActive();
    void ProjectViewChanged(TProjectView* sender, TProjectViewOperation operation, bool param,
                            const std::string& id);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A connection text: a change is stored and, unless loading, closes the database.
    void SetLinkText(std::string& field, const std::string& value);
    void CloseUnlessLoading();
    void ConnectSinks();
    void DisconnectSinks();

    std::string spatialServer_;
    std::string spatialDbID_;
    std::string spatialLogonName_;
    std::string spatialLogonPassword_;
    TSemDataLogonMode semDataLogonMode_ = slUseServerParameters;
    std::string semDataLocation_;
    std::string semDataLogonName_;
    std::string semDataLogonPassword_;
    std::string rastersLocation_;
    bool dbActive_ = false;
    TID projectID_;
    bool projectActive_ = false;
    bool contextPaneVisible_ = false;
    TMapWindowMode mapWindowMode_ = mmEdit;
    bool loading_ = false;

    TMapWindowFrame* frame_ = nullptr;
    ComPtr<TDbInfo> dbInfo_;
    ComPtr<TKorvoMapCtlProperties> properties_;
    std::unique_ptr<TProjectViewNotifyClient> projectViewClient_;
    std::array<ComPtr<IDispatch>, SinkCount> sinks_;
    std::array<uint32_t, SinkCount> sinkCookies_{};

#define KORVO_MAP_CONTROL_EVENT_FIELD(Name, Type, Params, Args) Type on##Name##_;
    KORVO_MAP_CONTROL_EVENTS(KORVO_MAP_CONTROL_EVENT_FIELD, KORVO_MAP_CONTROL_EVENT_FIELD)
#undef KORVO_MAP_CONTROL_EVENT_FIELD
};

// QueryDbList's steps. The host: the text before the first colon, or all
// of it. The port: the number after the first colon (a text that is not one
// raises), or the data-server port of the process without a colon.
std::string ExtractServerHost(const std::string& serverName);
int32_t ExtractServerPort(const std::string& serverName);
// A connection to the server of serverName without starting one; nil when it
// cannot be made (nothing raises).
ComPtr<IKorvoClient> ConnectDbListServer(const std::string& serverName);
// The state of one row of the server's database list: its open state
// (element 4, low byte) and its last error (element 7).
TKorvoDbState DbStateFromRow(const Variant& row);

// The key of a key press that the form hands to the focused window; the
// window accepts it when it consumed the key.
class TKeyPressNotifyEvent final : public QEvent {
public:
    static constexpr QEvent::Type Kind = static_cast<QEvent::Type>(0xBD00);
    explicit TKeyPressNotifyEvent(int key) : QEvent(Kind), Key(key) { setAccepted(false); }
    const int Key;
};

} // namespace korvo
