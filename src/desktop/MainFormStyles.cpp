// The main window's units with logic of their own behind its actions: the
// style menus that start objects and shapes and change a shape's style, the
// scale box and the project's zoom scales, the clip region of the project
// view and the selection highlight. Each keeps the window's UI context
// values in step.
#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

#include "base/Prefs.h"
#include "baseui/MenuUtils.h"
#include "desktop/ClipPropertiesForms.h"
#include "desktop/ContourOperations.h"
#include "desktop/GisUIContexts.h"
#include "desktop/MainForms.h"
#include "desktop/ZoomScales.h"
#include "editing/LayerEditors.h"
#include "editing/ProjectMapWindows.h"
#include "editing/SelectionPropertiesForms.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/MapObjectsClients.h"
#include "model/Shapes.h"
#include "model/Styles.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"

namespace korvo {

namespace {

// Names by the fixed collation of the windows-1251 repertoire, without case.
bool StyleNameLess(const TStyle* a, const TStyle* b) { return AnsiCompareText(a->Name, b->Name) < 0; }

// A style menu item: captioned with the style's name (its path until it is
// put in place) and holding the style. The click reaches the form once the
// menu loop is over, since the handler may refill the menu that holds the item.
class TShapeStylePopupItem final : public QAction {
public:
    using TClick = void (TMainForm::*)(TStyle& style);

    TShapeStylePopupItem(TStyle* style, TClick click, TMainForm* form)
        : QAction(QString::fromStdString(style->Name)), style_(style) {
        // The handlers capture their own reference to the style, so it outlives this item if the
        // menu is refilled before the queued call runs. The form is the context of both steps, and
        // Qt drops the call if the form is destroyed first.
        connect(this, &QAction::triggered, form, [form, click, style = style_] {
            QMetaObject::invokeMethod(form, [form, click, style] {
                // The queued call runs from the event loop, where no caller could catch an
                // exception, so it is reported here. This is how the text thrown by
                // StyleAddShapeClick reaches the user.
                try {
                    (form->*click)(*style);
                } catch (const std::exception& error) {
                    form->ApplicationException(error);
                }
            }, Qt::QueuedConnection);
        });
    }

