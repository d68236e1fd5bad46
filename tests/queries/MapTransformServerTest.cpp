// The map transformation against the built KorvoServer: the wizard writes
// the chosen layer's transformed shapes to a file and applies it; files are
// also built by hand (older stream version, incomplete, damaged).
#include <gtest/gtest.h>

#include <QTreeWidgetItemIterator>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "model/Areas.h"
#include "model/DataTransactions.h"
#include "model/GisAccessProviders.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjectsClients.h"
#include "model/Maps.h"
#include "model/StdPainters.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/Streams.h"
#include "platform/UIServices.h"
#include "queries/ArcObjects.h"
#include "queries/MapTransformFiles.h"
#include "queries/MapTransformForms.h"
#include "support/KorvoServerSessions.h"
#include "support/ProgConfigFolder.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

using ContoursAndComplex::TContourCommand;

// Each test gets its own server, database and one layer with a style that defines geometry. Tests
// write the transformed shapes to a file in output_, apply it, and read the contours back from
// db_.
class MapTransformServerTest : public ::testing::Test {
protected:
    MapTransformServerTest() {
        info_ = FixtureDbInfo(server_);
        Open(db_);
        TArea* area = db_.CreateArea("Участок", {-1000, -1000, 1000, 1000}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Слой", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Граница", zestDefineGeometry, {});
        style_->Painters().Add(CreateDefaultStdPainter().Get());
        style_->Save();
    }

    // The connection data and the user name must be set before the database is activated. Tests
    // also use this to open a second session under another user on the same server.
    void Open(TGisDatabase& db, const std::string& userName = kTestAdministratorName) {
        db.SetDbInfo(info_.Get());
        db.SetLogonName(userName);
        db.SetActive(true);
    }

    // Object k, counted from 0, has a contour of three commands: a start at (k, 0), an arc with
    // its point at X = k + 10 and convexity 0.5, and a last point at (k + 10, 10). The expected
    // values of the tests build on these numbers.
    std::vector<std::string> MakeObjects(int count) {
        return test::MakeArcObjects(db_, layer_, style_, count);
    }

    std::vector<TContourCommand> Commands(const std::string& id) {
        // The object is held for the whole method because contour is a reference into its shape.
        // The commands are copied out, so the result stays valid after the object is released.
        const ComPtr<TMapObject> object = db_.MapObjects().GetObject(id);
        std::vector<TContourCommand> commands;
        const auto& contour = object->Shapes().GetShape(0)->Contour();
        for (int32_t i = 0; i < contour.GetCommandCount(); ++i)
            commands.push_back(contour.GetCommand(i));
        return commands;
    }

    // The wizard through its pages: the layer checked, steps given, the file
    // written and applied.
    void RunWizard(TMapTransformForm& form, const std::string& fileName) {
        // Fill must come first, since it builds the layer tree in which the layer is checked
        // below. Steps, script and the inverse flag are set by the caller beforehand.
        form.Fill(db_);
        // The iterator visits nested items too, so the layer is found by its name at whatever
        // depth it stands in the tree.
        for (QTreeWidgetItemIterator it(form.LayersTree); *it; ++it)
            if ((*it)->text(0) == QString::fromStdString("Слой")) (*it)->setCheckState(0, Qt::Checked);
        form.OutputFileName->setText(QString::fromStdString(fileName));
        form.GoNext();
        EXPECT_EQ(form.Pages->currentIndex(), 1);
        form.GoNext();
        EXPECT_EQ(form.Pages->currentIndex(), 2);
        form.GoNext();
        // A failed ASSERT leaves only this helper, not the calling test. It keeps the final GoNext
        // from running on a wrong page.
        ASSERT_EQ(form.Pages->currentIndex(), 3);
        // The last page takes over the name of the file just written as its input, so nothing
        // needs to be typed between writing and applying.
        EXPECT_EQ(form.InputFileName->text().toStdString(), fileName);
        EXPECT_EQ(form.NextButton->text().toStdString(), "Готово");
        form.GoNext();
        EXPECT_EQ(form.result(), mrOk);
    }

