// The clip region styles: their text forms, profile entries and dialog
// (see the header).
#include "desktop/ClipPropertiesForms.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <memory>

#include "base/UserNumbers.h"
#include "base/ZeSysUtils.h"
#include "desktop/ContourOperations.h"
#include "explorer/PenBrushFrames.h"
#include "model/GisDatabases.h"
#include "model/MapObjects.h"
#include "model/SelectedObjects.h"
#include "model/Shapes.h"
#include "model/ProjectViews.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"

namespace korvo {

namespace {

// Reads name=value pairs in order; each read converts its value into the
// field and answers whether it did, so that a chain stops at the first
// pair that is missing or bad.
class TClipValueReader {
public:
    // The reader keeps a reference to the list, so the list must outlive it; each reader here is a
    // local of the function that was handed the list.
    explicit TClipValueReader(const TStringList& list) : list_(list) {}

    // The text is converted as a full integer first and the range is tested before the cast, so
    // 256 or -1 is refused instead of wrapping to 0 or 255. The field is assigned only after both
    // tests, which leaves it untouched on failure.
    bool Byte(const char* name, uint8_t& field) const {
        int32_t value = 0;
        if (!TryStrToInt(list_.Values(name), value) || value < 0 || value > 255) return false;
        field = static_cast<uint8_t>(value);
        return true;
    }
    // Accepts the signed text that ColorText writes: white, 0xFFFFFF, travels as 16777215, and a
    // value with the top bit of its 32 bits set travels as a negative number.
    bool Color(const char* name, TColor& field) const {
        int32_t value = 0;
        if (!TryStrToInt(list_.Values(name), value)) return false;
        field = static_cast<TColor>(value);
        return true;
    }
    // Uses the invariant format to match FloatToStrInvariant on the writing side, so a profile
    // entry reads the same whatever decimal separator the user has chosen.
    bool Double(const char* name, double& field) const {
        double value = 0;
        if (!TryStrToFloat(list_.Values(name), value, InvariantFormatSettings())) return false;
        field = value;
        return true;
    }

private:
    const TStringList& list_;
};

void AddPair(TStringList& list, const char* name, const std::string& value) {
    list.Add(std::string(name) + "=" + value);
}

std::string ColorText(TColor color) { return std::to_string(static_cast<int32_t>(color)); }

// One profile entry and the field of the view it holds.
struct TClipStyleEntry {
    // The last level of the profile key, so renaming one cuts the link to texts already stored. It
    // need not match the field's name: "DesignPen" holds ClipFramePen.
    const char* Name;
    // Plain function pointers suffice because the lambdas in the table capture nothing. Read may
    // change only some of a style's fields, as its chain can stop early.
    void (*Read)(const TStringList& list, TProjectView& view);
    void (*Write)(const TProjectView& view, TStringList& list);
};

// In the order they are read and written.
const TClipStyleEntry kClipStyleEntries[] = {
    {"Brush", [](const TStringList& l, TProjectView& v) { BrushInfoFromStrings(l, v.ClipBrush); },
     [](const TProjectView& v, TStringList& l) { BrushInfoToStrings(v.ClipBrush, l); }},
    {"Pen", [](const TStringList& l, TProjectView& v) { PenInfoFromStrings(l, v.ClipPen); },
     [](const TProjectView& v, TStringList& l) { PenInfoToStrings(v.ClipPen, l); }},
    {"ShadowBrush", [](const TStringList& l, TProjectView& v) { BrushInfoFromStrings(l, v.ShadowBrush); },
     [](const TProjectView& v, TStringList& l) { BrushInfoToStrings(v.ShadowBrush, l); }},
    {"ShadowOffset", [](const TStringList& l, TProjectView& v) { DPointFromStrings(l, v.ShadowOffset); },
     [](const TProjectView& v, TStringList& l) { DPointToStrings(v.ShadowOffset, l); }},
    {"DesignPen", [](const TStringList& l, TProjectView& v) { PenInfoFromStrings(l, v.ClipFramePen); },
     [](const TProjectView& v, TStringList& l) { PenInfoToStrings(v.ClipFramePen, l); }},
};

// Reading and writing both build their key here, which keeps the two sides on the same entry.
std::string ClipProfileName(std::string_view entry) {
    return std::string(ClipPropertyKey) + "\\" + std::string(entry);
}

// Millimetres on the form, metres in the view.
constexpr double kMillimetresPerMetre = 1000;

QWidget* NewClipPage(QTabWidget* pages, const char* name, const char* caption) {
    auto* page = new QWidget(pages);
    page->setObjectName(name);
    pages->addTab(page, QString::fromUtf8(caption));
    return page;
}

QLineEdit* NewOffsetEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

} // namespace

// ---- text forms

void BrushInfoToStrings(const TBrushInfo& brush, TStringList& list) {
    // Pairs are looked up by name, so these names must stay equal to those in
    // BrushInfoFromStrings. Style is a byte, but to_string promotes it to an integer and so writes
    // digits, not a character.
    AddPair(list, "Style", std::to_string(brush.Style));
    AddPair(list, "BackColor", ColorText(brush.Color));
    AddPair(list, "HatchColor", ColorText(brush.HatchColor));
    AddPair(list, "Transparency", std::to_string(brush.Transparency));
}

void BrushInfoFromStrings(const TStringList& list, TBrushInfo& brush) {
    // The && chain does the stopping, and its result is dropped on purpose. With "Style=1",
    // "BackColor=x" and "HatchColor=5", Style becomes 1, BackColor fails, and HatchColor is not
    // read although its own value is good.
    const TClipValueReader read(list);
    (void)(read.Byte("Style", brush.Style) && read.Color("BackColor", brush.Color) &&
           read.Color("HatchColor", brush.HatchColor) && read.Byte("Transparency", brush.Transparency));
}

void PenInfoToStrings(const TPenInfo& pen, TStringList& list) {
    AddPair(list, "Style", std::to_string(pen.Style));
    AddPair(list, "WidthInMM", FloatToStrInvariant(pen.Width));
    AddPair(list, "ForZoomScale", FloatToStrInvariant(pen.ForZoomScale));
    AddPair(list, "Color", ColorText(pen.Color));
    AddPair(list, "Mode", std::to_string(pen.Mode));
}

void PenInfoFromStrings(const TStringList& list, TPenInfo& pen) {
    // The order of the chain matters: a text without ForZoomScale still sets Style and Width, but
    // leaves Color and Mode as they were even when their pairs are present.
    const TClipValueReader read(list);
    (void)(read.Byte("Style", pen.Style) && read.Double("WidthInMM", pen.Width) &&
           read.Double("ForZoomScale", pen.ForZoomScale) && read.Color("Color", pen.Color) &&
           read.Byte("Mode", pen.Mode));
}

void DPointToStrings(const Geomet::TDPoint& point, TStringList& list) {
    AddPair(list, "x", FloatToStrInvariant(point.X));
    AddPair(list, "y", FloatToStrInvariant(point.Y));
}

void DPointFromStrings(const TStringList& list, Geomet::TDPoint& point) {
    // A good x followed by a bad y gives the new X together with the old Y.
    const TClipValueReader read(list);
    (void)(read.Double("x", point.X) && read.Double("y", point.Y));
}

// ---- profile entries

std::string ReadClipProfileEntry(TProjectView& view, std::string_view entry) {
    return view.Prefs().ReadString(psUserAndProject, "", ClipProfileName(entry), "");
}

void WriteClipProfileEntry(TProjectView& view, std::string_view entry, std::string_view text) {
    view.Prefs().WriteString(psUserAndProject, "", ClipProfileName(entry), text);
}

void SetDefaultClipStyles(TProjectView& view) {
    view.ClipBrush = MakeBrushInfo(0, 0xFFFFFF, 0, 0);
    view.ClipPen = MakePenInfo(0, 0, kPenModeCopy, 0, 0);
    view.ClipFramePen = MakePenInfo(0, 255, kPenModeCopy, 0.5, 0);
    view.ShadowBrush = MakeBrushInfo(0, 0, 0, 0);
    // The offset is in metres, so the dialog shows these defaults as 2 and -2 millimetres.
    view.ShadowOffset = {0.002, -0.002};
}

// Sets no defaults of its own: whatever an entry does not supply stays as the view had it. For a
// known starting state, SetDefaultClipStyles has to run before this.
void LoadClipStyles(TProjectView& view) {
    for (const TClipStyleEntry& entry : kClipStyleEntries) {
        const std::string text = ReadClipProfileEntry(view, entry.Name);
        if (text.empty()) continue;
        TStringList list;
        list.SetCommaText(text);
        entry.Read(list, view);
    }
}

void SaveClipStyles(TProjectView& view) {
    for (const TClipStyleEntry& entry : kClipStyleEntries) {
        // AddPair appends, so each entry needs its own list; a shared one would carry the brush
        // pairs into the pen text, and both use the name "Style".
        TStringList list;
        entry.Write(view, list);
        WriteClipProfileEntry(view, entry.Name, list.CommaText());
    }
}

// ---- TClipPropertiesForm

TClipPropertiesForm::TClipPropertiesForm(QWidget* parent) : TExForm(parent) {
    setObjectName("ClipPropertiesForm");
    setWindowTitle(QString::fromUtf8("Область видимости"));
    // The widgets are owned through their Qt parents, ending at the form, so the member pointers
    // must not be deleted separately.
    Pages = new QTabWidget(this);
    Pages->setObjectName("Pages");

    QWidget* fill = NewClipPage(Pages, "BrushPage", "Закраска");
    BrushFrame = new TBrushPropertiesFrame(fill);
    BrushFrame->setObjectName("BrushFrame");
    (new QVBoxLayout(fill))->addWidget(BrushFrame);

    QWidget* outline = NewClipPage(Pages, "PenPage", "Окантовка");
    PenFrame = new TPenPropertiesFrame(outline);
    PenFrame->setObjectName("PenFrame");
    (new QVBoxLayout(outline))->addWidget(PenFrame);

    QWidget* shadow = NewClipPage(Pages, "ShadowPage", "Тень");
    auto* offset = new QGroupBox(QString::fromUtf8(" Смещение (в мм.): "), shadow);
    offset->setObjectName("ShadowOffsetGroup");
    ShadowOffsetX = NewOffsetEdit(offset, "ShadowOffsetX");
    ShadowOffsetY = NewOffsetEdit(offset, "ShadowOffsetY");
    auto* offsetLayout = new QFormLayout(offset);
    offsetLayout->addRow(QString::fromUtf8("по &X:"), ShadowOffsetX);
    offsetLayout->addRow(QString::fromUtf8("по &Y:"), ShadowOffsetY);
    ShadowBrushFrame = new TBrushPropertiesFrame(shadow);
    ShadowBrushFrame->setObjectName("ShadowBrushFrame");
    auto* shadowLayout = new QVBoxLayout(shadow);
    shadowLayout->addWidget(offset);
    shadowLayout->addWidget(ShadowBrushFrame);

    QWidget* bounds = NewClipPage(Pages, "DesignPenPage", "Границы");
    DesignPenFrame = new TPenPropertiesFrame(bounds);
    DesignPenFrame->setObjectName("DesignPenFrame");
    (new QVBoxLayout(bounds))->addWidget(DesignPenFrame);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Pages);
    // This call supplies OkButton, so it has to come before the connect that uses it.
    layout->addLayout(NewDialogButtons(this, OkButton, &CancelButton));
    // The click only ends the dialog with mrOk, the result EditClipStyles tests; the edits are
    // read afterwards, in ApplyToView.
    connect(OkButton, &QPushButton::clicked, this, [this] { SetModalResult(mrOk); });
}

