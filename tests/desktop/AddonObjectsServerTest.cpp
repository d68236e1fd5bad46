// The add-on objects over a database of the built KorvoServer: the style
// object's painter edits stored at once (and nothing stored when one fails),
// a style deleted under the object, the records of stored objects and the
// shape-list conversions, the geometry library and the preferences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/AddonTestObjects.h"
#include "desktop/Q7AddonLists.h"
#include "desktop/Q7AddonObjects.h"
#include "desktop/Q7AddonOuter.h"
#include "desktop/Q7AddonRecords.h"
#include "desktop/Q7AddonWrappers.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/Projects.h"
#include "model/Shapes.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/MessageQueue.h"
#include "remote/DbInfo.h"
#include "support/KorvoServerFixture.h"
#include "support/KorvoServerSessions.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

namespace cc = ContoursAndComplex;

// Checks the add-on objects against a live fixture server holding one area, a vector map, a layer,
// a style with one painter, and a project. The constructor builds that chain parent first, and the
// test bodies then drive either an add-on object made from an ID or a service asked of the outer
// object. Changes made through the add-on side are compared with what the model side holds or
// reloads. Failing interface calls are checked by E_FAIL, and often by the text from
// GetAddonErrorText and by what became of the out values.
class AddonObjectsServerTest : public ::testing::Test {
protected:
    // Runs once, before the first fixture object is built, so the painter types are registered by
    // the time a constructor saves a style with a painter.
    static void SetUpTestSuite() { RegisterStdPainterTypes(); }

    AddonObjectsServerTest() {
        // The connection data and the logon name are set before the database is activated, and the
        // objects can be created only after that.
        info_ = FixtureDbInfo(server_);
        db_.SetDbInfo(info_.Get());
        db_.SetLogonName(kTestAdministratorName);
        db_.SetActive(true);
        // The record test reads these numbers back: 1000 as Bounds.X2 and 30 as NorthAngle.
        area_ = db_.CreateArea("Участок", {0, 0, 1000, 500}, 0, 30);
        map_ = db_.CreateVectMap(area_->ID(), "Карта", 0.0001, 0.5);
        layer_ = db_.CreateLayer(map_->ID(), "Дороги", 0, 1);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        // Painters().Add changes only the style in memory. StoredPainters reloads the style, so
        // the default painter has to be saved here to be counted as the one at index 0.
        style_->Save();
        project_ = db_.CreateProject(area_->ID(), "Проект");
        project_->AddMap(map_->ID());
        // The view gets its database before the project ID, which names a project in that
        // database.
        view_.SetDatabase(&db_);
        view_.SetProjectID(project_->ID());
    }

    // A standard painter record of the given pen colour.
    static TQ7PainterInfo StandardPainter(const std::string& name, uint32_t color) {
        // Starting from a converted default painter fills the rest of the record with usable
        // values, so a test varies only the name and the pen colour.
        TQ7PainterInfo info = PainterToAddon(*CreateDefaultStdPainter());
        TextToShortString(name, info.Name);
        info.Standard.Pen.Color = color;
        return info;
    }
    // The style's painters as the server has them.
    std::vector<std::string> StoredPainters() {
        // Load refreshes style_ from the server, so the names show what was stored and unsaved
        // changes in memory don't count. The painter's Comment is where the record's Name ends up.
        style_->Load();
        std::vector<std::string> names;
        for (int i = 0; i < style_->Painters().Count(); ++i)
            names.push_back(style_->Painters().GetPainter(i)->Comment());
        return names;
    }
    template <class I>
    ComPtr<I> Service() {
        // Starts as null, so a refused interface fails the expectation and doesn't hand an
        // uninitialised pointer to Attach. Attach takes over the reference that QueryInterface
        // returned and adds none of its own.
        void* object = nullptr;
        EXPECT_EQ(outer_.QueryInterface(InterfaceId<I>::value, &object), S_OK);
        return ComPtr<I>::Attach(static_cast<I*>(object));
    }

    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    // Plain pointers to objects obtained from db_; the fixture doesn't delete them, and they are
    // of use only while db_ lives.
    TArea* area_ = nullptr;
    TVectMap* map_ = nullptr;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    TProject* project_ = nullptr;
    TProjectView view_;
    // Members are built in declaration order and destroyed in reverse. The host refers to db_ and
    // view_, and the outer object to the host, so these two must stay below what they use.
    TTestAddonHost host_{db_, view_};
    TQ7AddonManOuter outer_{host_};
};

