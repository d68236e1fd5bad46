// The services of the outer object built here: the manager interface, the
// geometry library and the preferences, each a service object (the logic)
// with an implementation object (its COM face, aggregated into the outer
// object), and the error-info object that holds the texts of the last
// failure. The implementation objects run every method under the error
// convention with their service's source text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/AClasses.h"
#include "desktop/Q7AddonD.h"
#include "desktop/Q7AddonWrappers.h"

namespace korvo {

inline constexpr const char* AddOnManagerSourceText = "Korvo - Менеджер расширений";
inline constexpr const char* GeometryLibSourceText = "Korvo - Библиотека геометрии";
inline constexpr const char* PreferencesSourceText = "Korvo - Установки";
inline constexpr const char* AddonSpatialKindErrorText = "Неизвестный тип пространственной операции";

// The texts of the last failure; aggregated into the outer object. It keeps
// no error convention of its own: a failure answers E_FAIL without a text.
class IQ7ErrorInfoImp final : public TAggregatedInterface, public IQ7ErrorInfo {
public:
    explicit IQ7ErrorInfoImp(IUnknown* controller) noexcept;

    KORVO_FORWARD_IUNKNOWN(TAggregatedInterface)

    HRESULT SetError(const TQ7Text& source, const TQ7Text& message) override;
    HRESULT GetError(TQ7String255* source, TQ7String255* message) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    TQ7String255 source_{};
    TQ7String255 message_{};
};

// A service of the outer object: the logic, and its implementation object,
// whose controller is the outer object.
class TQ7AddonService {
public:
    virtual ~TQ7AddonService() = default;
    TQ7AddonService(const TQ7AddonService&) = delete;
    TQ7AddonService& operator=(const TQ7AddonService&) = delete;

    IUnknown* Outer() const noexcept { return outer_; }
    TAggregatedInterface& Implementation() const noexcept { return *implementation_; }

protected:
    explicit TQ7AddonService(IUnknown* outer) noexcept : outer_(outer) {}
    void SetImplementation(std::unique_ptr<TAggregatedInterface> implementation) noexcept {
        implementation_ = std::move(implementation);
    }

private:
    IUnknown* outer_; // not referenced
    std::unique_ptr<TAggregatedInterface> implementation_;
};

// The COM face of a service: holds it and runs its methods under the error
// convention with the service's source text.
template <class Service, class Intf>
class TQ7ServiceImp : public TAggregatedInterface, public Intf {
public:
    TQ7ServiceImp(IUnknown* outer, Service& service) noexcept : TAggregatedInterface(outer), service_(service) {}

    KORVO_FORWARD_IUNKNOWN(TAggregatedInterface)

protected:
    bool GetInterface(const IID& iid, void** object) override {
        return AnswerInterfaces<Intf>(this, iid, object) || TAggregatedInterface::GetInterface(iid, object);
    }

    Service& service_;
};

// IQ7AddOnManager: the window handles of the host as 32-bit handles.
class TQ7AddOnManager final : public TQ7AddonService {
public:
    TQ7AddOnManager(IUnknown* outer, TAddonHost& host);

    uint32_t GetMainWindowHandle();
    uint32_t GetApplicationHandle();

private:
    TAddonHost& host_;
};

// IQ7GeometryLib: every contour handed in is converted into a new program
// contour, freed on every path; a result R is written back by clearing the
// add-on's contour and appending R's commands ("contour becomes R"), only
// once R is complete.
class TQ7GeometryLib final : public TQ7AddonService {
public:
    explicit TQ7GeometryLib(IUnknown* outer);

    double GetArea(IQ7Contour* contour);
    double GetLength(IQ7Contour* contour);
    // Converts both, then raises "GetRelation не реализована".
    [[noreturn]] void GetRelation(IQ7Contour* contour1, IQ7Contour* contour2);
    // A kind other than 0 to 3 raises "Неизвестный тип пространственной операции".
    void Combine(IQ7Contour* contour, IQ7Contour* other, int32_t kind);
    // count 0 or less raises "Пустой список"; a callback that asks to stop
    // raises "Процесс прерван".
    void CombineList(IQ7Contour* contour, IQ7Contour* const* contours, int32_t count, int32_t kind,
                     IQ7Callback* callback);
    void Buffer(IQ7Contour* contour, double distance);
};

// IQ7Preferences: entries of the project view's preferences (the user's
// profile on the data server); a scope other than 0 to 3 raises
// "Неизвестный тип ветви установок".
class TQ7Preferences final : public TQ7AddonService {
public:
    TQ7Preferences(IUnknown* outer, TAddonHost& host);

    void WriteString(int32_t scope, const std::string& id, const std::string& name, const std::string& value);
    std::string ReadString(int32_t scope, const std::string& id, const std::string& name,
                           const std::string& defaultValue);
    void RemoveKey(int32_t scope, const std::string& id, const std::string& name);

private:
    TAddonHost& host_;
};

// An add-on's callback as a callback of the program's long operations: codes
// 0 to 2 pass (any other raises "!!!"); S_OK asks to stop.
class TQ7SimpleCallback final : public TSimpleCallback {
public:
    explicit TQ7SimpleCallback(IQ7Callback* callback) : callback_{callback} {}

    bool Invoke(int32_t code, int32_t value) override;

private:
    TQ7Callback callback_;
};

} // namespace korvo
