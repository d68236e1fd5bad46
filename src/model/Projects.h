// Projects and project contents, two kinds of stored objects.
//
// A project is a named selection of maps of one area; which maps belong to it
// is kept as project contents, one small record per included map, so that
// including or excluding a map is an append or a delete of one record. A
// project's Contents list follows the content provider by itself; the
// content provider must exist before the first project is made. Deleting a
// project deletes its contents first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/StoredObjects.h"

namespace korvo {

class TAccessControl;

constexpr size_t ProjectRecordSize = 142;
constexpr size_t ProjectContentRecordSize = 26;
constexpr int32_t ProjectNameFieldSize = 129;

// Project operations of the access controls.
constexpr uint32_t zeaoProjectWork = 1;
constexpr uint32_t zeaoProjectIncludeMaps = 16;
constexpr uint32_t zeaoProjectExcludeMaps = 32;

class TProjectContent : public TStoredObject {
public:
    TProjectContent(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {}

    std::string ProjectID;
    std::string MapID;

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "PROJMAP"; }
    // Its project, nil when the project provider does not hold it.
    TStoredObject* GetParent() const override;

protected:
    ~TProjectContent() override = default;
};

class TProjectContentProvider : public TStoredObjectProvider {
public:
    explicit TProjectContentProvider(TStoredObjectProviderList* list)
        : TStoredObjectProvider(list, sokProjectContents) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
};

class TProject : public TStoredObject {
public:
    // Contents follow the content provider of the same database, which must exist.
    TProject(TStoredObjectProvider* provider, std::string_view id);

    std::string Name; // at most 128 characters are stored
    std::string AreaID;

    TAccessControl& ModuleAccess() const { return *moduleAccess_; }
    TStoredObjectList& Contents() const { return *contents_; }
    TProjectContent* GetContent(int index) const {
        return static_cast<TProjectContent*>(contents_->GetItem(index));
    }

    void ReadData(TStrUnmarshal& data) override;
    void WriteData(TStrMarshal& data) override;
    std::string GetAccessClass() const override { return "PROJECT"; }
    // Its area, nil when the area provider does not hold it.
    TStoredObject* GetParent() const override;
    std::string GetCaption() const override { return Name; }

    // The content of the map in Contents (byte-for-byte IDs), or nil.
    TProjectContent* FindMapContent(std::string_view mapID) const;
    // A new content made by the database; the map must not be included yet
    // and the user needs the right to include maps.
    TProjectContent* AddMap(const std::string& mapID);
    // Deletes the map's content; the map must be included and the user needs
    // the right to exclude maps.
    void RemoveMap(const std::string& mapID);

protected:
    ~TProject() override;

private:
    std::unique_ptr<TAccessControl> moduleAccess_;
    std::unique_ptr<TStoredObjectList> contents_;
};

class TProjectProvider : public TStoredObjectProvider {
public:
    explicit TProjectProvider(TStoredObjectProviderList* list) : TStoredObjectProvider(list, sokProjects) {}

    TStoredObject* CreateObject(const std::string& id, int32_t key) override;
    ComPtr<TProject> GetProject(std::string_view id) const;
    // Before the server delete: the project's contents.
    void DeleteHook(TStoredObject& object, int stage) override;
    // Contents join their projects' lists.
    void AfterLoadAll() override;
};

} // namespace korvo