    // The declaration order sets the lifetimes: db_ comes after server_ and is destroyed before
    // it. layer_ and style_ are plain pointers to objects of db_ and are not deleted here.
    TMessageQueue queue_;
    TProgConfigFolder config_;
    TKorvoServerFixture server_;
    ComPtr<TDbInfo> info_;
    TGisDatabase db_;
    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
    ScopedPrompter prompter_;
    OutputFolder output_;
};

// XFactor is the change this case makes to the X coordinates left by the case before. Convexity is
// what an arc of convexity 0.5 would have after the case's scalings.
struct TMirrorCase {
    std::vector<std::pair<double, double>> Scalings;
    double XFactor;
    double Convexity;
};

// A single mirroring must flip the sign of an arc's convexity, or the arc would bulge to the wrong
// side. Two mirrorings in one transformation cancel out and must leave it alone.
TEST_F(MapTransformServerTest, ScalingsMirrorAndUnmirrorConvexities) {
    const std::vector<std::string> ids = MakeObjects(3);
    const TMirrorCase cases[] = {{{{-1, 1}}, -1, -0.5}, {{{-1, 1}, {-1, 1}}, 1, 0.5}};
    double factor = 1, convexity = 0.5;
    // The cases work on the same stored objects, so the expectation accumulates. After the first,
    // factor is -1 and convexity -0.5; the second multiplies both by 1, so they stay. Object 2
    // then starts at X = -2 and its arc point is at X = -12.
    for (const TMirrorCase& c : cases) {
        // A new form per case keeps the steps of the previous case out of this transformation.
        TMapTransformForm form;
        for (const auto& [sx, sy] : c.Scalings) {
            auto step = std::make_unique<TTrScaling>();
            step->Sx = sx;
            step->Sy = sy;
            form.AddStep(std::move(step));
        }
        RunWizard(form, output_ / "Transform.atf");
        factor *= c.XFactor;
        convexity = convexity * (c.Convexity / 0.5);
        for (size_t k = 0; k < ids.size(); ++k) {
            const std::vector<TContourCommand> commands = Commands(ids[k]);
            ASSERT_EQ(commands.size(), 3u);
            EXPECT_DOUBLE_EQ(commands[0].Point.X, factor * double(k));
            EXPECT_DOUBLE_EQ(commands[1].Point.X, factor * (double(k) + 10));
            EXPECT_EQ(commands[1].Kind, ContoursAndComplex::cmdArc);
            EXPECT_DOUBLE_EQ(commands[1].Convexity, convexity) << k;
        }
    }
    // A run without errors asks the user nothing.
    EXPECT_TRUE(prompter_.prompter->asked.empty());
}

// The inverse of the translation is applied first and the script then works on its result. The
// start of the second object goes from (1, 0) to (-9, -20), and the doubled Y makes it (-9, -40).
TEST_F(MapTransformServerTest, InverseTranslationAndScriptMoveEveryVertex) {
    const std::vector<std::string> ids = MakeObjects(2);
    TMapTransformForm form;
    auto step = std::make_unique<TTrTranslation>();
    step->dX = 10;
    step->dY = 20;
    // The text is checked before the step is handed over, because the move below leaves the
    // pointer empty.
    EXPECT_EQ(step->GetText(), "Смещение: по X = 10.00; по Y = 20.00");
    form.AddStep(std::move(step));
    form.InverseCheck->setChecked(true);
    // The script sets only OutY, so X keeps the value the translation gave it.
    form.Script().SetScript("sub convert\r\nOutY = InY * 2\r\nend sub");
    RunWizard(form, output_ / "Transform.atf");
    const std::vector<TContourCommand> commands = Commands(ids[1]);
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_DOUBLE_EQ(commands[0].Point.X, 1 - 10);
    EXPECT_DOUBLE_EQ(commands[0].Point.Y, (0 - 20) * 2);
    EXPECT_DOUBLE_EQ(commands[2].Point.X, 11 - 10);
    EXPECT_DOUBLE_EQ(commands[2].Point.Y, (10 - 20) * 2);
    // The script's stretching in Y does not touch the convexity.
    EXPECT_DOUBLE_EQ(commands[1].Convexity, 0.5);
}

