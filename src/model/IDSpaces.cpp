// Identifier layout, group lists, identifier spaces and their conversion.
#include "model/IDSpaces.h"

#include <unordered_set>

#include "base/AXmlDom.h"
#include "base/XmlUtils.h"
#include "model/ObjectIDs.h"
#include "platform/SysUtils.h"
#include "remote/ProxyHelpers.h"

namespace korvo {

namespace {

// Capacity and load factor of both indexes of a group list.
constexpr int32_t kIDGroupIndexCapacity = 1024;
constexpr int32_t kIDGroupIndexLoad = 75;

// The split point of a local identifier: "000A000000FF" is group "000A" (10) and number "000000FF"
// (255).
constexpr size_t kIDGroupDigits = 4;

// The part as a hexadecimal integer, raising the integer conversion error.
int32_t ParseIDHexPart(std::string_view part) {
    uint32_t value = 0;
    if (!TryHexDigitsToNumber(part, value)) return StrToInt("$" + std::string(part));
    // The cast keeps the bit pattern: "FFFFFFFF" comes out as -1, and the casts back to uint32_t
    // before ComposeLocalID restore the same digits.
    return static_cast<int32_t>(value);
}

} // namespace

// Group 10 and number 255 give "000A000000FF". A group above 0xFFFF makes the result longer than
// LocalIDLength, and ConvertID and LocalIDToGlobalID then no longer take it for a local
// identifier.
std::string ComposeLocalID(uint32_t group, uint32_t number) {
    return IntToHex(group, 4) + IntToHex(number, 8);
}

// The length is the caller's to check, as LocalIDToGlobalID does: with fewer than four characters
// the second substr throws std::out_of_range. The group is stored before the number is parsed, so
// an error in the number leaves group already changed.
void SplitLocalID(std::string_view id, int32_t& group, int32_t& number) {
    group = ParseIDHexPart(id.substr(0, kIDGroupDigits));
    number = ParseIDHexPart(id.substr(kIDGroupDigits));
}

// ---- TIDGroupList

TIDGroupList::TIDGroupList()
    : byName_(new TObjectDictionary(false, kIDGroupIndexCapacity, kIDGroupIndexLoad)),
      byNumber_(new TIntToPointerHash(kIDGroupIndexCapacity, kIDGroupIndexLoad)) {}

TIDGroupList::~TIDGroupList() {
    byName_->Clear();
    byNumber_->Clear();
}

void TIDGroupList::Add(TIDGroup* group) {
    // Holds a reference for the length of the call, so a group fresh from new is released if one
    // of the indexes refuses it.
    const ComPtr<TIDGroup> pin(group);
    byName_->Add(group->Name, group);
    try {
        byNumber_->Add(group->Number, group);
    } catch (...) {
        // The name went in before the number was refused. Left there, it would point at a group
        // that the list never came to own.
        byName_->Remove(group->Name);
        throw;
    }
    groups_.Add(group);
}

// The indexes go first, so that neither points at a group that groups_ has already let go.
void TIDGroupList::Clear() {
    byName_->Clear();
    byNumber_->Clear();
    groups_.Clear();
}

// A miss leaves number as it was, so the caller must go by the result; FindName, by contrast,
// empties its output.
bool TIDGroupList::FindNumber(const std::string& name, int32_t& number) const {
    const auto* group = static_cast<TIDGroup*>(byName_->FindObject(name));
    if (group) number = group->Number;
    return group != nullptr;
}

bool TIDGroupList::FindName(int32_t number, std::string& name) const {
    name.clear();
    const auto* group = static_cast<TIDGroup*>(byNumber_->Find(number));
    if (group) name = group->Name;
    return group != nullptr;
}

void TIDGroupList::LoadFromVariant(const Variant& groups) {
    Clear();
    if (!groups.IsArray()) return;
    for (int64_t i = 0; i < groups.ElementCount(); ++i) {
        const Variant item = groups.GetElementAt(i);
        // Element 0 is the number and element 1 the name, the reverse of the constructor's order:
        // [3, "A"] becomes TIDGroup("A", 3). A duplicate raises out of Add with the earlier pairs
        // already loaded.
        Add(new TIDGroup(item.GetElementAt(1).AsString(), item.GetElementAt(0).AsInteger()));
    }
}

std::unique_ptr<TIDGroupList> LoadIDGroups(TDbHelper& db) {
    auto groups = std::make_unique<TIDGroupList>();
    groups->LoadFromVariant(db.GetIDGroups());
    return groups;
}

// ---- TIDSpaceList

TIDSpace* TIDSpaceList::AddSpace(const std::string& globalID, int32_t localNumber, bool added) {
    auto* space = new TIDSpace(globalID, localNumber, added);
    // Keeps the space alive until the list has its own reference. The pointer returned is borrowed
    // from the list and ends with Clear. Duplicate names or numbers are not checked here.
    const ComPtr<TIDSpace> pin(space);
    Add(space);
    return space;
}

void TIDSpaceList::ReadXml(const TXmlDElement& element) {
    Clear();
    for (TXmlDNode* child : *element.ChildNodes()) {
        const auto* space = dynamic_cast<const TXmlDElement*>(child);
        // The cast gives null for child nodes that are not elements, such as text between tags;
        // elements with another tag are passed over too.
        if (!space || space->TagName() != "id-space") continue;
        const int32_t localNumber = StrToInt(space->GetRequiredAttribute("local-id"));
        AddSpace(space->GetRequiredAttribute("global-id"), localNumber);
    }
}

// Added and MatchedNumber are not written, so spaces read back by ReadXml start out unmatched.
void TIDSpaceList::WriteXml(TXmlWriter& writer) const {
    for (int i = 0; i < Count(); ++i) {
        const TIDSpace* space = GetItem(i);
        writer.BeginElementAttrs("id-space", {"local-id", IntToStr(space->LocalNumber), "global-id", space->GlobalID});
        writer.EndElement();
    }
}

void TIDSpaceList::ReadVariant(const Variant& value) {
    Clear();
    if (!value.IsArray()) return;
    for (int64_t i = 0; i < value.ElementCount(); ++i) {
        const Variant item = value.GetElementAt(i);
        AddSpace(item.GetElementAt(1).AsString(), item.GetElementAt(0).AsInteger());
    }
}

// Names are not kept unique by AddSpace, so with duplicates the first in list order wins.
TIDSpace* TIDSpaceList::FindByGlobalID(std::string_view globalID) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->GlobalID == globalID) return GetItem(i);
    return nullptr;
}

