// The manager, geometry, preferences and error-info services (see the header).
#include "desktop/Q7AddonServices.h"

#include <vector>

#include "desktop/ContourOperations.h"
#include "desktop/Q7AddonRecords.h"
#include "geometry/Complex.h"
#include "model/ProjectViews.h"
#include "platform/WindowHandles.h"

namespace korvo {

namespace cc = ContoursAndComplex;

namespace {

using TAddonContourPtr = std::unique_ptr<cc::TContour>;

int32_t CheckAddonSpatialKind(int32_t kind) {
    if (kind < ackUnion || kind > ackXDifference) throw Exception(AddonSpatialKindErrorText);
    return kind;
}

// Window handles are plain numbers with no contour or text to convert, so these methods only move
// a service result into the caller's output. The second function given to AddonGuard clears that
// same output.
class IQ7AddOnManagerImp final : public TQ7ServiceImp<TQ7AddOnManager, IQ7AddOnManager> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT GetMainWindowHandle(uint32_t* handle) override {
        return AddonGuard(AddOnManagerSourceText, [&] { AddonOut(handle) = service_.GetMainWindowHandle(); },
                          [&] { ClearAddonOut(handle); });
    }
    HRESULT GetApplicationHandle(uint32_t* handle) override {
        return AddonGuard(AddOnManagerSourceText, [&] { AddonOut(handle) = service_.GetApplicationHandle(); },
                          [&] { ClearAddonOut(handle); });
    }
};

// Number results go out through a pointer, while Combine, CombineList and Buffer write their
// result back into the first contour argument. That argument is therefore both input and output,
// and the service methods must finish reading it before they change it.
class IQ7GeometryLibImp final : public TQ7ServiceImp<TQ7GeometryLib, IQ7GeometryLib> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT GetArea(IQ7Contour* contour, double* area) override {
        // The right side of an assignment is evaluated first, so the contour is read and measured
        // before AddonOut looks at the output pointer.
        return AddonGuard(GeometryLibSourceText, [&] { AddonOut(area) = service_.GetArea(contour); },
                          [&] { ClearAddonOut(area); });
    }
    HRESULT GetLength(IQ7Contour* contour, double* length) override {
        return AddonGuard(GeometryLibSourceText, [&] { AddonOut(length) = service_.GetLength(contour); },
                          [&] { ClearAddonOut(length); });
    }
    HRESULT GetRelation(IQ7Contour* contour1, IQ7Contour* contour2, int32_t* relation) override {
        ClearAddonOut(relation);
        return AddonGuard(GeometryLibSourceText, [&] { service_.GetRelation(contour1, contour2); });
    }
    HRESULT Combine(IQ7Contour* contour, IQ7Contour* other, int32_t kind) override {
        return AddonGuard(GeometryLibSourceText, [&] { service_.Combine(contour, other, kind); });
    }
    HRESULT CombineList(IQ7Contour* contour, IQ7Contour* const* contours, int32_t count, int32_t kind,
                        IQ7Callback* callback) override {
        return AddonGuard(GeometryLibSourceText,
                          [&] { service_.CombineList(contour, contours, count, kind, callback); });
    }
    HRESULT Buffer(IQ7Contour* contour, double distance) override {
        return AddonGuard(GeometryLibSourceText, [&] { service_.Buffer(contour, distance); });
    }
};

// The short strings are converted inside the guarded function, so a failing conversion falls under
// the same error convention as a failing service call.
class IQ7PreferencesImp final : public TQ7ServiceImp<TQ7Preferences, IQ7Preferences> {
public:
    using TQ7ServiceImp::TQ7ServiceImp;