// With 250 objects the commits fall after objects 1, 101, 201 and at the end, which gives portions
// of 1, 100, 100 and 49.
TEST_F(MapTransformServerTest, ApplyingCommitsAfterFirstAndEveryHundredthObject) {
    MakeObjects(250);
    const std::string fileName = output_ / "Commits.atf";
    Geomet::TAffineTransform shift;
    shift.Translate(1, 0);
    int32_t steps = 0;
    TMapTransformProgress progress;
    // The counter is captured by reference and checked right after writing, before the same
    // progress object is passed on to the applying run.
    progress.Step = [&] { ++steps; };
    TMapTransformer(shift, false, nullptr).WriteFile(fileName, {layer_}, progress);
    EXPECT_EQ(steps, 1); // one sector

    // Per commit, the objects it announced.
    std::vector<std::set<std::string>> commits;
    std::set<std::string> current;
    // Kind 3 starts a new set and kind 4 stores the finished one. A set is used so that an object
    // announced more than once within a commit counts once.
    TMapObjectsNotifyClient listener(
        [&](int32_t kind, const std::string& id, bool, uint8_t, int32_t, const std::string&) {
            if (kind == 3) current.clear();
            if (kind == 4) commits.push_back(current);
            if (!id.empty()) current.insert(id);
        });
    // The listener is added only after the objects are made and the file is written, so it hears
    // just the commits of the applying run.
    db_.DbClient().MapObjectsNotifyList.AddClient(&listener);
    int32_t maximum = -1;
    progress.LayerStarted = [&](int32_t number, int32_t count, const std::string& name, int32_t max) {
        EXPECT_EQ(number, 1);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(name, "Слой");
        maximum = max;
    };
    ApplyMapTransformFile(db_, fileName, progress);
    // The list was given the address of a local object, so it must be taken out before the test
    // ends.
    db_.DbClient().MapObjectsNotifyList.RemoveClient(&listener);
    EXPECT_EQ(maximum, 250);
    std::vector<size_t> sizes;
    for (const auto& commit : commits)
        sizes.push_back(commit.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 100, 100, 49}));
}

// A file of one layer and one object, by hand.
std::string HandFile(uint16_t complete, uint16_t version, const std::string& layerID,
                     const std::string& objectID, const std::string& styleID, const std::string& contour,
                     int32_t objectCount = 1) {
    // The header holds the completion mark, the stream version and the number of layers. The
    // layer's ID, name and object count follow, then the object with one shape: its style and
    // contour.
    std::string bytes;
    // The low byte goes first, whatever the byte order of the machine running the test. i32 below
    // does the same with four bytes.
    const auto u16 = [&](uint16_t v) { bytes += char(v & 0xFF), bytes += char(v >> 8); };
    const auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += char((uint32_t(v) >> (8 * i)) & 0xFF);
    };
    // An ID takes 13 bytes: a length byte and 12 characters padded with zeros. The text must not
    // be longer than 12 characters, or the padding size wraps round.
    const auto id = [&](const std::string& text) {
        bytes += char(text.size());
        bytes += text;
        bytes += std::string(12 - text.size(), '\0');
    };
    u16(complete);
    u16(version);
    u16(1);
    id(layerID);
    // The length written is that of the converted name: 4 bytes for "Слой", where the UTF-8 text
    // has 8.
    const std::string name = Utf8ToCp1251("Слой");
    i32(int32_t(name.size()));
    bytes += name;
    // The count is written as given, although a single object follows. A caller can thus announce
    // more objects than the file holds.
    i32(objectCount);
    id(objectID);
    u16(1);
    id(styleID);
    bytes += contour;
    return bytes;
}

