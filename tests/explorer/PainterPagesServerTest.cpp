// The standard, text and symbol painter pages and the label field picker
// against the built KorvoServer: loading and saving through the pages, the
// controls' enabling, the samples' pixels, the field reference at the caret,
// the picker's references, and the picture designer opened from the symbol
// page.
//
// With KORVO_TEST_KEEP_DB set the text page test leaves the style "Подписи"
// of the layer "Угодья" whose text painter was saved from the page: comment
// "Подписи угодий", visible from 1:10000 to 1:1000, the template
// "{Свойства.Код угодья:5:1}" built by the picker, an opaque background
// 0x00FFFF and the bottom-centre cell (flags 529).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "baseui/GraphicComponents.h"
#include "editing/Cursors.h"
#include "editing/ZeEditors.h"
#include "explorer/BrowsedStdPainters.h"
#include "explorer/BrowsedSymbolPainters.h"
#include "explorer/BrowsedTextPainters.h"
#include "explorer/DbBrowsers.h"
#include "explorer/PenBrushFrames.h"
#include "explorer/TextPainterField.h"
#include "figures/ObjProps.h"
#include "figures/StdFigures.h"
#include "figures/StdObjProps.h"
#include "figures/VectImages.h"
#include "layouts/FormDesigners.h"
#include "model/Areas.h"
#include "model/Layers.h"
#include "model/Maps.h"
#include "model/SemTables.h"
#include "model/Styles.h"
#include "scripting/ZeWindowsImpl.h"
#include "support/ExplorerServerRig.h"
#include "support/ModalForms.h"
#include "support/TestSemTables.h"

namespace korvo::test {
namespace {

constexpr TColor kPainterPagesRed = 0x0000FF;
constexpr TColor kPainterPagesBlue = 0xFF0000;

class PainterPagesServerTest : public TExplorerServerRig<TShownBoxesPrompter> {
protected:
    // The picture designer's window objects.
    static void SetUpTestSuite() { RegisterZeWindowTypes(); }

    PainterPagesServerTest() {
        InitCursorsUnit();
        InitZeEditorsUnit();
        InitObjPropsUnit();
        InitStdObjPropsUnit();
        Open(db_);
        view_.SetDatabase(&db_);
        TArea* area = db_.CreateArea("Участок", {0, 0, 100, 100}, 0, 0);
        TVectMap* map = db_.CreateVectMap(area->ID(), "Карта", 0, 1e9);
        layer_ = db_.CreateLayer(map->ID(), "Угодья", 0, 1e9);
        style_ = db_.CreateStyle(layer_->ID(), "Подписи", zestDefineGeometry, TShapeOptions{});
    }
    ~PainterPagesServerTest() override {
        db_.NameSpace().ExtractObject("ProjectView");
        DoneObjPropsUnit();
    }

    // The style with painter as its only painter, its page open.
    template <class Page> Page& OpenPage(TPainter* painter) {
        style_->Painters().Add(painter);
        style_->Save();
        form_ = ShowExploreDbForm(&view_, PainterItemID(style_->ID(), 0));
        auto* const page = dynamic_cast<Page*>(form_->Browser().CurrentPage());
        if (!page) throw Exception("the painter item shows another page");
        return *page;
    }
    TPainter& SavedPainter() { return *style_->Painters().GetPainter(0); }
    // The page's sample as an image.
    static QImage SampleImage(TPainterSampleBox& sample) {
        sample.resize(160, 80);
        return sample.grab().toImage();
    }

