// The project service of the add-on interface (see the header).
#include "desktop/Q7AddonProject.h"

#include "desktop/Q7AddonRecords.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"

namespace korvo {

namespace {

// Adapts the COM interface to TQ7MapProject: converts short strings to text and back, and turns
// exceptions into results through AddonGuard. The rules themselves live in the service, which
// other services call directly and whose exceptions they see.
class IQ7MapProjectImp final : public TQ7ServiceImp<TQ7MapProject, IQ7MapProject> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT GetProjectID(TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.GetProjectID(), AddonOut(id)); }, id);
    }
    HRESULT GetProjectInfo(TQ7ProjectInfo* info) override {
        return Answer([&] { AddonOut(info) = service_.GetProjectInfo(); }, info);
    }
    HRESULT ActivateMap(const TQ7Text& mapID) override {
        return AddonGuard(MapProjectSourceText, [&] { service_.ActivateMap(ShortStringToText(mapID)); });
    }
    HRESULT ActivateLayer(const TQ7Text& layerID) override {
        return AddonGuard(MapProjectSourceText, [&] { service_.ActivateLayer(ShortStringToText(layerID)); });
    }
    HRESULT GetActiveMapID(TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.GetActiveMapID(), AddonOut(id)); }, id);
    }
    HRESULT GetActiveLayerID(TQ7ID* id) override {
        return Answer([&] { TextToShortString(service_.GetActiveLayerID(), AddonOut(id)); }, id);
    }
    HRESULT AddMapToProject(const TQ7Text& mapID) override {
        return AddonGuard(MapProjectSourceText, [&] { service_.AddMapToProject(ShortStringToText(mapID)); });
    }
    HRESULT GetProjectMapIDs(IQ7IDsList** list) override {
        return Answer([&] {
            // The out pointer is resolved before the service is asked, so no list is built for a
            // pointer that is refused. Detach then gives the list's reference to the caller.
            IQ7IDsList*& out = AddonOut(list);
            out = service_.GetProjectMapIDs().Detach();
        }, list);
    }
    HRESULT GetMapViewLayerIDs(const TQ7Text& mapID, IQ7IDsList** list) override {
        return Answer([&] {
            IQ7IDsList*& out = AddonOut(list);
            out = service_.GetMapViewLayerIDs(ShortStringToText(mapID)).Detach();
        }, list);
    }

private:
    // work under the error convention; out is cleared on a failure.
    template <class Work, class Out>
    static HRESULT Answer(Work&& work, Out* out) noexcept {
        // The pointer is captured by value and cleared only when the work fails, so a caller does
        // not find a stale result after an error.
        return AddonGuard(MapProjectSourceText, std::forward<Work>(work), [out] { ClearAddonOut(out); });
    }
};

} // namespace

// The implementation gets the same outer object as the service, so it belongs to the one
// aggregate. It also keeps a reference to this service, which is why it is created in the body,
// after host_ is set.
TQ7MapProject::TQ7MapProject(IUnknown* outer, TAddonHost& host) : TQ7AddonService(outer), host_(host) {
    SetImplementation(std::make_unique<IQ7MapProjectImp>(outer, *this));
}

std::string TQ7MapProject::GetProjectID() {
    return host_.ProjectView().ProjectID();
}

TQ7ProjectInfo TQ7MapProject::GetProjectInfo() {
    // The project pointer is null while nothing is open, so it is tested before the conversion
    // dereferences it.
    const TProject* project = host_.ProjectView().Project();
    if (!project) throw Exception(AddonNoProjectText);
    return ProjectToAddon(*project);
}

void TQ7MapProject::ActivateMap(const std::string& mapID) {
    // The lookup raises for a map that is not in the project, so the active view stays as it was.
    host_.ProjectView().ActivateMapView(&FindMapView(mapID));
}

void TQ7MapProject::ActivateLayer(const std::string& layerID) {
    host_.ProjectView().ActivateLayerView(&FindLayerView(layerID));
}

std::string TQ7MapProject::GetActiveMapID() {
    const TMapView* view = host_.ProjectView().ActiveMapView();
    // No active view is a normal state here, answered with an empty identifier and not with an
    // error.
    return view ? view->Map().ID() : std::string();
}

std::string TQ7MapProject::GetActiveLayerID() {
    const TLayerView* view = host_.ProjectView().ActiveLayerView();
    return view ? view->Layer().ID() : std::string();
}

void TQ7MapProject::AddMapToProject(const std::string& mapID) {
    TProject* project = host_.ProjectView().Project();
    if (!project) throw Exception(AddonNoProjectText);
    project->AddMap(mapID);
    // Must follow AddMap: the view learns of the new map from these messages, and a FindMapView
    // right after this call depends on them having been handled.
    host_.Database().DbClient().ProcessServerMessages();
}

ComPtr<IQ7IDsList> TQ7MapProject::GetProjectMapIDs() {
    const TProjectView& view = host_.ProjectView();
    std::vector<std::string> ids;
    // The identifiers come in the order of the project's map views.
    for (int i = 0; i < view.GetMapViewCount(); ++i) ids.push_back(view.GetMapView(i)->Map().ID());
    return StringsToIDsList(ids);
}

ComPtr<IQ7IDsList> TQ7MapProject::GetMapViewLayerIDs(const std::string& mapID) {
    // An unknown map raises here, which sets it apart from a map without layers, whose list is
    // empty.
    const TMapView& view = FindMapView(mapID);
    std::vector<std::string> ids;
    for (int i = 0; i < view.GetLayerViewCount(); ++i) ids.push_back(view.GetLayerView(i)->Layer().ID());
    return StringsToIDsList(ids);
}

TMapView& TQ7MapProject::FindMapView(std::string_view mapID) {
    TMapView* view = host_.ProjectView().FindMapView(mapID);
    if (!view) throw Exception(AddonMapNotFoundText + std::string(mapID));
    return *view;
}

TLayerView& TQ7MapProject::FindLayerView(std::string_view layerID) {
    // The stored layer is looked up first because only it tells which map to search. For layer L
    // with MapID M, the view of M is found and then asked for L. The three steps raise three
    // different messages, so the error tells which link is missing. The cast relies on the
    // provider being the one for sokLayers.
    const auto& layer =
        static_cast<const TLayer&>(FindStoredObject(host_.Database().GetProvider(sokLayers), layerID));
    TLayerView* view = FindMapView(layer.MapID).FindLayerView(layerID);
    if (!view) throw Exception(AddonLayerNotFoundText + std::string(layerID));
    return *view;
}

} // namespace korvo