TIDSpace* TIDSpaceList::FindByLocalNumber(int32_t number) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->LocalNumber == number) return GetItem(i);
    return nullptr;
}

// With 1, 2 and 4 taken the search answers 3. It reserves nothing: the number counts as used only
// once AddSpace has stored a space with it.
int32_t TIDSpaceList::NewLocalNumber(const std::string& globalID) const {
    if (Allocator) return Allocator(globalID);
    std::unordered_set<int32_t> used;
    for (int i = 0; i < Count(); ++i)
        used.insert(GetItem(i)->LocalNumber);
    // The loop stops short of INT32_MAX because incrementing past it would overflow a signed
    // integer; that last value is tested on its own below.
    for (int32_t number = 1; number < INT32_MAX; ++number)
        if (!used.contains(number)) return number;
    if (!used.contains(INT32_MAX)) return INT32_MAX;
    throw Exception("Ошибка добавления группы идентификаторов: нет свободных локальных идентификаторов");
}

// ---- TIDConverter

namespace {

// Step of MatchSpaces: every unmatched space of from gets its partner in to.
void MatchIDSpacesInto(TIDSpaceList& from, TIDSpaceList& to) {
    for (int i = 0; i < from.Count(); ++i) {
        TIDSpace* space = from.GetItem(i);
        // Zero means unmatched. This is what lets the second pass of MatchSpaces skip the pairs
        // made by the first.
        if (space->MatchedNumber != 0) continue;
        TIDSpace* partner = to.FindByGlobalID(space->GlobalID);
        if (!partner) partner = to.AddSpace(space->GlobalID, to.NewLocalNumber(space->GlobalID), true);
        // Both sides are set together, so each partner holds the other's number and the pair can
        // be followed either way.
        space->MatchedNumber = partner->LocalNumber;
        partner->MatchedNumber = space->LocalNumber;
    }
}

} // namespace

