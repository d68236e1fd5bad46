// Edit auto-completion: the completion of one edit and the enumerator
// through which its completion object reads the candidates (see
// ZeControlUtils.h). Invariant of the enumerator: 0 <= Position; Next never
// reads at or past the item count.
#include "baseui/ShellAutoComplete.h"
#include "baseui/ZeControlUtils.h"

#include "platform/CodePages.h"

namespace korvo {

// ---- TEditAutoComplete

TEditAutoComplete::TEditAutoComplete(QLineEdit* edit) : edit_(edit) {
    // The completion object needs an edit to work on.
    if (edit) autoComplete_ = std::make_unique<TShellAutoComplete>();
}

TEditAutoComplete::~TEditAutoComplete() = default;

bool TEditAutoComplete::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IEditAutoComplete) {
        *object = static_cast<IEditAutoComplete*>(this);
        return true;
    }
    return TRefObject::GetInterface(iid, object);
}

void TEditAutoComplete::SetItems(const TStringList& strings) {
    items_.Assign(strings);
    if (!autoComplete_) return;
    const ComPtr<IEnumString> candidates(new TEditAutoCompleteItemsEnum(this));
    autoComplete_->Init(edit_, candidates.Get());
    autoComplete_->Enable(false);
    autoComplete_->SetOptions(ACO_AUTOSUGGEST | ACO_UPDOWNKEYDROPSLIST);
    autoComplete_->Enable(true);
}

ComPtr<IEditAutoComplete> CreateEditAutoComplete(QLineEdit* edit) {
    return ComPtr<IEditAutoComplete>(new TEditAutoComplete(edit));
}

// ---- TEditAutoCompleteItemsEnum

TEditAutoCompleteItemsEnum::TEditAutoCompleteItemsEnum(TEditAutoComplete* source, int32_t position)
    : source_(source), position_(position < 0 ? 0 : position) {}

bool TEditAutoCompleteItemsEnum::GetInterface(const IID& iid, void** object) {
    if (iid == IID_IEnumString) {
        *object = static_cast<IEnumString*>(this);
        return true;
    }
    return TInterfacedObject::GetInterface(iid, object);
}

HRESULT TEditAutoCompleteItemsEnum::Next(uint32_t celt, std::u16string* elements, uint32_t* fetched) {
    if (celt > 0 && !elements) return E_POINTER;
    uint32_t count = 0;
    while (count < celt && position_ < ItemCount()) {
        elements[count] = Utf8ToUtf16(source_->Items().Get(position_));
        ++position_;
        ++count;
    }
    if (fetched) *fetched = count;
    return count == celt ? S_OK : S_FALSE;
}

HRESULT TEditAutoCompleteItemsEnum::Skip(uint32_t celt) {
    const int64_t target = int64_t(position_) + celt;
    if (target < ItemCount()) {
        position_ = int32_t(target);
        return S_OK;
    }
    position_ = 0;
    return S_FALSE;
}

HRESULT TEditAutoCompleteItemsEnum::Reset() {
    position_ = 0;
    return S_OK;
}

HRESULT TEditAutoCompleteItemsEnum::Clone(IEnumString** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = ComPtr<IEnumString>(new TEditAutoCompleteItemsEnum(source_.Get(), position_)).Detach();
    return S_OK;
}

} // namespace korvo
