// Services: objects with a 16-bit identifier and a name, registered once at
// program start in a registry that is itself a service. The painter types are
// the services of this system (Painters.h): a painter of a given kind is made
// through the type that its kind finds in the painter type registry.
//
// A registry owns its services: destroying it destroys each of them in
// registration order. Services are never unregistered.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Objects.h"
#include "platform/RunTimeErrors.h"
#include "platform/SysUtils.h"
#include "platform/VarRecs.h"

namespace korvo {

class TQ7ServiceList;
class TStringList;

// The registry's errors: "<Name of the raising service>: <text>".
KORVO_DECLARE_EXCEPTION(EQ7Service, Exception);

// The notice that asks every service for its properties; Data is a TStringList.
constexpr uint16_t Q7ServiceNotifyProps = 5;

class TQ7Service : public TObject {
public:
    TQ7Service(int16_t serviceID, std::string name);
    ~TQ7Service() override = default;
    TQ7Service(const TQ7Service&) = delete;
    TQ7Service& operator=(const TQ7Service&) = delete;

    // The registry the service is registered in, or nil.
    TQ7ServiceList* Owner() const noexcept { return owner_; }
    int16_t ServiceID() const noexcept { return serviceID_; }
    const std::string& Name() const noexcept { return name_; }

    // Code 5 adds "Name" and "ServiceID" to the TStringList given as data;
    // other codes are ignored.
    virtual void Notify(uint16_t code, TObject* data);

    // Adds "name=value" lines for the (name, value) pairs. Names are
    // characters or strings; values integers, Booleans, characters, floats,
    // strings, pointers, objects or classes. Other kinds and a name without a
    // value raise EQ7Service; the pairs before the fault stay added.
    void AddProps(TStringList& list, std::initializer_list<TVarRec> pairs) const;

    // Raises EQ7Service with this service's Name, ": " and the formatted text.
    [[noreturn]] void RaiseError(std::string_view format, std::initializer_list<FormatArg> args = {}) const;

private:
    friend class TQ7ServiceList;

    TQ7ServiceList* owner_ = nullptr;
    int16_t serviceID_;
    std::string name_;
};

class TQ7ServiceList : public TQ7Service {
public:
    TQ7ServiceList(int16_t serviceID, std::string name);
    // Destroys the services in registration order.
    ~TQ7ServiceList() override;

    // Appends the services in order and becomes their owner. A service that
    // is already registered here raises "Повторная регистрация службы" with
    // its Name; the services before it stay registered, the ones after it
    // stay with the caller.
    void Register(std::initializer_list<TQ7Service*> services);
    // The first registered service with that identifier, or nil.
    TQ7Service* Find(int16_t id) const;
    // Find, raising "Попытка использования незарегистрированой службы [id]" when there is none.
    TQ7Service* Get(int16_t id) const;

    int Count() const noexcept { return static_cast<int>(services_.size()); }
    TQ7Service* Services(int index) const {
        CheckRange(index, Count());
        return services_[static_cast<size_t>(index)].get();
    }

    // Hands code and data to every service in registration order.
    void Notify(uint16_t code, TObject* data) override;

private:
    std::vector<std::unique_ptr<TQ7Service>> services_;
};

} // namespace korvo
