// The outer object of the add-on interface: one COM aggregate of the
// error-info object and the services, so that every service interface
// answers QueryInterface for every other one and for the program's
// IKorvoApplication. The add-on manager creates it with itself (taking one
// reference), hands its IQ7AddOnManager to the add-ons, and frees it with
// itself whatever its count: Release never frees it.
//
// The services, in the order of their fields, which is also the order in
// which they are created and freed: manager, database, project, map objects,
// map view, geometry library, preferences. QueryInterface asks the outer
// object itself, then the manager, database, project, map objects and map
// view, then the error-info object, the geometry library and the
// preferences.
//
// While it exists, its error-info object and its host are the ones of the
// error convention (AddonErrorInfo, AddonHost). One at a time; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "desktop/Q7AddonDatabase.h"
#include "desktop/Q7AddonMapObjects.h"
#include "desktop/Q7AddonMapView.h"
#include "desktop/Q7AddonProject.h"
#include "desktop/Q7AddonServices.h"

namespace korvo {

class TQ7AddonManOuter final : public IUnknown {
public:
    explicit TQ7AddonManOuter(TAddonHost& host);
    ~TQ7AddonManOuter();
    TQ7AddonManOuter(const TQ7AddonManOuter&) = delete;
    TQ7AddonManOuter& operator=(const TQ7AddonManOuter&) = delete;

    // IUnknown of the outer object; IKorvoApplication comes from the host.
    HRESULT QueryInterface(const IID& iid, void** object) override;
    // Only the count moves.
    uint32_t AddRef() override;
    uint32_t Release() override;
    int32_t RefCount() const noexcept { return refCount_; }

    TAddonHost& Host() const noexcept { return host_; }
    IQ7ErrorInfoImp& ErrorInfo() const noexcept { return *errorInfo_; }
    TQ7AddOnManager& Manager() const noexcept { return *manager_; }
    TQ7GISDatabase& GISDatabase() const noexcept { return *database_; }
    TQ7MapProject& MapProject() const noexcept { return *mapProject_; }
    TQ7MapObjects& MapObjects() const noexcept { return *mapObjects_; }
    TQ7MapView& MapView() const noexcept { return *mapView_; }
    TQ7GeometryLib& GeometryLib() const noexcept { return *geometryLib_; }
    TQ7Preferences& Preferences() const noexcept { return *preferences_; }

private:
    // The services in the order QueryInterface asks them.
    std::vector<TAggregatedInterface*> QueryOrder() const;

    int32_t refCount_ = 0;
    TAddonHost& host_;
    std::unique_ptr<IQ7ErrorInfoImp> errorInfo_;
    std::unique_ptr<TQ7AddOnManager> manager_;
    std::unique_ptr<TQ7GISDatabase> database_;
    std::unique_ptr<TQ7MapProject> mapProject_;
    std::unique_ptr<TQ7MapObjects> mapObjects_;
    std::unique_ptr<TQ7MapView> mapView_;
    std::unique_ptr<TQ7GeometryLib> geometryLib_;
    std::unique_ptr<TQ7Preferences> preferences_;
};

} // namespace korvo