// A packed contour: a move to (1, 2) and a line to (5, 6).
std::string PackedLine() {
    std::string bytes;
    const auto i32 = [&](int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += char((uint32_t(v) >> (8 * i)) & 0xFF);
    };
    const auto dbl = [&](double v) {
        char raw[8];
        std::memcpy(raw, &v, 8);
        bytes.append(raw, 8);
    };
    // Both blocks are preceded by their size in bytes: 32 for four doubles of 8 bytes, then 4 for
    // the bytes after them. The whole contour takes 44 bytes.
    i32(32);
    for (double v : {1.0, 2.0, 5.0, 6.0})
        dbl(v);
    i32(4);
    // The length is given explicitly because the literal begins with a zero byte, at which a plain
    // C string would end.
    bytes += std::string("\x00\x01\x01\x01", 4);
    return bytes;
}

// An existing file is overwritten, so one name serves for several contents. The stream closes on
// return, before the file is opened for applying.
void WriteBytes(const std::string& fileName, const std::string& bytes) {
    TFileStream stream(fileName, fmCreate);
    stream.WriteBuffer(bytes);
}

// Geomet::StreamVersion is shared by the whole process. Reading a file of version 283 must put it
// back afterwards, also when reading fails, or later reads and writes would use the wrong format.
TEST_F(MapTransformServerTest, FilesByHand) {
    const std::string id = MakeObjects(1)[0];
    const std::string fileName = output_ / "Hand.atf";
    ASSERT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);

    WriteBytes(fileName, HandFile(1, 283, layer_->ID(), id, style_->ID(), PackedLine()));
    ApplyMapTransformFile(db_, fileName, {});
    EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
    // The line from (1, 2) to (5, 6) has replaced the original arc contour, so the bounds are
    // exactly its two points.
    EXPECT_TRUE(db_.MapObjects().GetObject(id)->Bounds.IsEqual({1, 2, 5, 6}));

    struct TBadFile {
        std::string Bytes;
        const char* Message;
    };
    // The three files fail for different reasons: the completion mark is 0, 1000 objects are
    // announced but one is present, or the contour is cut. Twenty bytes of it hold the size and
    // two of the four doubles. A null message means that any Exception will do.
    const TBadFile bad[] = {
        {HandFile(0, 283, layer_->ID(), id, style_->ID(), PackedLine()),
         "Указанный Вами файл не был дописан до конца."},
        {HandFile(1, 283, layer_->ID(), id, style_->ID(), PackedLine(), 1000),
         "Файл трансформации поврежден."},
        {HandFile(1, 283, layer_->ID(), id, style_->ID(), PackedLine().substr(0, 20)), nullptr},
    };
    for (const TBadFile& file : bad) {
        WriteBytes(fileName, file.Bytes);
        try {
            ApplyMapTransformFile(db_, fileName, {});
            ADD_FAILURE() << "applied";
        } catch (const Exception& error) {
            if (file.Message) {
                EXPECT_EQ(error.Message(), file.Message);
            }
        }
        EXPECT_EQ(Geomet::StreamVersion, Geomet::kCurrentStreamVersion);
    }
    EXPECT_TRUE(db_.MapObjects().GetObject(id)->Bounds.IsEqual({1, 2, 5, 6}));
}

// Each check requests a stop again. The first question is answered "Нет", so writing continues;
// the second gets "Да" and writing ends with an exception.
TEST_F(MapTransformServerTest, StoppingAsksAndLeavesTheFileIncomplete) {
    MakeObjects(2);
    const std::string fileName = output_ / "Stopped.atf";
    TMapTransformForm form;
    form.Fill(db_);
    TMapTransformProgress progress;
    prompter_.prompter->answers = {IDNO, IDYES};
    Geomet::TAffineTransform identity;
    try {
        progress.StopCheck = [&] {
            form.RequestStop();
            form.StopCheck();
        };
        TMapTransformer(identity, false, nullptr).WriteFile(fileName, {layer_}, progress);
        ADD_FAILURE() << "not stopped";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Трансформация прервана пользователем");
    }
    ASSERT_EQ(prompter_.prompter->asked.size(), 2u);
    EXPECT_EQ(prompter_.prompter->asked[0].text, "Прервать трансформацию ?");
    try {
        // The interrupted file never received its completion mark, so applying it is refused just
        // like the hand-made file with mark 0.
        ApplyMapTransformFile(db_, fileName, {});
        ADD_FAILURE() << "applied";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Указанный Вами файл не был дописан до конца.");
    }
}

