// Deleting a style together with the shapes and objects that use it; see
// DeleteStyleWithObjects in Styles.h.
#include <string>
#include <vector>

#include "baseui/Prompter.h"
#include "model/DataTransactions.h"
#include "model/GisDatabases.h"
#include "model/MapObjectsClients.h"
#include "model/Sectors.h"
#include "model/Styles.h"
#include "platform/SysUtils.h"
#include "platform/UIServices.h"

namespace korvo {

namespace {

// Finds the objects that use a style, asks the user, strips or deletes them in one transaction,
// and then deletes the style. The search sorts identifiers into two lists, and those lists drive
// both the question and the transaction. Sectors are matched by the style's layer and shapes by
// the style's address. The order matters: the style goes last, so a refusal or an exception on the
// way leaves it in place.
constexpr char kStyleDeletionCaption[] = "Удаление стиля";

// The objects of the style's layer that use it: wholly, or with some shapes.
struct TStyleUsers {
    // Identifiers rather than object pointers, because a sector loaded just for the search is
    // unloaded again before the deletion starts.
    std::vector<std::string> WholeObjects;
    std::vector<std::string> ShapeObjects;
};

TStyleUsers FindStyleUsers(TGisDatabase& database, const TStyle& style) {
    TUILongOperation operation;
    operation.SetText("Происходит поиск объектов, содержащих формы с удалямым стилем");
    TStyleUsers users;
    const TStoredObjectProvider& sectors = database.GetProvider(sokSectors);
    for (int s = 0; s < sectors.GetCount(); ++s) {
        const ComPtr<TSector> sector(static_cast<TSector*>(sectors.Item(s)));
        if (sector->LayerID != style.LayerID) continue;
        // Remembers the state found, so that below a sector is unloaded only if this search loaded
        // it.
        const bool loaded = sector->IsLoaded();
        if (!loaded) sector->LoadObjects();
        const ComPtr<TMapObjectList> objects = sector->GetObjects();
        for (int32_t i = 0; i < objects->GetCount(); ++i) {
            const TMapObject& object = *objects->GetItem(i);
            const TShapeList& shapes = object.Shapes();
            int32_t count = 0;
            for (int32_t k = 0; k < shapes.GetCount(); ++k)
                if (shapes.GetShape(k)->Style() == &style) ++count;
            // Needed before the comparison below: an object without shapes has 0 == 0 and would
            // count as wholly of this style. With 3 shapes, a count of 3 makes it a whole object
            // and a count of 1 a shape object.
            if (count == 0) continue;
            (count == shapes.GetCount() ? users.WholeObjects : users.ShapeObjects).push_back(object.ID);
        }
        if (!loaded) sector->Unload();
    }
    return users;
}

bool ConfirmStyleDeletion(const TStyleUsers& users) {
    const auto shapes = static_cast<int32_t>(users.ShapeObjects.size());
    const auto whole = static_cast<int32_t>(users.WholeObjects.size());
    std::string text = "ВНИМАНИЕ! В результате удаления стиля будет удалено ";
    if (shapes > 0 && whole > 0)
        text += Format("%d форм и %d объектов", {shapes, whole});
    else if (whole > 0)
        text += Format("%d объектов", {whole});
    else
        text += Format("%d форм", {shapes});
    text += ". Продолжить удаление ?";
    // Any answer other than Yes, such as closing the box, counts as a refusal.
    return ShowMessageBox(text, kStyleDeletionCaption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void DeleteStyleUsers(TGisDatabase& database, const TStyle& style, const TStyleUsers& users) {
    TUILongOperation operation;
    operation.SetText("Происходит удаление форм");
    // Not undoable: an undo would bring back shapes of a style that is gone.
    const ComPtr<IDataTransaction> transaction =
        database.StartTransaction(nullptr, kStyleDeletionCaption, false);
    for (const std::string& id : users.ShapeObjects) {
        const ComPtr<TMapObject> object = database.MapObjects().GetObject(id);
        TShapeList kept(object->Shapes());
        // Runs from the end because Delete shifts the later shapes down. With shapes 0 and 1 of
        // this style, a forward loop would delete 0 and then step over the old 1.
        for (int32_t k = kept.GetCount(); k-- > 0;)
            if (kept.GetShape(k)->Style() == &style) kept.Delete(k);
        transaction->UpdateObject(id, &kept, nullptr, nullptr, 0);
    }
    for (const std::string& id : users.WholeObjects)
        transaction->DeleteObject(id);
    transaction->Commit();
}

} // namespace

void DeleteStyleWithObjects(TStyle& style) {
    // Holds a reference so that the style outlives its own Delete and the steps before it.
    const ComPtr<TStyle> keep(&style);
    TGisDatabase* database = TGisDatabase::FromStoredObject(style);
    if (database) {
        const TStyleUsers users = FindStyleUsers(*database, style);
        if (!users.WholeObjects.empty() || !users.ShapeObjects.empty()) {
            if (!ConfirmStyleDeletion(users)) return;
            DeleteStyleUsers(*database, style, users);
        }
    }
    // Also reached directly when there is no database or nothing uses the style; no question is
    // asked then.
    style.Delete();
}

} // namespace korvo