void TClipPropertiesForm::LoadFromView(const TProjectView& view) {
    BrushFrame->SetBrush(view.ClipBrush);
    PenFrame->SetPen(view.ClipPen);
    ShadowBrushFrame->SetBrush(view.ShadowBrush);
    DesignPenFrame->SetPen(view.ClipFramePen);
    // Formats with the user's settings, unlike the profile texts: 0.0025 metres appears as 2.5
    // with the user's own decimal separator.
    const auto millimetres = [](double metres) {
        return QString::fromStdString(FloatToStr(metres * kMillimetresPerMetre, UserFormatSettings()));
    };
    ShadowOffsetX->setText(millimetres(view.ShadowOffset.X));
    ShadowOffsetY->setText(millimetres(view.ShadowOffset.Y));
}

void TClipPropertiesForm::ApplyToView(TProjectView& view) const {
    BrushFrame->GetBrush(view.ClipBrush);
    PenFrame->GetPen(view.ClipPen);
    ShadowBrushFrame->GetBrush(view.ShadowBrush);
    DesignPenFrame->GetPen(view.ClipFramePen);
    // The inverse of the conversion in LoadFromView: "2,5" becomes 2.5 and then 0.0025 metres.
    const auto metres = [](const QLineEdit* edit) {
        return UserTextToFloat(edit->text().toStdString()) / kMillimetresPerMetre;
    };
    // X is stored before the Y text is read, so an exception on Y leaves the new X in the view.
    view.ShadowOffset.X = metres(ShadowOffsetX);
    view.ShadowOffset.Y = metres(ShadowOffsetY);
}