// Must run before ConvertID, which reads MatchedNumber. With A=1 in the database and A=5, B=6 in
// the file, the first pass pairs A; the second adds B to DatabaseSpaces, as number 2 if there is
// no allocator. "000600000001" then converts to "000200000001".
void TIDConverter::MatchSpaces() {
    MatchIDSpacesInto(DatabaseSpaces, FileSpaces);
    MatchIDSpacesInto(FileSpaces, DatabaseSpaces);
}

std::string TIDConverter::ConvertID(const std::string& id) const {
    if (id.size() != LocalIDLength) return id;
    uint32_t group = 0, number = 0;
    if (!TryHexDigitsToNumber(std::string_view(id).substr(0, kIDGroupDigits), group) || group == 0) return id;
    // Four digits give at most 65535, so the range test only guards the cast to a signed number.
    const TIDSpace* space = group <= INT32_MAX ? FileSpaces.FindByLocalNumber(static_cast<int32_t>(group)) : nullptr;
    if (!space)
        throw Exception(
            Format("Ошибка преобразования идентификатора[%s]: не найдено пространство идентификаторов", {id}));
    // An identifier of a group of the file is the file's: its number digits
    // must convert too, or the identifier would leave the file's numbering.
    if (!TryHexDigitsToNumber(std::string_view(id).substr(kIDGroupDigits), number))
        number = static_cast<uint32_t>(ParseIDHexPart(std::string_view(id).substr(kIDGroupDigits)));
    return ComposeLocalID(static_cast<uint32_t>(space->MatchedNumber), number);
}

// ---- TIDSpaceServices

Variant TIDSpaceServices::IDSpaces() {
    return db_.GetIDGroups();
}

// Searches the server's current list rather than the cache, so a group missing from the cache is
// not added a second time. The cache is left as it is.
int32_t TIDSpaceServices::RegisterIDSpace(const std::string& space) {
    const Variant groups = IDSpaces();
    if (groups.IsArray()) {
        for (int64_t i = 0; i < groups.ElementCount(); ++i) {
            const Variant item = groups.GetElementAt(i);
            if (item.GetElementAt(1).AsString() == space) return item.GetElementAt(0).AsInteger();
        }
    }
    return db_.AddIDGroup(space);
}

void TIDSpaceServices::ReloadCache() {
    cache_.LoadFromVariant(db_.GetIDGroups());
}

// With the space cached as group 3, number 255 gives "0003000000FF" without a server call. On a
// miss the server answers first and the cache is reloaded after it, so the list is read as it
// stands once that call is done.
std::string TIDSpaceServices::GlobalIDToLocalID(const std::string& space, int32_t number) {
    int32_t group = 0;
    if (cache_.FindNumber(space, group))
        return ComposeLocalID(static_cast<uint32_t>(group), static_cast<uint32_t>(number));
    std::string id = db_.GlobalIDToLocalID(space, number);
    ReloadCache();
    return id;
}

void TIDSpaceServices::LocalIDToGlobalID(const std::string& localID, std::string& space, int32_t& number) {
    space.clear();
    number = 0;
    // Any other length is no local identifier and leaves an empty space and number 0. Twelve
    // characters that are not all hexadecimal raise from SplitLocalID instead.
    if (localID.size() != LocalIDLength) return;
    int32_t group = 0, inGroup = 0;
    SplitLocalID(localID, group, inGroup);
    if (cache_.FindName(group, space)) {
        number = inGroup;
        return;
    }
    db_.LocalIDToGlobalID(localID, space, number);
    ReloadCache();
}

// Compares the whole identity, with the space name case-sensitive. An identifier of the wrong
// length resolves to an empty name and 0, and so equals only that pair.
bool TIDSpaceServices::IsGlobalID(const std::string& localID, const std::string& space, int32_t number) {
    std::string foundSpace;
    int32_t foundNumber = 0;
    LocalIDToGlobalID(localID, foundSpace, foundNumber);
    return foundNumber == number && foundSpace == space;
}

} // namespace korvo
