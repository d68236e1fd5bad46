// The outer object of the add-on interface (see the header).
#include "desktop/Q7AddonOuter.h"
#include "automation/KorvoApplicationImpl.h"

namespace korvo {

// The order matters: mapObjects_ and mapView_ are handed *mapProject_, which must exist by then.
// The error info and the host are registered last, so a constructor that throws leaves no
// registration pointing at a half-built object.
TQ7AddonManOuter::TQ7AddonManOuter(TAddonHost& host) : host_(host) {
    errorInfo_ = std::make_unique<IQ7ErrorInfoImp>(this);
    manager_ = std::make_unique<TQ7AddOnManager>(this, host_);
    database_ = std::make_unique<TQ7GISDatabase>(this, host_);
    mapProject_ = std::make_unique<TQ7MapProject>(this, host_);
    mapObjects_ = std::make_unique<TQ7MapObjects>(this, host_, *mapProject_);
    mapView_ = std::make_unique<TQ7MapView>(this, host_, *mapProject_);
    geometryLib_ = std::make_unique<TQ7GeometryLib>(this);
    preferences_ = std::make_unique<TQ7Preferences>(this, host_);
    SetAddonErrorInfo(errorInfo_.get());
    SetAddonHost(&host_);
}

// Frees in creation order, not in the reverse order members would get by default, and the error
// info goes after the services. The project goes before mapObjects_ and mapView_, which were given
// a reference to it, so their destructors must not use it.
TQ7AddonManOuter::~TQ7AddonManOuter() {
    manager_.reset();
    database_.reset();
    mapProject_.reset();
    mapObjects_.reset();
    mapView_.reset();
    geometryLib_.reset();
    preferences_.reset();
    errorInfo_.reset();
    SetAddonErrorInfo(nullptr);
    SetAddonHost(nullptr);
}

std::vector<TAggregatedInterface*> TQ7AddonManOuter::QueryOrder() const {
    return {&manager_->Implementation(),     &database_->Implementation(),   &mapProject_->Implementation(),
            &mapObjects_->Implementation(),  &mapView_->Implementation(),    errorInfo_.get(),
            &geometryLib_->Implementation(), &preferences_->Implementation()};
}

HRESULT TQ7AddonManOuter::QueryInterface(const IID& iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Answered by the outer object itself, so the aggregate has a single COM identity.
    if (iid == IID_IUnknown) {
        *object = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    for (TAggregatedInterface* inner : QueryOrder())
        if (Succeeded(inner->QueryOwnInterface(iid, object))) return S_OK;
    if (iid != IID_IKorvoApplication) return E_NOINTERFACE;
    ComPtr<IUnknown> application;
    // The host call may raise, and an exception must not cross the COM boundary, so it becomes an
    // error result here.
    try {
        application = host_.ApplicationIntf();
    } catch (...) {
        return ReportCurrentAddonError(AddOnManagerSourceText);
    }
    if (!application) return E_NOINTERFACE;
    *object = application.Detach();
    return S_OK;
}

uint32_t TQ7AddonManOuter::AddRef() {
    return uint32_t(++refCount_);
}

uint32_t TQ7AddonManOuter::Release() {
    return uint32_t(--refCount_);
}

} // namespace korvo
