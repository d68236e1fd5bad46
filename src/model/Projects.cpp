// Projects and project contents: records, Contents lists, including and
// excluding maps, the cascade of project deletes.
#include "model/Projects.h"

#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"

namespace korvo {

// ---- TProjectContent

void TProjectContent::ReadData(TStrUnmarshal& data) {
    // The reads carry no field names, so their order must match WriteData.
    // ProjectContentRecordSize is 26, which gives each of the two ID fields 13 bytes.
    ProjectID = ReadFixedText(data, StoredIDFieldSize);
    MapID = ReadFixedText(data, StoredIDFieldSize);
}

void TProjectContent::WriteData(TStrMarshal& data) {
    WriteFixedText(data, ProjectID, StoredIDFieldSize);
    WriteFixedText(data, MapID, StoredIDFieldSize);
}

TStoredObject* TProjectContent::GetParent() const {
    // A content without a provider passes a null list on, and the null check below ends the
    // search. The project is looked up by ID on each call, so no reference to it is kept here.
    TStoredObjectProvider* projects =
        FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokProjects);
    return projects ? projects->FindObject(ProjectID) : nullptr;
}

TStoredObject* TProjectContentProvider::CreateObject(const std::string& id, int32_t) {
    return new TProjectContent(this, id);
}

// ---- TProject

TProject::TProject(TStoredObjectProvider* provider, std::string_view id) : TStoredObject(provider, id) {
    TStoredObjectProviderList* list = provider ? provider->ProviderList() : nullptr;
    TGisAccessProvider* access = list ? list->AccessProvider() : nullptr;
    // The filter compares against ID() when it runs, through the captured this, so the list must
    // not outlive the project. Items reported with a code other than 0 are refused before their
    // ProjectID is looked at.
    contents_ = std::make_unique<TStoredObjectList>(
        list ? &list->GetProvider(sokProjectContents) : nullptr, [this](int32_t code, TStoredObject* item) {
            return code == 0 && static_cast<TProjectContent*>(item)->ProjectID == ID();
        });
    moduleAccess_ = std::make_unique<TAccessControl>(access, "MODULE", ID());
    if (access) moduleAccess_->SetParentControl(&access->ClassControl(TClassControl::Module), true);
}

TProject::~TProject() {
    // Explicit resets put the access control first. Left to the language, contents_ would go
    // first, as it is declared last.
    moduleAccess_.reset();
    contents_.reset();
}

void TProject::ReadData(TStrUnmarshal& data) {
    // 129 bytes of name and 13 of area ID make up the 142 of ProjectRecordSize.
    Name = ReadFixedText(data, ProjectNameFieldSize);
    AreaID = ReadFixedText(data, StoredIDFieldSize);
}

void TProject::WriteData(TStrMarshal& data) {
    WriteFixedText(data, Name, ProjectNameFieldSize);
    WriteFixedText(data, AreaID, StoredIDFieldSize);
}

TStoredObject* TProject::GetParent() const {
    TStoredObjectProvider* areas =
        FindStoredObjectProvider(Provider() ? Provider()->ProviderList() : nullptr, sokAreas);
    return areas ? areas->FindObject(AreaID) : nullptr;
}

TProjectContent* TProject::FindMapContent(std::string_view mapID) const {
    for (int i = 0; i < contents_->Count(); ++i)
        if (GetContent(i)->MapID == mapID) return GetContent(i);
    return nullptr;
}

TProjectContent* TProject::AddMap(const std::string& mapID) {
    // Inclusion is tested before rights, so a user without the right still learns that the map is
    // already there.
    if (FindMapContent(mapID)) throw EStoredObject("Ошибка включения карты в проект: карта уже включена в проект");
    if (!GetAccessControl().HasRights(zeaoProjectIncludeMaps))
        throw EStoredObject("У Вас нет прав включать карты в проект");
    TNameSpace* nameSpace = GetNameSpace();
    TGisDatabase* database = nameSpace ? TGisDatabase::FromNameSpace(*nameSpace) : nullptr;
    if (!database) throw EStoredObject("Не найдена база данных (TProject.AddMap)");
    // Nothing is added to contents_ here; the list picks up the new content from its provider.
    return database->CreateProjectContent(ID(), mapID);
}

void TProject::RemoveMap(const std::string& mapID) {
    TProjectContent* content = FindMapContent(mapID);
    if (!content) throw EStoredObject("Ошибка исключения карты из проекта: карта не включена в проект");
    // Excluding has its own right, 32, apart from 16 for including; holding one does not grant the
    // other.
    if (!GetAccessControl().HasRights(zeaoProjectExcludeMaps))
        throw EStoredObject("У Вас нет прав исключать карты из проекта");
    content->Delete();
}

// ---- TProjectProvider

TStoredObject* TProjectProvider::CreateObject(const std::string& id, int32_t) {
    return new TProject(this, id);
}

ComPtr<TProject> TProjectProvider::GetProject(std::string_view id) const {
    return ComPtr<TProject>(static_cast<TProject*>(GetObject(id)));
}

void TProjectProvider::DeleteHook(TStoredObject& object, int stage) {
    // Contents go at stage 0, while the project still exists, so that no content is left pointing
    // at a deleted ID.
    if (stage != 0) return;
    DeleteDependentObjects(object, sokProjectContents, [](TStoredObject* owner, TStoredObject* item) {
        return static_cast<TProjectContent*>(item)->ProjectID == owner->ID();
    });
}

void TProjectProvider::AfterLoadAll() {
    // The first function names the project a content belongs to, the second receives the matched
    // pair.
    ForEachLinkedObject(
        sokProjectContents, [](TStoredObject* content) { return static_cast<TProjectContent*>(content)->ProjectID; },
        [](TStoredObject* project, TStoredObject* content) {
            static_cast<TProject*>(project)->Contents().Add(content);
        });
}

} // namespace korvo
