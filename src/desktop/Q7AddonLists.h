// The program's identifier and parameter lists of the add-on interface.
// Both count their own references and answer failures by the error
// convention: the identifier list under "Список идентификаторов", the
// parameter list under "Список параметров"; an index outside the list is the
// list's index error.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "desktop/Q7AddonD.h"

namespace korvo {

inline constexpr const char* IDsListSourceText = "Список идентификаторов";
inline constexpr const char* ParamsListSourceText = "Список параметров";
inline constexpr const char* ParamNotFoundText = "Не найден параметр списка";

// An unsorted list of identifiers.
class IQ7IDsListImp final : public TInterface, public IQ7IDsList {
public:
    KORVO_FORWARD_IUNKNOWN(TInterface)

    // The items (UTF-8), for the program.
    const std::vector<std::string>& Items() const noexcept { return items_; }
    void Append(std::string id) { items_.push_back(std::move(id)); }

    // At most 15 characters are copied.
    HRESULT GetItem(int32_t index, TQ7ID* id) override;
    HRESULT GetCount(int32_t* count) override;
    // A negative index appends; an index beyond the end fails.
    HRESULT Insert(int32_t index, const TQ7Text& id) override;
    HRESULT SetItem(int32_t index, const TQ7Text& id) override;
    HRESULT Delete(int32_t index) override;
    HRESULT Clear() override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    void CheckIndex(int32_t index) const;

    std::vector<std::string> items_;
};

// Texts keyed by numbers, in the order added.
class IQ7ParamsListImp final : public TInterface, public IQ7ParamsList {
public:
    KORVO_FORWARD_IUNKNOWN(TInterface)

    // The first value of key; raises "Не найден параметр списка" when there is none.
    const std::string& Param(int32_t key) const;
    void Add(int32_t key, std::string value) { pairs_.emplace_back(key, std::move(value)); }

    HRESULT GetParam(int32_t key, TQ7String255* value) override;
    HRESULT HasParam(int32_t key) override;
    HRESULT Clear() override;
    HRESULT AddParam(int32_t key, const TQ7Text& value) override;

protected:
    bool GetInterface(const IID& iid, void** object) override;

private:
    std::vector<std::pair<int32_t, std::string>> pairs_;
};

} // namespace korvo