    HRESULT WriteString(int32_t scope, const TQ7Text& id, const TQ7Text& name, const TQ7Text& value) override {
        return AddonGuard(PreferencesSourceText, [&] {
            service_.WriteString(scope, ShortStringToText(id), ShortStringToText(name), ShortStringToText(value));
        });
    }
    // The value parameter works both ways: it comes in holding the default text and goes out
    // holding the text read. AddonOut comes first here because the default is read through the
    // pointer. The service returns its own string before TextToShortString writes, so the buffer
    // is not overwritten while the default is still needed.
    HRESULT ReadString(int32_t scope, const TQ7Text& id, const TQ7Text& name, TQ7String63* value) override {
        return AddonGuard(PreferencesSourceText, [&] {
            TQ7String63& out = AddonOut(value);
            TextToShortString(service_.ReadString(scope, ShortStringToText(id), ShortStringToText(name),
                                                  ShortStringToText(out)),
                              out);
        }, [&] { ClearAddonOut(value); });
    }
    HRESULT RemoveKey(int32_t scope, const TQ7Text& id, const TQ7Text& name) override {
        return AddonGuard(PreferencesSourceText,
                          [&] { service_.RemoveKey(scope, ShortStringToText(id), ShortStringToText(name)); });
    }
};

} // namespace

// ---- IQ7ErrorInfoImp

IQ7ErrorInfoImp::IQ7ErrorInfoImp(IUnknown* controller) noexcept : TAggregatedInterface(controller) {}

// Both texts are copied into the object, so the caller's strings need not outlive the call. Each
// call replaces the previous pair.
HRESULT IQ7ErrorInfoImp::SetError(const TQ7Text& source, const TQ7Text& message) {
    CopyShortString(source, source_);
    CopyShortString(message, message_);
    return S_OK;
}

HRESULT IQ7ErrorInfoImp::GetError(TQ7String255* source, TQ7String255* message) {
    // Both pointers are checked before either text is written, so a call with one nil pointer
    // changes neither output. Reading does not clear the stored texts: a second GetError gives the
    // same pair until the next SetError, and an empty pair before the first one.
    if (!source || !message) return E_FAIL;
    *source = source_;
    *message = message_;
    return S_OK;
}

bool IQ7ErrorInfoImp::GetInterface(const IID& iid, void** object) {
    // The object's own interface is tried first; the aggregated base is asked only when that does
    // not match.
    return AnswerInterfaces<IQ7ErrorInfo>(this, iid, object) || TAggregatedInterface::GetInterface(iid, object);
}

// ---- TQ7AddOnManager

TQ7AddOnManager::TQ7AddOnManager(IUnknown* outer, TAddonHost& host) : TQ7AddonService(outer), host_(host) {
    // The implementation keeps a reference to this service and the service base owns the
    // implementation, so the two live and die together. Each service constructor has to make this
    // call, because Implementation() dereferences the pointer without a check.
    SetImplementation(std::make_unique<IQ7AddOnManagerImp>(outer, *this));
}

uint32_t TQ7AddOnManager::GetMainWindowHandle() {
    return WindowHandle32(host_.MainWindowId());
}

uint32_t TQ7AddOnManager::GetApplicationHandle() {
    return WindowHandle32(host_.ApplicationWindowId());
}

// ---- TQ7GeometryLib

TQ7GeometryLib::TQ7GeometryLib(IUnknown* outer) : TQ7AddonService(outer) {
    SetImplementation(std::make_unique<IQ7GeometryLibImp>(outer, *this));
}

double TQ7GeometryLib::GetArea(IQ7Contour* contour) {
    // The temporary contour lives to the end of the full expression, so it is still there while
    // GetArea runs and is freed afterwards, also when GetArea raises.
    return ContourFromAddon(contour)->GetArea();
}

double TQ7GeometryLib::GetLength(IQ7Contour* contour) {
    return ContourFromAddon(contour)->GetLength();
}

void TQ7GeometryLib::GetRelation(IQ7Contour* contour1, IQ7Contour* contour2) {
    const TAddonContourPtr first = ContourFromAddon(contour1);
    const TAddonContourPtr second = ContourFromAddon(contour2);
    AddonContourRelation(*first, *second);
}

