// Identifier spaces. A local identifier is 12 upper-case hexadecimal digits:
// 4 of its group's number in this database (the server numbers groups from
// 1; 0 is no group), then 8 of the number within the group. A group also has
// a global name shared by the databases that exchange data, so an object's
// global identity is (group name, number).
//
// Here: composing and splitting local identifiers, the database's group list
// with its two indexes, the identifier-space tables that files carry (XML
// "id-space" elements, or the server's variant form), the converter from a
// file's numbering to the database's, and the identifier services of the
// database's automation object over a group cache and the database helper.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/RefObjects.h"
#include "base/SimpleHash.h"
#include "platform/Variant.h"

namespace korvo {

class TDbHelper;
class TXmlDElement;
class TXmlWriter;

constexpr size_t LocalIDLength = 12;

// The group as 4 and the number as 8 upper-case hexadecimal digits (a wider
// value takes more digits).
std::string ComposeLocalID(uint32_t group, uint32_t number);
// Characters 1-4 and 5-12 of a 12-character identifier as hexadecimal
// numbers; a character that is no hexadecimal digit raises EConvertError.
void SplitLocalID(std::string_view id, int32_t& group, int32_t& number);

// A group of identifiers: its global name and its number in this database.
class TIDGroup : public TRefObject {
public:
    TIDGroup(std::string name, int32_t number) : Name(std::move(name)), Number(number) {}

    std::string Name;
    int32_t Number = 0;

protected:
    ~TIDGroup() override = default;
};

// The groups of a database, owned, indexed by name and by number (both
// filled on Add; a name or number already present raises the hash table's
// duplicate error and adds nothing).
class TIDGroupList {
public:
    TIDGroupList();
    ~TIDGroupList();
    TIDGroupList(const TIDGroupList&) = delete;
    TIDGroupList& operator=(const TIDGroupList&) = delete;

    void Add(TIDGroup* group);
    void Clear();
    int Count() const noexcept { return groups_.Count(); }
    TIDGroup* GetItem(int index) const { return static_cast<TIDGroup*>(groups_.Get(index)); }
    bool FindNumber(const std::string& name, int32_t& number) const;
    // name is emptied first.
    bool FindName(int32_t number, std::string& name) const;
    // Clears, then one group per element of the server's form: an array of
    // [number, name] pairs; anything but an array leaves the list empty.
    void LoadFromVariant(const Variant& groups);

private:
    TRefObjectList groups_{true};
    ComPtr<TObjectDictionary> byName_;
    ComPtr<TIntToPointerHash> byNumber_;
};

// The database's groups as the server lists them, in a new list.
std::unique_ptr<TIDGroupList> LoadIDGroups(TDbHelper& db);

// One identifier space of a file: the group name, its number in the
// numbering it was written with, whether matching made it, and its number
// in the other numbering (0 until matched).
class TIDSpace : public TRefObject {
public:
    TIDSpace(std::string globalID, int32_t localNumber, bool added = false)
        : GlobalID(std::move(globalID)), LocalNumber(localNumber), Added(added) {}

    std::string GlobalID;
    int32_t LocalNumber = 0;
    bool Added = false;
    int32_t MatchedNumber = 0;

protected:
    ~TIDSpace() override = default;
};

class TIDSpaceList : public TRefObjectList {
public:
    // Answers the number of a new space of that name.
    using TAllocator = std::function<int32_t(const std::string& globalID)>;

    TIDSpaceList() : TRefObjectList(true) {}

    TAllocator Allocator;

    TIDSpace* GetItem(int index) const { return static_cast<TIDSpace*>(Get(index)); }
    TIDSpace* AddSpace(const std::string& globalID, int32_t localNumber, bool added = false);
    // Clears, then one space per direct child "id-space" with its required
    // attributes "local-id" (decimal) and "global-id".
    void ReadXml(const TXmlDElement& element);
    void WriteXml(TXmlWriter& writer) const;
    // Clears, then one space per [number, name] element of an array.
    void ReadVariant(const Variant& value);
    // Case-sensitive; nil when none.
    TIDSpace* FindByGlobalID(std::string_view globalID) const;
    TIDSpace* FindByLocalNumber(int32_t number) const;
    // The allocator's answer, else the smallest number from 1 that no space has.
    int32_t NewLocalNumber(const std::string& globalID) const;
};

// Converts identifiers written in a file's numbering into the database's.
class TIDConverter {
public:
    TIDSpaceList DatabaseSpaces;
    TIDSpaceList FileSpaces;

    // Pairs the spaces of the same name, making the missing ones (marked Added).
    void MatchSpaces();
    // See the file comment; identifiers that are not local pass unchanged, an
    // unknown file group raises, and so do number digits that are not
    // hexadecimal after a group of the file (the integer conversion error).
    std::string ConvertID(const std::string& id) const;
};

// The identifier members of the database's automation object: the server's
// group list, registration, and conversions between local and global
// identifiers answered from a group cache where it can. The owner empties
// the cache on every database event (ClearCache).
class TIDSpaceServices {
public:
    // db is not owned and outlives this.
    explicit TIDSpaceServices(TDbHelper& db) : db_(db) {}

    TIDGroupList& Cache() noexcept { return cache_; }
    void ClearCache() { cache_.Clear(); }

    // As the server gives it, not cached.
    Variant IDSpaces();
    // The number of the group of that name, registered when it is new.
    int32_t RegisterIDSpace(const std::string& space);
    std::string GlobalIDToLocalID(const std::string& space, int32_t number);
    void LocalIDToGlobalID(const std::string& localID, std::string& space, int32_t& number);
    bool IsGlobalID(const std::string& localID, const std::string& space, int32_t number);

private:
    void ReloadCache();

    TDbHelper& db_;
    TIDGroupList cache_;
};

} // namespace korvo