bool EditClipStyles(TProjectView& view) {
    const auto form = std::make_unique<TClipPropertiesForm>(DefaultOwnerWnd());
    form->LoadFromView(view);
    // LoadFromView only reads the view, so leaving by any other result needs nothing undone.
    if (form->ShowModal() != mrOk) return false;
    // Must precede the save, which takes its values from the view and not from the form. If it
    // raises, the save is not reached and the profile keeps its former texts.
    form->ApplyToView(view);
    SaveClipStyles(view);
    return true;
}

bool ClipBySelectedShape(TGisDatabase& database, const TSelectedObjectList& selection, TProjectView& view,
                         int32_t operation) {
    if (selection.GetCount() != 1) return false;
    const TSelectedObjectItem item = selection.GetItem(0);
    // A negative index means the selected item names no particular shape, so there is no contour
    // to take.
    if (item.ShapeIndex < 0) return false;
    // The reference held here keeps the object alive while its contour is used below.
    const ComPtr<TMapObject> object = database.MapObjects().GetObject(item.ObjectID);
    // The selection stores only an identifier and an index, so both are checked against the object
    // as it is now; the null test must come first.
    if (!object || item.ShapeIndex >= object->Shapes().GetCount()) return false;
    const ContoursAndComplex::TContour& shape = object->Shapes().GetShape(item.ShapeIndex)->Contour();
    // This is the view's own contour, not a copy, so the Assign calls below change the view
    // directly.
    ContoursAndComplex::TContour& clip = view.ClipContour();
    // With no clip contour yet, operation is ignored: even 2, difference, gives the whole shape
    // and not an empty region.
    if (clip.GetVertexCount() == 0) {
        clip.Assign(&shape);
    } else {
        // The borrowed contour goes back to the cache on every path.
        const ContoursAndComplex::TBorrowedContour result;
        // The clip is also an operand, so the result is built in a separate contour and copied
        // over the clip only once the operation has finished.
        AddonContourOperation(clip, shape, *result, operation);
        clip.Assign(result.Get());
    }
    return true;
}

} // namespace korvo
