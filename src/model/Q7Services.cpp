// Services and their registry; see Q7Services.h.
#include "model/Q7Services.h"

#include <algorithm>

#include "platform/Lists.h"

namespace korvo {

namespace {

// The text of a property value; false for a kind that values may not have.
bool Q7PropValueText(const TVarRec& value, std::string& text) {
    switch (value.Kind()) {
    case vtInteger:
        text = std::to_string(value.AsInt64());
        return true;
    case vtBoolean:
        // Any nonzero value counts as True.
        text = value.AsInt64() != 0 ? "True" : "False";
        return true;
    case vtExtended:
        text = FloatToStr(value.AsDouble());
        return true;
    // Pointers, objects and classes give a fixed placeholder; their address or content never
    // reaches the list.
    case vtPointer:
        text = "(pointer)";
        return true;
    case vtObject:
        text = "(TObject)";
        return true;
    case vtClass:
        text = "(Class)";
        return true;
    default:
        // Text comes in several kinds, so it is tested by predicate rather than by case. On false,
        // text is left as it was.
        if (!IsTextVarRecKind(value.Kind())) return false;
        text = value.Text();
        return true;
    }
}

} // namespace

TQ7Service::TQ7Service(int16_t serviceID, std::string name) : serviceID_(serviceID), name_(std::move(name)) {}

void TQ7Service::Notify(uint16_t code, TObject* data) {
    if (code != Q7ServiceNotifyProps) return;
    // A null or any other kind of object fails the cast, and the notice is then dropped silently.
    if (auto* list = dynamic_cast<TStringList*>(data)) {
        AddProps(*list, {"Name", name_, "ServiceID", int32_t(serviceID_)});
    }
}

void TQ7Service::AddProps(TStringList& list, std::initializer_list<TVarRec> pairs) const {
    // The iterator moves twice per round, once here and once to reach the value: {"Name", "A",
    // "ServiceID", 7} adds "Name=A" and "ServiceID=7".
    for (auto it = pairs.begin(); it != pairs.end(); ++it) {
        const TVarRec& name = *it;
        if (!IsTextVarRecKind(name.Kind())) {
            RaiseError("AddProps - invalid prop name type (%d)", {int32_t(name.Kind())});
        }
        // With an odd count this step reaches the end. RaiseError does not return, so the end is
        // neither read nor stepped over.
        if (++it == pairs.end()) RaiseError("AddProps - missing prop value. Prop name: %s", {name.Text()});
        std::string text;
        if (!Q7PropValueText(*it, text))
            RaiseError("AddProps - invalid prop value type (%d)", {int32_t(it->Kind())});
        list.Add(name.Text() + "=" + text);
    }
}

void TQ7Service::RaiseError(std::string_view format, std::initializer_list<FormatArg> args) const {
    throw EQ7Service(name_ + ": " + Format(format, args));
}

TQ7ServiceList::TQ7ServiceList(int16_t serviceID, std::string name)
    : TQ7Service(serviceID, std::move(name)) {}

TQ7ServiceList::~TQ7ServiceList() {
    // A vector does not promise the order in which it destroys its elements; this loop fixes it as
    // first to last.
    for (auto& service : services_)
        service.reset();
}

void TQ7ServiceList::Register(std::initializer_list<TQ7Service*> services) {
    for (TQ7Service* service : services) {
        KORVO_ASSERT(service != nullptr);
        // Services are compared by address, not by identifier. Two different services with the
        // same ID are both accepted, and Find then returns the earlier one.
        const bool known = std::any_of(services_.begin(), services_.end(),
                                       [service](const auto& held) { return held.get() == service; });
        // This must come before the owner assertion: a service already held here has an owner and
        // would trip it instead of raising the error.
        if (known) RaiseError("Повторная регистрация службы \"%s\"", {service->Name()});
        // A service belongs to one registry, which frees it.
        KORVO_ASSERT(service->owner_ == nullptr);
        // Ownership passes one service at a time. The owner is set after the vector has taken the
        // service, so owner_ never names a registry that does not hold it.
        services_.emplace_back(service);
        service->owner_ = this;
    }
}

TQ7Service* TQ7ServiceList::Find(int16_t id) const {
    for (const auto& service : services_) {
        if (service->ServiceID() == id) return service.get();
    }
    return nullptr;
}

TQ7Service* TQ7ServiceList::Get(int16_t id) const {
    TQ7Service* const service = Find(id);
    // The error carries the registry's name, since no service was found to name.
    if (!service) RaiseError("Попытка использования незарегистрированой службы [%d]", {int32_t(id)});
    return service;
}

void TQ7ServiceList::Notify(uint16_t code, TObject* data) {
    // The base method is not called, so the registry's own Name and ServiceID are not added. A
    // registry registered as a service passes the notice on to its own services.
    for (const auto& service : services_)
        service->Notify(code, data);
}

} // namespace korvo
