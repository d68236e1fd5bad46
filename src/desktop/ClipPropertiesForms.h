// The display styles of the project view's clip region: their defaults,
// their profile entries ("ZENDRAX\Korvo\ClipProperty\<entry>", scope
// UserAndProject, empty identifier) as comma texts of name=value pairs, and
// the dialog "Область видимости" that edits them (the shadow offset shown in
// millimetres). Main thread only.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <cstdint>
#include <string>
#include <string_view>

#include "baseui/FormUtils.h"
#include "geometry/Geomet.h"
#include "render/GraphicUtils.h"

namespace korvo {

class TBrushPropertiesFrame;
class TGisDatabase;
class TPenPropertiesFrame;
class TProjectView;
class TSelectedObjectList;
class TStringList;

inline constexpr std::string_view ClipPropertyKey = "ZENDRAX\\Korvo\\ClipProperty";

// The pairs in the order they are written and read: a brush "Style",
// "BackColor", "HatchColor", "Transparency"; a pen "Style", "WidthInMM",
// "ForZoomScale", "Color", "Mode"; a point "x", "y". Colours are signed
// decimal integers, doubles value texts with ".". A reader stops at the
// first pair that is missing or does not convert: the fields before it keep
// their new values, the others their old ones.
void BrushInfoToStrings(const TBrushInfo& brush, TStringList& list);
void BrushInfoFromStrings(const TStringList& list, TBrushInfo& brush);
void PenInfoToStrings(const TPenInfo& pen, TStringList& list);
void PenInfoFromStrings(const TStringList& list, TPenInfo& pen);
void DPointToStrings(const Geomet::TDPoint& point, TStringList& list);
void DPointFromStrings(const TStringList& list, Geomet::TDPoint& point);

// The profile text of one entry ("Brush", "Pen", "ShadowBrush", "ShadowOffset",
// "DesignPen"); empty when absent.
std::string ReadClipProfileEntry(TProjectView& view, std::string_view entry);
void WriteClipProfileEntry(TProjectView& view, std::string_view entry, std::string_view text);

// The five styles of the view at their defaults.
void SetDefaultClipStyles(TProjectView& view);
// Each entry with a text is parsed into its field; bad values are skipped.
void LoadClipStyles(TProjectView& view);
void SaveClipStyles(TProjectView& view);

// The view's clip contour (operation) the contour of the one selected shape:
// 0 union, 1 intersection, 2 difference, 3 symmetric difference; an empty
// clip contour becomes a copy of the shape. False, and nothing changed,
// unless exactly one object is selected with a shape of it.
bool ClipBySelectedShape(TGisDatabase& database, const TSelectedObjectList& selection, TProjectView& view,
                         int32_t operation);

class TClipPropertiesForm : public TExForm {
    Q_OBJECT
public:
    explicit TClipPropertiesForm(QWidget* parent = nullptr);

    QTabWidget* Pages;
    TBrushPropertiesFrame* BrushFrame;       // "Закраска"
    TPenPropertiesFrame* PenFrame;           // "Окантовка"
    QLineEdit* ShadowOffsetX;                // "Тень": the offset in millimetres
    QLineEdit* ShadowOffsetY;
    TBrushPropertiesFrame* ShadowBrushFrame;
    TPenPropertiesFrame* DesignPenFrame;     // "Границы"
    QPushButton* OkButton;
    QPushButton* CancelButton;

    void LoadFromView(const TProjectView& view);
    // The frames, then the offsets (read with "," or "."; a text that is no
    // number raises after the brushes and pens were copied).
    void ApplyToView(TProjectView& view) const;
};

// The modal dialog over view; on "ОК" the view takes its values and they
// are saved, and the result is true.
bool EditClipStyles(TProjectView& view);

} // namespace korvo
