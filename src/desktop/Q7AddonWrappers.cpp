// The records that call the add-ons' interfaces (see the header).
#include "desktop/Q7AddonWrappers.h"

#include "desktop/Q7AddonD.h"

namespace korvo {

namespace {

// Hands calls to the interface kept in Intf and turns its result codes and out parameters into C++
// results. Out values start zeroed or null and are returned only once CheckAddonResult has passed
// the result, so a failed call yields an exception and no half-filled value. Text arguments cross
// as short strings of at most 255, and interface pointers that come out are attached to a ComPtr.
// Yes-or-no calls share IsAddonYes, which checks before it compares, so an error raises and is
// never taken for a no. Intf is used untested and must be set before any call.
bool IsAddonYes(HRESULT result) {
    return CheckAddonResult(result) == S_OK;
}

} // namespace

// ---- TQ7AddOn

TQ7AddonInfoRec TQ7AddOn::GetInfo() {
    // Zeroed first, so a field the add-on leaves alone reads as zero or empty and not as stack
    // garbage.
    TQ7AddonInfoRec info{};
    CheckAddonResult(Intf->GetInfo(&info));
    return info;
}

void TQ7AddOn::Connect(IQ7AddOnManager* manager) {
    CheckAddonResult(Intf->Connect(manager));
}

void TQ7AddOn::Disconnect() {
    CheckAddonResult(Intf->Disconnect());
}

ComPtr<IQ7MacroAttrsList> TQ7AddOn::GetMacros() {
    IQ7MacroAttrsList* list = nullptr;
    CheckAddonResult(Intf->GetMacros(&list));
    // Attach takes over the reference the add-on counted for the caller. Adding another one here
    // would keep the list alive for good.
    return ComPtr<IQ7MacroAttrsList>::Attach(list);
}

void TQ7AddOn::RunMacro(int32_t macroID, std::string_view context) {
    // The short string is a temporary that ends with this statement, so an add-on that needs the
    // context later must copy it.
    CheckAddonResult(Intf->RunMacro(macroID, MakeShortString<255>(context)));
}

void TQ7AddOn::Notify(int32_t event, IQ7ParamsList* params) {
    CheckAddonResult(Intf->Notify(event, params));
}

bool TQ7AddOn::GetMacroBitmap(IStream* stream, int32_t bitmapID) {
    return IsAddonYes(Intf->GetMacroBitmap(stream, bitmapID));
}

// ---- The macro lists

TQ7MacroAttrs TQ7MacroAttrsList::GetItem(int32_t index) {
    TQ7MacroAttrs attrs{};
    // The index goes out unchecked. A bad one shows up as an exception only if the list answers it
    // with a failure code.
    CheckAddonResult(Intf->GetItem(index, &attrs));
    return attrs;
}

int32_t TQ7MacroAttrsList::GetCount() {
    // Starting from zero makes a list that reports success without writing a count look empty.
    int32_t count = 0;
    CheckAddonResult(Intf->GetCount(&count));
    return count;
}

TQ7ContextMacroAttrs TQ7ContextMacroAttrsList::GetItem(int32_t index) {
    TQ7ContextMacroAttrs attrs{};
    CheckAddonResult(Intf->GetItem(index, &attrs));
    return attrs;
}

int32_t TQ7ContextMacroAttrsList::GetCount() {
    int32_t count = 0;
    CheckAddonResult(Intf->GetCount(&count));
    return count;
}

// ---- TQ7Editor

int32_t TQ7Editor::GetOptions() {
    int32_t options = 0;
    CheckAddonResult(Intf->GetOptions(&options));
    return options;
}

void TQ7Editor::DrawOverlay() {
    CheckAddonResult(Intf->DrawOverlay());
}

void TQ7Editor::MouseDown(int32_t button, int32_t shift, int32_t x, int32_t y) {
    // Button, shift state and coordinates pass through unchanged, so the caller must already have
    // them in the form the editor expects. The same holds for the other mouse and key calls.
    CheckAddonResult(Intf->MouseDown(button, shift, x, y));
}

void TQ7Editor::MouseMove(int32_t shift, int32_t x, int32_t y) {
    CheckAddonResult(Intf->MouseMove(shift, x, y));
}

void TQ7Editor::MouseUp(int32_t button, int32_t shift, int32_t x, int32_t y) {
    CheckAddonResult(Intf->MouseUp(button, shift, x, y));
}

void TQ7Editor::KeyDown(int32_t key, int32_t shift) {
    CheckAddonResult(Intf->KeyDown(key, shift));
}

void TQ7Editor::KeyUp(int32_t key, int32_t shift) {
    CheckAddonResult(Intf->KeyUp(key, shift));
}

void TQ7Editor::TimerTick() {
    CheckAddonResult(Intf->TimerTick());
}

void TQ7Editor::WindowNotify(int32_t code) {
    CheckAddonResult(Intf->WindowNotify(code));
}

ComPtr<IQ7ContextMacroAttrsList> TQ7Editor::GetContextMacros(int32_t x, int32_t y) {
    // Starts null, so an editor that succeeds without setting it gives an empty pointer, which
    // callers must test before use.
    IQ7ContextMacroAttrsList* list = nullptr;
    CheckAddonResult(Intf->GetContextMacros(&list, x, y));
    return ComPtr<IQ7ContextMacroAttrsList>::Attach(list);
}

void TQ7Editor::RunContextMacro(int32_t macroID, std::string_view context) {
    CheckAddonResult(Intf->RunContextMacro(macroID, MakeShortString<255>(context)));
}

void TQ7Editor::Cancel() {
    CheckAddonResult(Intf->Cancel());
}

void TQ7Editor::Paint() {
    CheckAddonResult(Intf->Paint());
}

// ---- TQ7Callback

bool TQ7Callback::Invoke(int32_t code, int32_t value) {
    return IsAddonYes(Intf->Invoke(code, value));
}

// ---- TQ7IDsList

std::string TQ7IDsList::GetItem(int32_t index) {
    TQ7ID id{};
    CheckAddonResult(Intf->GetItem(index, &id));
    // The text is copied into a std::string, so nothing returned points into the local record.
    return ShortStringToText(id);
}

int32_t TQ7IDsList::GetCount() {
    int32_t count = 0;
    CheckAddonResult(Intf->GetCount(&count));
    return count;
}

void TQ7IDsList::Insert(int32_t index, std::string_view id) {
    CheckAddonResult(Intf->Insert(index, MakeShortString<255>(id)));
}

void TQ7IDsList::SetItem(int32_t index, std::string_view id) {
    CheckAddonResult(Intf->SetItem(index, MakeShortString<255>(id)));
}

void TQ7IDsList::Delete(int32_t index) {
    CheckAddonResult(Intf->Delete(index));
}

void TQ7IDsList::Clear() {
    CheckAddonResult(Intf->Clear());
}

// ---- TQ7ParamsList

std::string TQ7ParamsList::GetParam(int32_t key) {
    TQ7String255 value{};
    // If the list reports success for a key it lacks, the result can look like a stored empty
    // value. HasParam tells the two apart.
    CheckAddonResult(Intf->GetParam(key, &value));
    return ShortStringToText(value);
}

bool TQ7ParamsList::HasParam(int32_t key) {
    return IsAddonYes(Intf->HasParam(key));
}

void TQ7ParamsList::Clear() {
    CheckAddonResult(Intf->Clear());
}

void TQ7ParamsList::AddParam(int32_t key, std::string_view value) {
    CheckAddonResult(Intf->AddParam(key, MakeShortString<255>(value)));
}

// ---- TQ7ShapeList

void TQ7ShapeList::Clear() {
    CheckAddonResult(Intf->Clear());
}

void TQ7ShapeList::Add(IQ7Contour* contour, std::string_view styleID) {
    // The contour is lent as a plain pointer with no reference added here. By the COM rule, a list
    // that keeps it adds its own.
    CheckAddonResult(Intf->Add(contour, MakeShortString<255>(styleID)));
}

void TQ7ShapeList::Insert(int32_t index, IQ7Contour* contour, std::string_view styleID) {
    CheckAddonResult(Intf->Insert(index, contour, MakeShortString<255>(styleID)));
}

void TQ7ShapeList::Delete(int32_t index) {
    CheckAddonResult(Intf->Delete(index));
}

int32_t TQ7ShapeList::GetCount() {
    int32_t count = 0;
    CheckAddonResult(Intf->GetCount(&count));
    return count;
}

ComPtr<IQ7Contour> TQ7ShapeList::GetContour(int32_t index) {
    IQ7Contour* contour = nullptr;
    CheckAddonResult(Intf->GetContour(index, &contour));
    // The caller gets a counted reference, so the contour outlives its removal from the list for
    // as long as the result is held.
    return ComPtr<IQ7Contour>::Attach(contour);
}

std::string TQ7ShapeList::GetStyleID(int32_t index) {
    TQ7ID id{};
    CheckAddonResult(Intf->GetStyleID(index, &id));
    return ShortStringToText(id);
}

void TQ7ShapeList::SetStyleID(int32_t index, std::string_view styleID) {
    CheckAddonResult(Intf->SetStyleID(index, MakeShortString<255>(styleID)));
}

// ---- TQ7Contour

void TQ7Contour::Clear() {
    CheckAddonResult(Intf->Clear());
}

bool TQ7Contour::GetFirst(TQ7ContourCommand& command) {
    // Starts a walk that GetNext continues until it answers false. Neither call takes a position,
    // so the place is kept behind the interface and two walks over one contour must not be
    // interleaved.
    return IsAddonYes(Intf->GetFirst(&command));
}

bool TQ7Contour::GetNext(TQ7ContourCommand& command) {
    return IsAddonYes(Intf->GetNext(&command));
}

void TQ7Contour::Add(const TQ7ContourCommand& command) {
    CheckAddonResult(Intf->Add(command));
}

void TQ7Contour::Insert(int32_t index, const TQ7ContourCommand& command) {
    CheckAddonResult(Intf->Insert(index, command));
}

void TQ7Contour::SetItem(int32_t index, const TQ7ContourCommand& command) {
    CheckAddonResult(Intf->SetItem(index, command));
}

void TQ7Contour::Delete(int32_t index) {
    CheckAddonResult(Intf->Delete(index));
}

TQ7ContourCommand TQ7Contour::GetItem(int32_t index) {
    TQ7ContourCommand command{};
    CheckAddonResult(Intf->GetItem(index, &command));
    return command;
}

int32_t TQ7Contour::GetCount() {
    int32_t count = 0;
    CheckAddonResult(Intf->GetCount(&count));
    return count;
}

ComPtr<IQ7Contour> TQ7Contour::Clone() {
    IQ7Contour* contour = nullptr;
    CheckAddonResult(Intf->Clone(&contour));
    // The new contour comes with its own reference, which passes to the caller.
    return ComPtr<IQ7Contour>::Attach(contour);
}

} // namespace korvo