// Both arguments are copied into program contours before anything is written, so contour and other
// may be the same object. For the copy, the kind is checked while the arguments of the operation
// are evaluated: kind 4 raises before the operation starts, with the commands of contour still in
// place.
void TQ7GeometryLib::Combine(IQ7Contour* contour, IQ7Contour* other, int32_t kind) {
    const TAddonContourPtr first = ContourFromAddon(contour);
    const TAddonContourPtr second = ContourFromAddon(other);
    cc::TContour result;
    AddonContourOperation(*first, *second, result, CheckAddonSpatialKind(kind));
    ContourToAddon(result, contour);
}

void TQ7GeometryLib::CombineList(IQ7Contour* contour, IQ7Contour* const* contours, int32_t count, int32_t kind,
                                 IQ7Callback* callback) {
    const TAddonContourPtr source = ContourFromAddon(contour);
    // A nil array is refused only when there is something to read from it. With count 0 or less
    // the loop is skipped, the array is not touched and the operation gets an empty list.
    if (count > 0 && !contours) throw EInvalidPointer(AddonNilPointerText);
    // The first vector owns the contours and the second holds plain pointers to them for the
    // operation. Growth of the first moves only the owning pointers, not the contours, so the
    // addresses already collected stay valid. It has to outlive the operation.
    std::vector<TAddonContourPtr> list;
    std::vector<const cc::TContour*> items;
    for (int32_t i = 0; i < count; ++i) {
        list.push_back(ContourFromAddon(contours[i]));
        items.push_back(list.back().get());
    }
    // The wrapper exists only when the add-on gave a callback; otherwise the pointer stays empty
    // and the progress function below tests for that.
    std::unique_ptr<TQ7SimpleCallback> progress;
    if (callback) progress = std::make_unique<TQ7SimpleCallback>(callback);
    cc::TContour result;
    // The progress function answers true to stop. Without a callback it answers false at every
    // stage, so the operation is never asked to stop. It captures the wrapper by reference, which
    // holds because the wrapper lives until this method returns.
    AddonContourListOperation(*source, items, result, CheckAddonSpatialKind(kind),
                              [&progress](int32_t stage, int32_t number) {
                                  return progress && progress->Invoke(stage, number);
                              });
    // Reached only when the operation returned normally. A stop or a failure leaves by exception,
    // before the add-on's contour is cleared.
    ContourToAddon(result, contour);
}

void TQ7GeometryLib::Buffer(IQ7Contour* contour, double distance) {
    const TAddonContourPtr source = ContourFromAddon(contour);
    cc::TContour result;
    AddonContourBuffer(*source, result, distance);
    // The result is built in a separate contour, so a failure in the buffer step leaves the
    // add-on's commands as they were.
    ContourToAddon(result, contour);
}

// ---- TQ7Preferences

TQ7Preferences::TQ7Preferences(IUnknown* outer, TAddonHost& host) : TQ7AddonService(outer), host_(host) {
    SetImplementation(std::make_unique<IQ7PreferencesImp>(outer, *this));
}

void TQ7Preferences::WriteString(int32_t scope, const std::string& id, const std::string& name,
                                 const std::string& value) {
    // The scope is converted while the arguments are evaluated, so a scope such as 4 raises before
    // anything is written. The project view is asked of the host on every call and not kept, so
    // each call works on the view the host gives at that moment.
    host_.ProjectView().Prefs().DoWriteString(PrefsScopeFromAddon(scope), id, name, value);
}

std::string TQ7Preferences::ReadString(int32_t scope, const std::string& id, const std::string& name,
                                       const std::string& defaultValue) {
    return host_.ProjectView().Prefs().DoReadString(PrefsScopeFromAddon(scope), id, name, defaultValue);
}

void TQ7Preferences::RemoveKey(int32_t scope, const std::string& id, const std::string& name) {
    host_.ProjectView().Prefs().DoRemoveKey(PrefsScopeFromAddon(scope), id, name);
}

// ---- TQ7SimpleCallback

bool TQ7SimpleCallback::Invoke(int32_t code, int32_t value) {
    // Only the code is checked; the value goes through as it comes. The check runs before the
    // call, so the add-on is not called for a code such as 3.
    return callback_.Invoke(CallbackCodeFromAddon(code), value);
}

} // namespace korvo