    // The pointer is borrowed: the item keeps its reference, so it holds at least as long as the
    // item.
    TStyle* Style() const noexcept { return style_.Get(); }

private:
    ComPtr<TStyle> style_;
};

// A purpose other than a new object or a new shape falls to the style change, smpChangeStyle
// included.
TShapeStylePopupItem::TClick StyleMenuClick(int32_t purpose) {
    switch (purpose) {
    case smpNewObject: return &TMainForm::StyleNewObjectClick;
    case smpNewShape: return &TMainForm::StyleAddShapeClick;
    default: return &TMainForm::StyleChangeClick;
    }
}

// The creation states of the layer editor and what the style items and
// buttons show outside them.
struct TCreationMenu {
    // The editor mode in which the item turns into a stop command.
    TLayerHandlerMode State;
    const char* StopCaption;
    const char* Caption;
    // Handed to FillStyleMenu, where it chooses both the styles offered and the click handler.
    int32_t Purpose;
};
constexpr TCreationMenu kObjectCreationMenu{lhmCreateObject, "Прекратить создание", "Создать", smpNewObject};
constexpr TCreationMenu kShapeCreationMenu{lhmCreateShape, "Прекратить пририсовывание", "Пририсовать", smpNewShape};

// Both modes count alike, so a click on a style in either creation menu stops whichever creation
// is running.
bool IsCreating(TLayerHandlerMode mode) { return mode == lhmCreateObject || mode == lhmCreateShape; }

} // namespace

// ---- style menus

void TMainForm::FillStyleMenu(QMenu* menu, int32_t purpose) {
    // Cleared before the layer is looked up, so without an active layer view the menu ends up
    // empty and offers no styles of a former layer.
    ClearMenuItem(menu);
    TLayerView* const layerView = projectView_->ActiveLayerView();
    if (!layerView) return;
    const TStyleList& styles = layerView->Layer().Styles();
    std::vector<TStyle*> fit;
    for (int i = 0; i < styles.Count(); ++i) {
        TStyle* const style = styles.GetStyle(i);
        // A set flag bit excludes the style from that purpose. If the purpose were 2, flags of 6
        // would leave the style out (6 & 2 = 2) and flags of 4 would let it in.
        if (style && (style->Flags & purpose) == 0) fit.push_back(style);
    }
    // The sort is stable, so styles whose names compare equal keep the order of the layer's list.
    std::stable_sort(fit.begin(), fit.end(), StyleNameLess);
    for (TStyle* style : fit) InsertMenuItemByPath(menu, new TShapeStylePopupItem(style, StyleMenuClick(purpose), this));
}

// The object and shape menus exist twice, as a button's pop-up and as an item of the main menu,
// and both copies get the same styles.
void TMainForm::FillStyleMenus() {
    FillStyleMenu(NewObjectStylePopup, smpNewObject);
    FillStyleMenu(AddShapeStylePopup, smpNewShape);
    FillStyleMenu(ShapeStylePopup, smpChangeStyle);
    FillStyleMenu(MenusEditStartObjectCreation, smpNewObject);
    FillStyleMenu(MenusEditStartShapeCreation, smpNewShape);
}

// While something is being created the clicked style is ignored and the click only stops the
// creation. Otherwise an empty TID is passed, where StyleAddShapeClick passes the ID of an
// existing object.
void TMainForm::StyleNewObjectClick(TStyle& style) {
    TLayerEditor& editor = mapWindow_->LayerEditor();
    if (IsCreating(editor.HandlerMode()))
        editor.StopHandler();
    else
        editor.StartObjectCreation(TID(), &style, 0);
}

void TMainForm::StyleAddShapeClick(TStyle& style) {
    TLayerEditor& editor = mapWindow_->LayerEditor();
    if (IsCreating(editor.HandlerMode())) {
        editor.StopHandler();
        return;
    }
    // Tested after the stop above, so a running creation can be ended even with nothing selected.
    if (selection_->GetCount() == 0) throw Exception(MainFormNoObjectForShapeText);
    // With several objects selected, the shape goes to the first one.
    editor.StartShapeCreation(selection_->GetItem(0).ObjectID, &style, 0);
}

void TMainForm::StyleChangeClick(TStyle& style) { mapWindow_->LayerEditor().ChangeShapeStyle(&style); }

void TMainForm::OnLayerEditorStateChanged() {
    const TLayerHandlerMode state = mapWindow_->LayerEditor().HandlerMode();
    // Applied once for objects and once for shapes. While an object is being created, only the
    // object item becomes a stop command; the shape item keeps its caption and its styles.
    const auto follow = [this, state](const TCreationMenu& look, QToolButton* button, QMenu* item, QMenu* popup) {
        QAction* const action = item->menuAction();
        if (state == look.State) {
            // Without sub-items the item is a command that stops the creation.
            button->setMenu(nullptr);
            action->setText(QString::fromUtf8(look.StopCaption));
            ClearMenuItem(item);
            action->setMenu(static_cast<QMenu*>(nullptr));
        } else {
            button->setMenu(popup);
            action->setText(QString::fromUtf8(look.Caption));
            // Attaches the sub-menu again after a creation has ended; in the other cases it is
            // still in place.
            if (action->menu() != item) action->setMenu(item);
            FillStyleMenu(item, look.Purpose);
        }
    };
    follow(kObjectCreationMenu, ButtonsEditStartObjectCreation, MenusEditStartObjectCreation, NewObjectStylePopup);
    follow(kShapeCreationMenu, ButtonsEditStartShapeCreation, MenusEditStartShapeCreation, AddShapeStylePopup);
    // Without a UI context the menus above are still brought up to date, and only the announcement
    // is left out.
    if (!uiContext_) return;
    uiContext_->LayerEditorState->SetValue(static_cast<int32_t>(state));
    // Fired after the value is set, so that listeners read the new state. There may be no event
    // source.
    if (IKorvoEventSource* const events = database_->EventSource()) events->FireAppStateChangeComplete();
}

void TMainForm::OnStylesChanged(TStoredObject* object, int32_t code) {
    // Only codes that can alter a menu's contents go on: a style appended, saved or deleted.
    if (code != socAppended && code != socSaved && code != socDeleted) return;
    const auto* style = dynamic_cast<const TStyle*>(object);
    const TLayerView* const layerView = projectView_->ActiveLayerView();
    // Styles of other layers do not appear in these menus. The refill is posted as a command and
    // not done inside the notification.
    if (style && layerView && style->LayerID == layerView->Layer().ID()) PostCommand(mfcStyleMenus);
}

// ---- scale box and zoom scales

void TMainForm::UpdateZoomScaleBox() {
    ZoomScale->setText(QString::fromStdString(ZoomScaleBoxText(mapWindow_->MapNavigator().GetZoomScale())));
}

void TMainForm::ZoomScaleKeyPress() {
    double scale = 0;
    // The text is parsed before the navigator is touched, so a bad entry raises the error and
    // leaves the view as it was.
    if (!ParseZoomScaleBoxText(ZoomScale->text().toStdString(), scale)) throw Exception(ZoomScaleErrorText);
    TMatrixProjectionNavigator& navigator = mapWindow_->MapNavigator();
    // Pushed before navigating, so that the view kept is the one being left.
    navigator.PushView();
    navigator.Navigate(navigator.GetCenter(), false, scale);
    if (mapWindow_->isVisible()) mapWindow_->setFocus();
}

// Takes the denominator and navigates to its inverse about the same centre: 50000 gives a scale of
// 0.00002.
void TMainForm::ZoomScaleItemClick(double denominator) {
    // A denominator below 0 names no scale either.
    if (denominator <= 0) {
        QApplication::beep();
        return;
    }
    TMatrixProjectionNavigator& navigator = mapWindow_->MapNavigator();
    navigator.Navigate(navigator.GetCenter(), true, 1 / denominator);
}

void TMainForm::FillZoomScaleMenus() {
    // One handler serves both menus. It catches errors itself, since the menu's click has no
    // caller that could report them.
    const TZoomScaleClick click = [this](TZoomScaleItem* item) {
        try {
            ZoomScaleItemClick(item->ZoomScale());
        } catch (const std::exception& error) {
            ApplicationException(error);
        }
    };
    FillZoomScalesMenu(ZoomPopup, zoomScales_, click);
    FillZoomScalesMenu(MenusViewZoomList, zoomScales_, click);
}

// The list belongs to the project's preferences, so the menus are refilled right after it is read.
void TMainForm::LoadZoomScales() {
    LoadZoomScaleList(projectView_->Prefs(), zoomScales_);
    FillZoomScaleMenus();
}

void TMainForm::ActionsViewEditZoomListExecute() {
    TStringList list;
    // The dialog edits a copy, so cancelling leaves the current list and the menus untouched.
    list.Assign(zoomScales_);
    if (!EditZoomScaleList(list)) return;
    // Saved before the window's own list is replaced: if saving throws, zoomScales_ and the menus
    // still agree with each other.
    SaveZoomScaleList(projectView_->Prefs(), list);
    zoomScales_.Assign(list);
    FillZoomScaleMenus();
}

// ---- clip region

void TMainForm::CombineClipRegion(int32_t operation) {
    // The map is redrawn only when the selected shape really changed the region, as the result
    // tells.
    if (ClipBySelectedShape(*database_, *selection_, *projectView_, operation)) mapWindow_->InvalidateAll();
}

void TMainForm::SetClipMode(uint8_t mode) {
    projectView_->ClipMode = mode;
    mapWindow_->InvalidateAll();
}

// Empties the contour only; the clip mode and the clip styles stay as they are.
void TMainForm::ClearClipRegion() {
    projectView_->ClipContour().Clear();
    mapWindow_->InvalidateAll();
}

void TMainForm::ActionsViewClipOptionsExecute() {
    if (EditClipStyles(*projectView_)) mapWindow_->InvalidateAll();
}

// Goes further than ClearClipRegion by also resetting the mode and the styles, but does not redraw
// the map window itself.
void TMainForm::ResetClipRegion() {
    projectView_->ClipContour().Clear();
    projectView_->ClipMode = 0;
    // Defaults come first, so that what LoadClipStyles does not set keeps a defined value. In the
    // reverse order the defaults would overwrite the loaded styles.
    SetDefaultClipStyles(*projectView_);
    LoadClipStyles(*projectView_);
}

// ---- selection highlight

void TMainForm::SetSelectionHighlight(const TSelectionHighlight& settings) {
    mapWindow_->LayerEditor().SetSelectionHighlight(settings);
    // Written for the user, and only while a project is active; otherwise the settings reach the
    // layer editor but are not kept.
    if (projectView_->Active())
        projectView_->Prefs().WriteString(psUser, "", MainFormSelectionPropertiesKey, SelectionHighlightToStr(settings));
    // The UI context learns only whether the highlight is on, as 1 or 0; the other settings stay
    // with the layer editor.
    uiContext_->SelectionHighlight->SetValue(settings.Enabled ? 1 : 0);
}

void TMainForm::ToggleSelectionHighlight() {
    // The korvo:: prefix is needed because the member of the same name hides the free function
    // that returns the switched settings. Going through SetSelectionHighlight also stores the
    // change and updates the UI context.
    SetSelectionHighlight(korvo::ToggleSelectionHighlight(mapWindow_->LayerEditor().GetSelectionHighlight()));
}

TSelectionPropertiesForm* TMainForm::SelectionHighlightPopupStubPopup(const QPoint& point) {
    return ShowSelectionPropertiesForm(mapWindow_->LayerEditor().GetSelectionHighlight(), point,
                                       [form = QPointer<TMainForm>(this)](const TSelectionHighlight& settings) {
                                           // The callback holds a QPointer, so a change that
                                           // arrives after the main form has gone does nothing.
                                           if (form) form->SetSelectionHighlight(settings);
                                       });
}

} // namespace korvo