// The form is refused without a database, and a layer is refused to a user who lacks the right on
// its style.
TEST_F(MapTransformServerTest, NoDatabaseAndMissingRightsAreRefused) {
    try {
        ShowMapTransformForm(nullptr);
        ADD_FAILURE() << "shown";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Ошибка преобразования карты: не открыт проект.");
    }
    MakeTestUser(db_.DbClient(), "Петров");
    // Reports of the second session's loading go nowhere.
    const auto previous = SetUIServices(std::make_shared<TUIServices>());
    TGisDatabase second;
    Open(second, "Петров");
    // The layer is fetched again through the second session, because rights are judged for that
    // session's user. layer_ belongs to the administrator's database.
    auto* layer = dynamic_cast<TLayer*>(second.GetProvider(sokLayers).GetObject(layer_->ID()));
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->Styles().GetItem(0)->GetAccessControl().HasRights(kMapTransformRight));
    try {
        CheckLayerTransformRights(*layer);
        ADD_FAILURE() << "allowed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Ошибка трансформации слоя \"Слой\"(ID: " + layer_->ID() +
                                       "): у Вас не прав на выполнение этой операции.");
    }
    // The services are global, so the previous ones are put back for the tests that follow.
    SetUIServices(previous);
}

// The form is used without a database here: only page order, step list and the composed
// transformation are checked.
TEST(MapTransformFormTest, NavigationAndSteps) {
    ScopedPrompter prompter;
    TMapTransformForm form;
    EXPECT_FALSE(form.BackButton->isEnabled());
    // Resuming goes straight from page 0 to the last page, as the file already exists. Going back
    // from there returns to page 0, not to the skipped page 2.
    form.ResumeTransformRadio->setChecked(true);
    form.GoNext();
    EXPECT_EQ(form.Pages->currentIndex(), 3);
    EXPECT_TRUE(form.BackButton->isEnabled());
    form.GoBack();
    EXPECT_EQ(form.Pages->currentIndex(), 0);
    form.NewTransformRadio->setChecked(true);
    form.GoNext();
    form.GoNext();
    EXPECT_EQ(form.OutputFileName->text().toStdString(), "temp.atf");

    auto rotation = std::make_unique<TTrRotation>();
    // The angle is held in radians but shown in degrees: a quarter turn reads 90°.
    rotation->Angle = 3.14159265358979323846 / 2;
    EXPECT_EQ(rotation->GetText(), "Поворот: Угол = 90°");
    form.AddStep(std::move(rotation));
    auto scaling = std::make_unique<TTrScaling>();
    scaling->Sx = 2;
    EXPECT_EQ(scaling->GetText(), "Увел./Сжатие: по X = 2.00; по Y = 1.00");
    form.AddStep(std::move(scaling));
    // The button acts on the current item, which is the scaling added last. It moves above the
    // rotation, and the order in the list is the order of application.
    form.UpButton->click();
    EXPECT_EQ(form.TrList->topLevelItem(0)->text(0).toStdString(), "Увел./Сжатие: по X = 2.00; по Y = 1.00");
    // The result and the mirror flag are read only after the transformation has been built from
    // the steps.
    form.BuildTransform();
    // Scaled first, then rotated: (1, 0) -> (2, 0) -> (0, 2).
    const Geomet::TDPoint p = form.Transform().Apply({1, 0});
    EXPECT_NEAR(p.X, 0, 1e-12);
    EXPECT_NEAR(p.Y, 2, 1e-12);
    EXPECT_FALSE(form.Mirrored());
    // Deleting removes a single step; clearing empties both the step list and its display.
    form.DeleteButton->click();
    EXPECT_EQ(form.Steps().size(), 1u);
    form.ClearButton->click();
    EXPECT_TRUE(form.Steps().empty());
    EXPECT_EQ(form.TrList->topLevelItemCount(), 0);
    form.GoBack();
    EXPECT_EQ(form.Pages->currentIndex(), 1);
}

} // namespace
} // namespace korvo::test
