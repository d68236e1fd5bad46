// The "KorvoMapCtl" library: the events interface, the two enumerations of
// the control and the library built from its tables.
#include "mapcontrol/KorvoMapCtlTLB.h"

#include <string>
#include <vector>

#include "mapcontrol/KorvoDbInfoLists.h"

namespace korvo {

namespace {

// "(aSurface, aMapID)" -> the parameters' names.
std::vector<TParamDesc> EventParams(std::string args) {
    std::vector<TParamDesc> params;
    std::string name;
    for (const char c : args) {
        if (c == '(' || c == ' ') continue;
        // Either separator closes the name gathered so far, and "(" and spaces are skipped, so
        // "(aSurface, aMapID)" gives aSurface at the comma and aMapID at the bracket. "()" gives
        // no parameter, because an empty name is not pushed.
        if (c == ',' || c == ')') {
            if (!name.empty()) params.push_back(InParam(name, varVariant));
            name.clear();
            continue;
        }
        name += c;
    }
    return params;
}

// The host implements the events; the library only describes them.
HRESULT EventNotImplemented(void*, TDispatchCall&) {
    return DISP_E_MEMBERNOTFOUND;
}

std::shared_ptr<const TInterfaceDesc> KorvoMapCtlEventsTable() {
    auto desc = std::make_shared<TInterfaceDesc>();
    desc->Name = "IKorvoMapCtlControlEvents";
    desc->Iid = DIID_IKorvoMapCtlControlEvents;
    desc->TypeFlags = TYPEFLAG_FDISPATCHABLE;
    // Walks KorvoMapCtlEventDispIds in step with the event list, so the order of the two must stay
    // the same. The ids do not simply count up: the 31st event gets 17, not 31. An event added to
    // the list needs its id at the same place in the array.
    size_t index = 0;
#define KORVO_MAP_CTL_EVENT_DESC(Name, Type, Params, Args)                                                   \
    desc->Members.push_back(TMemberDesc{#Name, KorvoMapCtlEventDispIds[index++], TMemberKind::Method,        \
                                        EventParams(#Args), varEmpty, &EventNotImplemented});
    KORVO_MAP_CONTROL_EVENTS(KORVO_MAP_CTL_EVENT_DESC, KORVO_MAP_CTL_EVENT_DESC)
#undef KORVO_MAP_CTL_EVENT_DESC
    return desc;
}

// The first list holds the interface tables, the second the enumerations.
TApplicationTypes KorvoMapCtlOwnTypes() {
    return {{KorvoMapCtlEventsTable()},
            {MakeEnumDesc("TKorvoSemLogon", GUID_TKorvoSemLogon,
                          {{"slNoneOrInteractive", slNoneOrInteractive},
                           {"slSameAsGis", slSameAsGis},
                           {"slExplicitly", slExplicitly}}),
             MakeEnumDesc("TKorvoMapWindowMode", GUID_TKorvoMapWindowMode,
                          {{"mwView", mwView}, {"mwSelect", mwSelect}, {"mwEdit", mwEdit}})}};
}

} // namespace

TTypeLibTables& MapCtlTypeLibTables() {
    // The lambda runs on the first call alone, so each group of tables is added once however often
    // the library is asked for. Later calls return the same object.
    static TTypeLibTables& tables = []() -> TTypeLibTables& {
        static TTypeLibTables made(MapCtlTypeLibIndex, LIBID_KorvoMapCtl, "KorvoMapCtl", 1, 0);
        made.Add(&KorvoMapCtlControlTypes);
        made.Add(&KorvoMapCtlOwnTypes);
        made.Add(&KorvoDbInfoTypes);
        return made;
    }();
    return tables;
}

ComPtr<ITypeLib> GetMapCtlTypeLib() {
    return MapCtlTypeLibTables().Get();
}

ComPtr<ITypeInfo> MapCtlEventsTypeInfo() {
    ComPtr<ITypeInfo> info;
    // The lookup goes by identifier, so the order in which the tables were added does not matter
    // here.
    OleCheck(GetMapCtlTypeLib()->GetTypeInfoOfGuid(DIID_IKorvoMapCtlControlEvents, info.Put()));
    return info;
}

} // namespace korvo