    TLayer* layer_ = nullptr;
    TStyle* style_ = nullptr;
};

// ---- the standard painter page

TEST_F(PainterPagesServerTest, StandardPageRoundTripsScalesBrushAndPen) {
    const ComPtr<TStdPainter> painter = CreateDefaultStdPainter();
    painter->SetVisibleMax(1.0 / 25000);
    auto& page = OpenPage<TBrowsedStdPainterProperties>(painter.Get());
    TBrowsedStdPainterFrame& frame = *page.Frame();
    EXPECT_EQ(frame.Range.VisibleMin->text(), "0");
    EXPECT_EQ(frame.Range.VisibleMax->text(), "25000");
    EXPECT_FALSE(page.Modified());

    // Switching tabs marks nothing; choosing a colour does.
    frame.Pages->setCurrentIndex(2);
    EXPECT_FALSE(page.Modified());
    frame.Brush->BackPalette->SetSelectedIndex(frame.Brush->BackPalette->IndexOfColor(kPainterPagesRed));
    EXPECT_TRUE(page.Modified());
    frame.Pen->PenPalette->SetSelectedIndex(frame.Pen->PenPalette->IndexOfColor(kPainterPagesBlue));
    frame.Pen->PenWidth->setText("0.5");
    frame.Range.Comment->setText("Заливка");
    ASSERT_TRUE(form_->Browser().ApplyProperties());

    style_->Load();
    const auto& saved = dynamic_cast<TStdPainter&>(SavedPainter());
    EXPECT_EQ(saved.VisibleMin(), 0);
    EXPECT_DOUBLE_EQ(saved.VisibleMax(), 1.0 / 25000);
    EXPECT_EQ(saved.Comment(), "Заливка");
    EXPECT_EQ(saved.Brush.Style, 0);
    EXPECT_EQ(saved.Brush.Color, kPainterPagesRed);
    EXPECT_EQ(saved.Pen.Color, kPainterPagesBlue);
    EXPECT_DOUBLE_EQ(saved.Pen.Width, 0.5);
    EXPECT_EQ(saved.Pen.Mode, uint8_t(TPenMode::pmCopy));
}

TEST_F(PainterPagesServerTest, StandardPageEnablingAndTheSample) {
    auto& page = OpenPage<TBrowsedStdPainterProperties>(CreateDefaultStdPainter().Get());
    TBrowsedStdPainterFrame& frame = *page.Frame();
    frame.Brush->BrushStyle->SetStyle(TBrushStyle::bsSolid);
    frame.Brush->BrushStyle->SetBackColor(kPainterPagesRed);
    frame.Brush->UpdateControls();
    frame.Pen->PenStyle->SetPenStyle(TPenStyle::psSolid);
    frame.Pen->PenStyle->SetLineColor(kPainterPagesBlue);
    frame.Pen->UpdateControls();
    // The sample follows before the page is applied: the fill in the middle,
    // the outline 8 pixels in, the face outside.
    const QImage sample = SampleImage(*frame.Sample);
    EXPECT_EQ(sample.pixelColor(80, 40), QColor(255, 0, 0));
    EXPECT_EQ(sample.pixelColor(8, 40), QColor(0, 0, 255));
    EXPECT_NE(sample.pixelColor(2, 40), QColor(255, 0, 0));

    // The clear brush disables the transparency and both colour groups but keeps the colours.
    frame.Brush->BrushStyle->SetStyle(TBrushStyle::bsClear);
    frame.Brush->UpdateControls();
    EXPECT_FALSE(frame.Brush->Transparency->isEnabled());
    EXPECT_FALSE(frame.Brush->BackPalette->isEnabled());
    EXPECT_FALSE(frame.Brush->HatchPalette->isEnabled());
    frame.Brush->BrushStyle->SetStyle(TBrushStyle::bsSolid);
    EXPECT_EQ(frame.Brush->BrushStyle->BackColor(), kPainterPagesRed);
    // A width that is not a number fails the apply; the page stays modified.
    frame.Pen->PenWidth->setText("x");
    EXPECT_THROW(form_->Browser().ApplyProperties(), std::exception);
    EXPECT_TRUE(page.Modified());
    form_->Browser().CancelProperties();
}

// ---- the text painter page

TEST(PainterPagesFieldRef, CaretInsideABracedReference) {
    const QString text = "Код {Свойства.Код угодья:5} м";
    const struct {
        int pos;
        int len;
        bool found;
    } cases[] = {
        {6, 0, true},   // after "{"
        {27, 0, true},  // before "}"
        {5, 0, false},  // before "{" without a selection
        {5, 2, true},   // before "{" with a selection
        {28, 0, false}, // after "}"
        {1, 3, false},  // plain text selected
    };
    for (const auto& c : cases) {
        int pos = c.pos;
        int len = c.len;
        EXPECT_EQ(FindFieldRef(text, pos, len), c.found) << c.pos << " " << c.len;
        if (c.found) {
            EXPECT_EQ(text.mid(pos - 1, len), "{Свойства.Код угодья:5}") << c.pos;
        }
    }
}

TEST_F(PainterPagesServerTest, TextPageBuildsTheLabelWithThePickerAndRewritesTheFlags) {
    MakeLandUseTables(db_, layer_->ID());
    const ComPtr<TTextPainter> painter = CreateDefaultTextPainter();
    painter->Flags = 0x7001; // a background and bits no cell stands for
    painter->BackColor = 0x00FFFF;
    auto& page = OpenPage<TBrowsedTextPainterProperties>(painter.Get());
    TBrowsedTextPainterFrame& frame = *page.Frame();
    EXPECT_TRUE(frame.OpaqueCheckBox->isChecked());
    EXPECT_EQ(frame.AlignmentGrid->SelectedIndex(), 0);

    frame.Range.Comment->setText("Подписи угодий");
    frame.Range.VisibleMin->setText("10000");
    frame.Range.VisibleMax->setText("1000");
    frame.Text->setText("{}");
    frame.Text->setCursorPosition(1);
    WhenFormModal<TSelectTextPainterFieldForm>([](TSelectTextPainterFieldForm& picker) {
        EXPECT_FALSE(picker.OkButton->isEnabled());
        QTreeWidgetItem* const table = picker.FieldsTreeView->topLevelItem(1);
        ASSERT_EQ(table->text(0), "Свойства");
        ASSERT_EQ(table->childCount(), 1); // the key field is not offered
        picker.FieldsTreeView->setCurrentItem(table->child(0));
        EXPECT_FALSE(picker.RecNumGroupBox->isEnabled()); // one row per object
        picker.PrecEdit->setText("5");
        picker.ScaleEdit->setText("1");
        EXPECT_EQ(picker.StatusBar->currentMessage(), "Подпись: {Свойства.Код угодья:5:1}");
        picker.OkButton->click();
    });
    frame.SelectFieldButtonClick();
    EXPECT_EQ(frame.Text->text(), "{Свойства.Код угодья:5:1}");
    EXPECT_EQ(frame.Text->selectedText(), "{Свойства.Код угодья:5:1}");
    frame.AlignmentGrid->SetSelectedIndex(7);
    ASSERT_TRUE(form_->Browser().ApplyProperties());

    style_->Load();
    const auto& saved = dynamic_cast<TTextPainter&>(SavedPainter());
    EXPECT_EQ(saved.Comment(), "Подписи угодий");
    EXPECT_DOUBLE_EQ(saved.VisibleMin(), 1.0 / 10000);
    EXPECT_DOUBLE_EQ(saved.VisibleMax(), 1.0 / 1000);
    EXPECT_EQ(saved.Text, "{Свойства.Код угодья:5:1}");
    EXPECT_EQ(saved.Flags, 529);
    EXPECT_EQ(saved.BackColor, 0x00FFFFu);
}

TEST_F(PainterPagesServerTest, TextBackgroundOffStoresOnlyTheFlagAndKeepsTheColour) {
    const ComPtr<TTextPainter> painter = CreateDefaultTextPainter();
    painter->Flags = 1 | 528;
    painter->BackColor = 0x00FFFF;
    auto& page = OpenPage<TBrowsedTextPainterProperties>(painter.Get());
    TBrowsedTextPainterFrame& frame = *page.Frame();
    EXPECT_TRUE(frame.BackPalette->isEnabled());
    frame.OpaqueCheckBox->click();
    EXPECT_FALSE(frame.BackPalette->isEnabled());
    EXPECT_EQ(frame.BackColor, 0x00FFFFu);
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    style_->Load();
    EXPECT_EQ(dynamic_cast<TTextPainter&>(SavedPainter()).Flags, 528);
    EXPECT_EQ(dynamic_cast<TTextPainter&>(SavedPainter()).BackColor, 0x00FFFFu);
}

// ---- the label field picker

TEST_F(PainterPagesServerTest, PickerReferencesAndFormats) {
    MakeLandUseTables(db_, layer_->ID());
    const struct {
        const char* given;
        const char* edit; // "prec scale" typed before OK; nullptr: unchanged
        const char* result;
    } cases[] = {
        {"{.Square:10:2}", nullptr, "{.Square:10:2}"},
        {".Perimeter", " 2", "{.Perimeter::2}"},
        {"{Свойства.KOD:3}", " ", "{Свойства.Код угодья}"},
    };
    for (const auto& c : cases) {
        std::string reference = c.given;
        WhenFormModal<TSelectTextPainterFieldForm>([&c](TSelectTextPainterFieldForm& picker) {
            if (c.edit) {
                const QStringList parts = QString(c.edit).split(' ');
                picker.PrecEdit->setText(parts[0]);
                picker.ScaleEdit->setText(parts[1]);
            }
            picker.OkButton->click();
        });
        EXPECT_TRUE(ShowSelectTextPainterField(*layer_, reference)) << c.given;
        EXPECT_EQ(reference, c.result) << c.given;
    }

    // A table the layer lacks selects nothing; OK waits for a field.
    std::string missing = "{Другая.Поле}";
    WhenFormModal<TSelectTextPainterFieldForm>([](TSelectTextPainterFieldForm& picker) {
        EXPECT_EQ(picker.FieldsTreeView->currentItem(), nullptr);
        EXPECT_FALSE(picker.OkButton->isEnabled());
        picker.CancelButton->click();
    });
    EXPECT_FALSE(ShowSelectTextPainterField(*layer_, missing));
    EXPECT_EQ(missing, "{Другая.Поле}");
}

TEST_F(PainterPagesServerTest, PickerRowNumberOnlyForOneToMany) {
    TLandUseTables made = MakeLandUseTables(db_, layer_->ID());
    made.Table->LinkType = SemLinkOneToMany;
    made.Table->Save();
    std::string reference = "{Свойства.Код угодья.2}";
    WhenFormModal<TSelectTextPainterFieldForm>([](TSelectTextPainterFieldForm& picker) {
        EXPECT_TRUE(picker.RecNumRadioButton->isChecked());
        EXPECT_TRUE(picker.RecNumEdit->isEnabled());
        EXPECT_EQ(picker.RecNumEdit->text(), "2");
        picker.OkButton->click();
    });
    EXPECT_TRUE(ShowSelectTextPainterField(*layer_, reference));
    EXPECT_EQ(reference, "{Свойства.Код угодья.2}");
}

// ---- the symbol painter page

// The picture editor first opens with its element pane at the designer's
// width, not the width its panes have before they are laid out.
TEST_F(PainterPagesServerTest, ThePictureEditorFirstOpensWithItsPanesAsDesigned) {
    auto& page = OpenPage<TBrowsedSymbolPainterProperties>(CreateDefaultSymbolPainter().Get());
    db_.NameSpace().AddObject("ProjectView", &view_);
    db_.NameSpace().Sort();
    view_.SetProjectID(db_.CreateProject(layer_->GetParent()->GetParent()->ID(), "Проект")->ID());
    int inspector = 0;
    WhenFormModal<TFormDesignerForm>([&inspector](TFormDesignerForm& designer) {
        QCoreApplication::processEvents();
        if (const auto* pane = designer.findChild<QWidget*>("InspectorPane")) inspector = pane->width();
        designer.close();
    });
    page.Frame()->EditImageClick();
    EXPECT_GE(inspector, 200);
}

TEST_F(PainterPagesServerTest, SymbolPageEditsItsCopyOfThePictureInTheDesigner) {
    auto& page = OpenPage<TBrowsedSymbolPainterProperties>(CreateDefaultSymbolPainter().Get());
    TBrowsedSymbolPainterFrame& frame = *page.Frame();
    EXPECT_EQ(frame.PaintMethod->currentIndex(), 0);
    EXPECT_EQ(frame.PaintMethod->count(), 9);
    // An empty picture paints nothing.
    const QImage empty = SampleImage(*frame.Sample);
    EXPECT_EQ(empty.pixelColor(80, 40), empty.pixelColor(2, 2));

    // Without "ProjectView" in the name space the designer does not open.
    EXPECT_THROW(frame.EditImageClick(), std::exception);

    db_.NameSpace().AddObject("ProjectView", &view_);
    db_.NameSpace().Sort();
    view_.SetProjectID(db_.CreateProject(layer_->GetParent()->GetParent()->ID(), "Проект")->ID());
    QRect placed;
    WhenFormModal<TFormDesignerForm>([&placed](TFormDesignerForm& designer) {
        designer.setGeometry(40, 50, 640, 480);
        placed = designer.geometry();
        designer.close();
    });
    frame.EditImageClick();
    EXPECT_FALSE(page.Modified()); // closed unchanged
    const std::string stored = view_.Prefs().ReadString(1, "NOID", "SymbolEditor.Form", "");
    EXPECT_FALSE(stored.empty());

    WhenFormModal<TFormDesignerForm>([placed](TFormDesignerForm& designer) {
        EXPECT_EQ(designer.geometry().size(), placed.size());
        designer.close();
    });
    frame.EditImageClick();

    // A figure drawn and discarded changes nothing; drawn and kept, the page
    // takes it, and only the page: the painter waits for the apply.
    const auto drawRect = [](TFormDesignerForm& designer) {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds({0.001, 0.001, 0.004, 0.003});
        figure->UpdateBounds();
        designer.Picture().Add(std::move(figure));
        designer.close();
    };
    prompter_->Answer = IDNO;
    WhenFormModal<TFormDesignerForm>(drawRect);
    frame.EditImageClick();
    EXPECT_FALSE(page.Modified());
    EXPECT_EQ(frame.Picture->Count(), 0);
    prompter_->Answer = IDYES;
    WhenFormModal<TFormDesignerForm>(drawRect);
    frame.EditImageClick();
    EXPECT_TRUE(page.Modified());
    EXPECT_EQ(frame.Picture->Count(), 1);
    EXPECT_EQ(dynamic_cast<TSymbolPainter&>(SavedPainter()).Picture().Count(), 0);
    const QImage drawn = SampleImage(*frame.Sample);
    EXPECT_NE(drawn.pixelColor(80, 40), drawn.pixelColor(2, 2));
    ASSERT_TRUE(form_->Browser().ApplyProperties());
    style_->Load();
    EXPECT_EQ(dynamic_cast<TSymbolPainter&>(SavedPainter()).Picture().Count(), 1);
}

// Escape in the picture editor asks about a changed picture as «Закрыть» does.
TEST_F(PainterPagesServerTest, EscapeInThePictureEditorAsksAsClosingDoes) {
    auto& page = OpenPage<TBrowsedSymbolPainterProperties>(CreateDefaultSymbolPainter().Get());
    db_.NameSpace().AddObject("ProjectView", &view_);
    db_.NameSpace().Sort();
    view_.SetProjectID(db_.CreateProject(layer_->GetParent()->GetParent()->ID(), "Проект")->ID());
    prompter_->Shown.clear();
    prompter_->Answer = IDYES;
    WhenFormModal<TFormDesignerForm>([](TFormDesignerForm& designer) {
        auto figure = std::make_unique<TRectFigure>();
        figure->SetBounds({0.001, 0.001, 0.004, 0.003});
        figure->UpdateBounds();
        designer.Picture().Add(std::move(figure));
        QWidget* const focused = QApplication::focusWidget() ? QApplication::focusWidget() : &designer;
        QTest::keyClick(focused, Qt::Key_Escape);
    });
    page.Frame()->EditImageClick();
    ASSERT_EQ(prompter_->Shown.size(), 1u) << "Escape closed the editor without a word";
    EXPECT_EQ(page.Frame()->Picture->Count(), 1);
}

} // namespace
} // namespace korvo::test