TEST_F(AddonObjectsServerTest, StylePainterEditsAreStored) {
    // The ID is given with extra text at its end; GetID must return the style's plain ID, and the
    // calls below must still find the style.
    const ComPtr<IQ7StyleImp> style(new IQ7StyleImp(style_->ID() + "-лишнее"));
    TQ7ID id{};
    ASSERT_EQ(style->GetID(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), style_->ID());
    ComPtr<IQ7IDsList> layers;
    ASSERT_EQ(style->GetLayerIDs(layers.Put()), S_OK);
    // The cast to the implementing class gives the whole list at once; it relies on the list being
    // the program's own object.
    EXPECT_EQ(static_cast<IQ7IDsListImp*>(layers.Get())->Items(), std::vector<std::string>{layer_->ID()});
    TQ7StyleInfo info{};
    ASSERT_EQ(style->GetInfo(&info), S_OK);
    EXPECT_EQ(ShortStringToText(info.Name), "Граница");
    EXPECT_EQ(info.Flags, zestDefineGeometry);
    EXPECT_EQ(info.CreationStart, q7ckLine);
    EXPECT_EQ(info.CreationClosing, q7ckNone);

    // -1 appends, so does the count; beyond the count nothing is stored.
    ASSERT_EQ(style->InsertPainter(-1, StandardPainter("Второй", 0xFF)), S_OK);
    // The default painter and the one just appended make a count of 2, so index 2 is the end of
    // the list.
    ASSERT_EQ(style->InsertPainter(2, StandardPainter("Третий", 0xFF00)), S_OK);
    EXPECT_EQ(StoredPainters(), (std::vector<std::string>{"", "Второй", "Третий"}));
    // The count is now 3: index 3 would still append, while 4 is the first index refused.
    EXPECT_EQ(style->InsertPainter(4, StandardPainter("Лишний", 0)), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "List index out of bounds (4). [Korvo - Стиль отображения]");
    // Looks at the list in memory before StoredPainters reloads it, so a painter left behind by
    // the failed insert would show here.
    EXPECT_EQ(style_->Painters().Count(), 3);
    EXPECT_EQ(StoredPainters(), (std::vector<std::string>{"", "Второй", "Третий"}));

    // A painter read back has the pen mode copy whatever mode it had.
    TQ7PainterInfo painter{};
    ASSERT_EQ(style->GetPainter(1, &painter), S_OK);
    EXPECT_EQ(ShortStringToText(painter.Name), "Второй");
    EXPECT_EQ(painter.Standard.Pen.Color, 0xFFu);
    // Set in memory only, to a mode other than copy. The record read above carries no such mode,
    // so replacing the painter from it must bring the pen back to copy.
    static_cast<TStdPainter*>(style_->Painters().GetPainter(1))->Pen.Mode = 14;
    ASSERT_EQ(style->ReplacePainter(1, painter), S_OK);
    // Called only for its reload, so that the next check reads the stored painter; the names are
    // not needed.
    StoredPainters();
    EXPECT_EQ(static_cast<TStdPainter*>(style_->Painters().GetPainter(1))->Pen.Mode, kPenModeCopy);

    // Replacing at the count and a record of an unknown kind change nothing.
    EXPECT_EQ(style->ReplacePainter(3, painter), E_FAIL);
    // The index 0 used below is valid, so the failure can come only from the kind.
    painter.Kind = 7;
    EXPECT_EQ(style->InsertPainter(0, painter), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Неизвестный тип метода отображения. [Korvo - Стиль отображения]");
    // Removes the unnamed default painter; the other two move down to indexes 0 and 1, which is
    // why index 2 fails below.
    ASSERT_EQ(style->DeletePainter(0), S_OK);
    EXPECT_EQ(StoredPainters(), (std::vector<std::string>{"Второй", "Третий"}));
    int32_t count = 0;
    ASSERT_EQ(style->GetPainterCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(style->GetPainter(2, &painter), E_FAIL);
}

TEST_F(AddonObjectsServerTest, DeletedStyleIsNotFound) {
    // Copied before the deletion, because the expected message and the last check need the ID
    // afterwards.
    const std::string styleID = style_->ID();
    // Made while the style still exists. The later failures show that the object finds its style
    // at the time of a call and doesn't rely on what was there at creation.
    const ComPtr<IQ7StyleImp> style(new IQ7StyleImp(styleID));
    style_->Delete();
    const std::string missing = "Не найден объект Стили[" + styleID + "]. [Korvo - Стиль отображения]";
    // A nonzero start shows that the failing call itself sets the count to 0.
    int32_t count = 5;
    EXPECT_EQ(style->GetPainterCount(&count), E_FAIL);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(GetAddonErrorText(), missing);
    ComPtr<IQ7IDsList> layers;
    EXPECT_EQ(style->GetLayerIDs(layers.Put()), E_FAIL);
    EXPECT_EQ(layers, nullptr);
    EXPECT_EQ(style->InsertPainter(-1, StandardPainter("Новый", 0)), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), missing);
    TQ7ID id{};
    // Still succeeds, since the ID is the object's own and needs no stored style.
    ASSERT_EQ(style->GetID(&id), S_OK);
    EXPECT_EQ(ShortStringToText(id), styleID);
}

TEST_F(AddonObjectsServerTest, RecordsOfStoredObjectsAndShapes) {
    const TQ7AreaInfo area = AreaToAddon(*area_);
    EXPECT_EQ(ShortStringToText(area.Name), "Участок");
    EXPECT_EQ(double(area.Bounds.X2), 1000);
    EXPECT_EQ(double(area.NorthAngle), 30);
    const TQ7MapInfo map = MapToAddon(*map_);
    EXPECT_EQ(ShortStringToText(map.AreaID), area_->ID());
    EXPECT_EQ(map.MapType, q7mtVector);
    EXPECT_EQ(double(map.VisibleMin), 0.0001);
    const TQ7LayerInfo layer = LayerToAddon(*layer_);
    EXPECT_EQ(ShortStringToText(layer.MapID), map_->ID());
    EXPECT_EQ(ShortStringToText(layer.Name), "Дороги");
    EXPECT_EQ(ShortStringToText(ProjectToAddon(*project_).AreaID), area_->ID());
    // Changed in memory only and put back after the check, so the map is a vector map again for
    // the rest of the test.
    map_->MapType = 5;
    // Called directly, the conversion raises an exception with the bare text; the bracketed object
    // name is seen only in errors of interface calls.
    EXPECT_EQ(MessageOf<Exception>([&] { MapToAddon(*map_); }), "Неизвестный тип карты");
    map_->MapType = MapTypeVector;

    TStoredObjectProvider& styles = db_.GetProvider(sokStyles);
    // Compares addresses: the lookup must give the very object the fixture holds, not an equal
    // copy.
    EXPECT_EQ(&FindStoredObject(styles, style_->ID()), style_);
    EXPECT_EQ(MessageOf<Exception>([&] { FindStoredObject(styles, "НЕТТАКОГО"); }),
              "Не найден объект Стили[НЕТТАКОГО]");
    EXPECT_EQ(static_cast<IQ7IDsListImp*>(ProviderToIDsList(db_.GetProvider(sokLayers)).Get())->Items(),
              std::vector<std::string>{layer_->ID()});

    // Shapes out and back: copies of the contours, the styles by ID.
    TShapeList shapes(&styles);
    auto shape = std::make_unique<TShape>(&styles);
    shape->Contour().AddRect({1, 2, 3, 4}, true);
    shape->SetStyle(style_);
    // The list takes ownership and the local pointer becomes empty, so the shape is reached
    // through GetShape from here on.
    shapes.Add(std::move(shape));
    const ComPtr<IQ7ShapeList> addon = ShapeListToAddon(shapes);
    const auto& items = static_cast<IQ7ShapeListImp*>(addon.Get())->Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(ShortStringToText(items[0].StyleID), style_->ID());
    // Emptying the source contour proves the copy: the add-on's item must still have the 5
    // commands of the closed rectangle.
    shapes.GetShape(0)->Contour().Clear();
    EXPECT_EQ(CommandsOf(items[0].Contour.Get()).size(), 5u);
    const std::unique_ptr<TShapeList> back = ShapeListFromAddon(addon.Get(), styles);
    ASSERT_EQ(back->GetCount(), 1);
    EXPECT_EQ(back->GetShape(0)->Style(), style_);
    EXPECT_EQ(back->GetShape(0)->Contour().GetCommandCount(), 5);
    // Setting an unknown style ID succeeds, as the list holds only the text; the ID is looked up
    // when the shapes are converted back.
    ASSERT_EQ(addon->SetStyleID(0, MakeShortString<255>("НЕТТАКОГО")), S_OK);
    EXPECT_EQ(MessageOf<Exception>([&] { ShapeListFromAddon(addon.Get(), styles); }),
              "Не найден объект Стили[НЕТТАКОГО]");
}

TEST_F(AddonObjectsServerTest, GeometryLibraryCombinesIntoTheAddonsContour) {
    const ComPtr<IQ7GeometryLib> geometry = Service<IQ7GeometryLib>();
    // Two 10 by 10 squares that share the strip from x = 5 to x = 10, an overlap of 50. The areas
    // expected below follow from this.
    const ComPtr<IQ7ContourImp> contour = AddonRect(0, 0, 10, 10);
    const ComPtr<IQ7ContourImp> other = AddonRect(5, 0, 15, 10);
    const auto before = CommandsOf(contour.Get());
    double value = 0;
    ASSERT_EQ(geometry->GetArea(contour.Get(), &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 100);
    ASSERT_EQ(geometry->GetLength(contour.Get(), &value), S_OK);
    EXPECT_DOUBLE_EQ(value, 40);
    // Starts at 9 so that the 0 afterwards shows the failing call reset it.
    int32_t relation = 9;
    EXPECT_EQ(geometry->GetRelation(contour.Get(), other.Get(), &relation), E_FAIL);
    EXPECT_EQ(relation, 0);
    EXPECT_EQ(GetAddonErrorText(), "GetRelation не реализована. [Korvo - Библиотека геометрии]");

    // An unknown kind and an empty list leave the contour as it was.
    EXPECT_EQ(geometry->Combine(contour.Get(), other.Get(), 4), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Неизвестный тип пространственной операции. [Korvo - Библиотека геометрии]");
    EXPECT_EQ(geometry->CombineList(contour.Get(), nullptr, 0, q7soUnion, nullptr), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Пустой список. [Korvo - Библиотека геометрии]");
    // A callback that answers S_OK at once stops before anything is written.
    const ComPtr<TTestCallback> callback(new TTestCallback);
    // Makes the callback answer S_OK to its first call, numbered 0; S_FALSE, its answer to other
    // calls, lets the work go on.
    callback->StopAt = 0;
    IQ7Contour* const list[] = {other.Get()};
    EXPECT_EQ(geometry->CombineList(contour.Get(), list, 1, q7soUnion, callback.Get()), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Процесс прерван. [Korvo - Библиотека геометрии]");
    EXPECT_EQ(callback->Calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
    const auto after = CommandsOf(contour.Get());
    // Must be an ASSERT: the loop below indexes both vectors by the size of one.
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(cc::ContourCommandsEqual(after[i], before[i])) << i;

    // Completed operations replace the contour's commands.
    ASSERT_EQ(geometry->Combine(contour.Get(), other.Get(), q7soDifference), S_OK);
    ASSERT_EQ(geometry->GetArea(contour.Get(), &value), S_OK);
    // 100 less the shared 50 leaves the strip from x = 0 to x = 5. The union below adds the whole
    // other square to it: 50 + 100 = 150.
    EXPECT_NEAR(value, 50, 1e-9);
    // Call numbers start at 0, so -1 matches none and the operation runs to its end. Calls is not
    // cleared, hence the check of its last entry only.
    callback->StopAt = -1;
    ASSERT_EQ(geometry->CombineList(contour.Get(), list, 1, q7soUnion, callback.Get()), S_OK);
    ASSERT_EQ(geometry->GetArea(contour.Get(), &value), S_OK);
    EXPECT_NEAR(value, 150, 1e-9);
    EXPECT_EQ(callback->Calls.back(), std::make_pair(2, 1));
    ASSERT_EQ(geometry->Buffer(other.Get(), 1), S_OK);
    ASSERT_EQ(geometry->GetArea(other.Get(), &value), S_OK);
    // A buffer of 1 adds at least a strip along the perimeter, 40 × 1, to the area of 100; the
    // corners add a little more, so only the lower bound is checked.
    EXPECT_GT(value, 100 + 40);

    // An add-on's contour that fails brings its own texts back.
    const ComPtr<IQ7ErrorInfo> errors = Service<IQ7ErrorInfo>();
    // The contour keeps a plain pointer to the error object, so errors must be declared first and
    // outlive it.
    const ComPtr<TFailingContour> failing(new TFailingContour(errors.Get()));
    EXPECT_EQ(geometry->GetArea(failing.Get(), &value), E_FAIL);
    // The add-on's description comes first, then its source in brackets, and the library's own
    // name is added after both.
    EXPECT_EQ(GetAddonErrorText(), "Контур недоступен. [Моё расширение]. [Korvo - Библиотека геометрии]");
    EXPECT_EQ(geometry->GetLength(nullptr, &value), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(),
              "Неправильный параметр: не определен контур. [Korvo - Библиотека геометрии]");
}

TEST_F(AddonObjectsServerTest, PreferencesOfTheUsersProfile) {
    const ComPtr<IQ7Preferences> prefs = Service<IQ7Preferences>();
    const auto text = [](const std::string& value) { return MakeShortString<255>(value); };
    ASSERT_EQ(prefs->WriteString(q7psUser, text("Расширение"), text("Цвет"), text("красный")), S_OK);
    // Stores 100 characters, more than the 63 that ReadString can return, for the check of the cut
    // below.
    ASSERT_EQ(prefs->WriteString(q7psUserAndProject, text("Расширение"), text("Длинное"), text(std::string(100, 'd'))),
              S_OK);
    // The text is both input and output: it goes in as the default, and differs from the stored
    // one so that the answer can only come from the store.
    TQ7String63 value = MakeShortString<63>("по умолчанию");
    ASSERT_EQ(prefs->ReadString(q7psUser, text("Расширение"), text("Цвет"), &value), S_OK);
    EXPECT_EQ(ShortStringToText(value), "красный");
    // A missing entry gives back what the caller put in.
    value = MakeShortString<63>("по умолчанию");
    ASSERT_EQ(prefs->ReadString(q7psUser, text("Расширение"), text("Нет"), &value), S_OK);
    EXPECT_EQ(ShortStringToText(value), "по умолчанию");
    // The answer is cut to 63 characters.
    ASSERT_EQ(prefs->ReadString(q7psUserAndProject, text("Расширение"), text("Длинное"), &value), S_OK);
    EXPECT_EQ(ShortStringToText(value), std::string(63, 'd'));

    ASSERT_EQ(prefs->RemoveKey(q7psUser, text("Расширение"), text("Цвет")), S_OK);
    // A default not used before shows that the removed entry is really gone and that no earlier
    // value is returned.
    value = MakeShortString<63>("нет");
    ASSERT_EQ(prefs->ReadString(q7psUser, text("Расширение"), text("Цвет"), &value), S_OK);
    EXPECT_EQ(ShortStringToText(value), "нет");

    // Scope 4 fails; the out text is emptied.
    EXPECT_EQ(prefs->WriteString(4, text("Расширение"), text("Цвет"), text("синий")), E_FAIL);
    EXPECT_EQ(GetAddonErrorText(), "Неизвестный тип ветви установок. [Korvo - Установки]");
    // The text still holds the default from the last read, so a length of 0 shows that a failing
    // read clears it, unlike a read of a missing entry.
    EXPECT_EQ(prefs->ReadString(4, text("Расширение"), text("Цвет"), &value), E_FAIL);
    EXPECT_EQ(value.Length, 0);
}

} // namespace
} // namespace korvo::test
