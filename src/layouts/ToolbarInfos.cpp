// The toolbar layout store over the four toolbar areas of a QMainWindow.
#include "layouts/ToolbarInfos.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>

#include <algorithm>
#include <map>
#include <set>

#include "base/ZeSysUtilsStreams.h"
#include "baseui/FormUtils.h"
#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "render/UserPrefs.h"

namespace korvo {

namespace {

// Carries the layout of a window's toolbars between the live QMainWindow, a list of records looked
// up by toolbar name, and a stream or preference keys. Capturing and loading both fill the records
// through Obtain, so a known name is overwritten and records of other names stay. Nothing moves in
// the window until ApplyToolbars, which first sorts the toolbars into floating and docked ones and
// then rebuilds each area line by line. The window may be destroyed before this object, so the
// public methods test the pointer before they use it.
struct TToolbarDockName {
    const char* Name;
    Qt::ToolBarArea Area;
};
constexpr TToolbarDockName kToolbarDocks[] = {{kTopDockName, Qt::TopToolBarArea},
                                              {kBottomDockName, Qt::BottomToolBarArea},
                                              {kLeftDockName, Qt::LeftToolBarArea},
                                              {kRightDockName, Qt::RightToolBarArea}};

// Lines of the top and bottom areas are stacked by y, those of the side areas by x; Capture
// chooses its axis by this.
bool IsHorizontalArea(Qt::ToolBarArea area) {
    return area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}

// Runs body; an error goes to the application's handler.
template <class Body> void HandToApplication(Body&& body) {
    // What the body finished before the error stays done; only the rest of it is skipped.
    try {
        body();
    } catch (const std::exception& error) {
        ShowFormError(error);
    }
}

// Where one docked toolbar goes.
struct TToolbarSlot {
    // Row only orders the slots and shows where a new line begins, so gaps between row numbers do
    // not matter.
    int32_t Row;
    int32_t Pos;
    QToolBar* Toolbar;
    bool Visible;
};

} // namespace

// isVisible would be false for every toolbar of a window not shown yet, so a docked toolbar is
// asked relative to its parent. A floating one is a window itself and has only its own hidden flag
// to go by.
bool ToolbarShown(const QToolBar& toolbar) {
    return toolbar.isWindow() || !toolbar.parentWidget() ? !toolbar.isHidden()
                                                         : toolbar.isVisibleTo(toolbar.parentWidget());
}

// ---- Records ---------------------------------------------------------------------------

TToolbarInfo* TToolbarInfoManager::Find(const std::string& name) const {
    for (const auto& info : infos_)
        if (info->Name == name) return info.get();
    return nullptr;
}

// Each record has its own heap allocation, so the reference stays valid while the list grows; it
// ends when Clear or DropMissingToolbars removes the record.
TToolbarInfo& TToolbarInfoManager::Obtain(const std::string& name) {
    if (TToolbarInfo* info = Find(name)) return *info;
    auto info = std::make_unique<TToolbarInfo>();
    info->Name = name;
    infos_.push_back(std::move(info));
    return *infos_.back();
}

void TToolbarInfoManager::Clear() {
    HandToApplication([this] { infos_.clear(); });
}

void TToolbarInfoManager::DropMissingToolbars() {
    HandToApplication([this] {
        // With the window gone the set is empty and all records are dropped.
        std::set<std::string> present;
        for (const auto& [name, toolbar] : ListFormToolbars()) present.insert(name);
        // Runs from the back, so erasing a record does not shift those still to be visited.
        for (size_t i = infos_.size(); i-- > 0;)
            if (!present.count(infos_[i]->Name)) infos_.erase(infos_.begin() + std::ptrdiff_t(i));
    });
}

// ---- The window ------------------------------------------------------------------------

std::vector<std::pair<std::string, int>> TToolbarInfoManager::ListFormDocks() const {
    std::vector<std::pair<std::string, int>> docks;
    if (!form_) return docks;
    // The area travels as an int: ApplyAll uses it as a map key and casts it back to
    // Qt::ToolBarArea.
    for (const TToolbarDockName& dock : kToolbarDocks) docks.emplace_back(dock.Name, int(dock.Area));
    return docks;
}

std::vector<std::pair<std::string, QToolBar*>> TToolbarInfoManager::ListFormToolbars() const {
    std::vector<std::pair<std::string, QToolBar*>> toolbars;
    // findChildren searches the whole widget tree, hence the test of the parent below. A toolbar
    // without an object name has no key for a record and is left out.
    if (!form_) return toolbars;
    // Bars inside a page of the form are not the form's to place.
    for (QToolBar* toolbar : form_->findChildren<QToolBar*>())
        if (!toolbar->objectName().isEmpty() && qobject_cast<QMainWindow*>(toolbar->parentWidget()))
            toolbars.emplace_back(toolbar->objectName().toStdString(), toolbar);
    return toolbars;
}

void TToolbarInfoManager::SetWorkArea(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    hasWorkArea_ = true;
    workArea_[0] = left, workArea_[1] = top, workArea_[2] = right, workArea_[3] = bottom;
}

// Only the top left corner is tested, not the whole toolbar. With an area of 0 to 1920, a left of
// 2000 becomes 1880, -50 becomes 0, and 1900 stays although the toolbar may reach past the edge.
void TToolbarInfoManager::ClampFloating(int32_t& left, int32_t& top) const {
    int32_t area[4] = {workArea_[0], workArea_[1], workArea_[2], workArea_[3]};
    if (!hasWorkArea_) {
        const QScreen* screen = form_ && form_->screen() ? form_->screen() : QGuiApplication::primaryScreen();
        // Without a screen there is nothing to clamp to, and the position stays as given.
        if (!screen) return;
        const QRect r = screen->availableGeometry();
        // Right and bottom are one past the last pixel, as the >= tests below expect;
        // QRect::right() would give one less.
        area[0] = r.x(), area[1] = r.y(), area[2] = r.x() + r.width(), area[3] = r.y() + r.height();
    }
    if (left >= area[2])
        left = area[2] - kToolbarClampMargin;
    else if (left < area[0])
        left = area[0];
    if (top >= area[3])
        top = area[3] - kToolbarClampMargin;
    else if (top < area[1])
        top = area[1];
}

// Row: the number of lines of the area before the toolbar's; position: its
// place along the line.
void TToolbarInfoManager::Capture(QToolBar& toolbar, TToolbarInfo& info) const {
    // The caller must have checked form_, which is used below without a test.
    info.Caption = toolbar.windowTitle().toStdString();
    info.Visible = ToolbarShown(toolbar);
    // A floating toolbar leaves DockRow and DockPos as they were in the record; only the empty
    // dock name marks it as floating.
    if (toolbar.isFloating()) {
        info.DockName.clear();
        info.FloatingLeft = toolbar.geometry().x();
        info.FloatingTop = toolbar.geometry().y();
        info.FloatingWidth = toolbar.width();
        return;
    }
    const Qt::ToolBarArea area = form_->toolBarArea(&toolbar);
    // Cleared first, so that an area matching none of the four docks leaves the name empty.
    info.DockName.clear();
    for (const TToolbarDockName& dock : kToolbarDocks)
        if (dock.Area == area) info.DockName = dock.Name;
    const bool horizontal = IsHorizontalArea(area);
    const auto line = [horizontal](const QToolBar& t) { return horizontal ? t.geometry().y() : t.geometry().x(); };
    // Holds each line's coordinate once, however many toolbars share the line. With shown toolbars
    // at y 0, 0, 30 and 60 the set is 0, 30, 60, and a toolbar at y 30 gets row 1. A hidden
    // toolbar adds no line itself but still gets the number of shown lines before its own
    // coordinate.
    std::set<int> lines;
    for (const auto& [name, other] : ListFormToolbars())
        if (!other->isFloating() && form_->toolBarArea(other) == area && ToolbarShown(*other)) lines.insert(line(*other));
    info.DockRow = int32_t(std::distance(lines.begin(), lines.lower_bound(line(toolbar))));
    info.DockPos = horizontal ? toolbar.geometry().x() : toolbar.geometry().y();
}

void TToolbarInfoManager::CaptureToolbars() {
    HandToApplication([this] {
        if (!form_) return;
        for (const auto& [name, toolbar] : ListFormToolbars()) Capture(*toolbar, Obtain(name));
    });
}

void TToolbarInfoManager::ApplyToolbars() {
    HandToApplication([this] {
        if (!form_) return;
        // The docks stop re-arranging while toolbars move, also when a step fails.
        form_->setUpdatesEnabled(false);
        try {
            ApplyAll();
        } catch (...) {
            // Updates are on again before the error reaches HandToApplication, so the message
            // appears over a window that repaints.
            form_->setUpdatesEnabled(true);
            throw;
        }
        form_->setUpdatesEnabled(true);
    });
}

void TToolbarInfoManager::ApplyAll() {
    // Both lists are taken before anything moves. The loop over the toolbars only collects, so
    // every Capture in it still sees the old arrangement.
    const auto docks = ListFormDocks();
    const auto toolbars = ListFormToolbars();
    std::map<int, std::vector<TToolbarSlot>> places;
    std::vector<std::pair<QToolBar*, const TToolbarInfo*>> floating;
    for (const auto& [name, toolbar] : toolbars) {
        const TToolbarInfo* info = Find(name);
        if (!info) {
            // Toolbars without a record keep their places among the moved ones.
            if (toolbar->isFloating()) continue;
            TToolbarInfo now;
            Capture(*toolbar, now);
            places[int(form_->toolBarArea(toolbar))].push_back({now.DockRow, now.DockPos, toolbar, now.Visible});
            continue;
        }
        toolbar->setWindowTitle(QString::fromStdString(info->Caption));
        // An empty or unknown dock name finds no dock, and the toolbar is treated as floating.
        const auto dock = std::find_if(docks.begin(), docks.end(),
                                       [info](const auto& d) { return !info->DockName.empty() && d.first == info->DockName; });
        if (dock == docks.end())
            floating.emplace_back(toolbar, info);
        else
            places[dock->second].push_back({info->DockRow, info->DockPos, toolbar, info->Visible});
    }
    for (const auto& [toolbar, info] : floating) {
        int32_t left = info->FloatingLeft, top = info->FloatingTop;
        ClampFloating(left, top);
        if (!toolbar->isFloating()) {
            // The line break before the toolbar is taken out along with it, or it would stay
            // behind in the area.
            if (form_->toolBarBreak(toolbar)) form_->removeToolBarBreak(toolbar);
            form_->removeToolBar(toolbar);
            // With the Qt::Tool flag the toolbar becomes a window, so the move below is in screen
            // coordinates. setParent also hides it, which is why visibility is set last.
            toolbar->setParent(form_.data(), Qt::Tool | Qt::FramelessWindowHint);
        }
        toolbar->move(left, top);
        // A width of 0 or less means none was recorded, and the present size is kept.
        if (info->FloatingWidth > 0) toolbar->resize(info->FloatingWidth, toolbar->sizeHint().height());
        toolbar->setVisible(info->Visible);
    }
    for (auto& [area, list] : places) {
        // Stable, so toolbars with equal row and position keep the order in which the window
        // listed them.
        std::stable_sort(list.begin(), list.end(), [](const TToolbarSlot& a, const TToolbarSlot& b) {
            return a.Row != b.Row ? a.Row < b.Row : a.Pos < b.Pos;
        });
        // All toolbars of the area are taken out before the first goes back in; otherwise those
        // still waiting would mix with the ones already placed.
        for (const TToolbarSlot& slot : list) {
            if (slot.Toolbar->isFloating()) {
                slot.Toolbar->setParent(form_.data(), Qt::Widget);
            } else {
                if (form_->toolBarBreak(slot.Toolbar)) form_->removeToolBarBreak(slot.Toolbar);
                form_->removeToolBar(slot.Toolbar);
            }
        }
        for (size_t i = 0; i < list.size(); ++i) {
            // A break is added only where the row changes: rows 0, 0, 2 give two lines, the third
            // toolbar starting the second one.
            if (i > 0 && list[i].Row != list[i - 1].Row) form_->addToolBarBreak(Qt::ToolBarArea(area));
            form_->addToolBar(Qt::ToolBarArea(area), list[i].Toolbar);
            // Taking a toolbar out hid it, so it is shown again only after it has its place.
            list[i].Toolbar->setVisible(list[i].Visible);
        }
    }
}

// ---- Stream and preference forms ---------------------------------------------------------

void TToolbarInfoManager::SaveToStream(TStream& stream) const {
    // No record count is written: the reader goes on to the end of the stream, so nothing else may
    // follow the records.
    StreamWriteInteger(stream, 1);
    for (const auto& info : infos_) {
        StreamWriteStr(stream, info->Name);
        StreamWriteStr(stream, info->Caption);
        StreamWriteByte(stream, info->Visible ? 1 : 0);
        StreamWriteStr(stream, info->DockName);
        for (int32_t value : {info->DockRow, info->DockPos, info->FloatingLeft, info->FloatingTop, info->FloatingWidth})
            StreamWriteInteger(stream, value);
    }
}

void TToolbarInfoManager::LoadFromStream(TStream& stream) {
    if (stream.Position() >= stream.Size()) return;
    version_ = StreamReadInteger(stream);
    // Records merge into the list: a name that comes twice keeps its last record, and those read
    // before an error stay.
    while (stream.Position() < stream.Size()) {
        // A record is taken only once it was read whole.
        TToolbarInfo read;
        read.Name = StreamReadStr(stream);
        read.Caption = StreamReadStr(stream);
        read.Visible = StreamReadByte(stream) != 0;
        read.DockName = StreamReadStr(stream);
        for (int32_t* value : {&read.DockRow, &read.DockPos, &read.FloatingLeft, &read.FloatingTop, &read.FloatingWidth})
            *value = StreamReadInteger(stream);
        Obtain(read.Name) = read;
    }
}

namespace {

// Index 10 gives "\ToolbarA" and index 16 gives "\Toolbar10"; reading and writing share this
// function so that the keys agree.
std::string ToolbarPrefsKey(const std::string& key, size_t index) {
    return key + "\\Toolbar" + IntToHex(index, 1);
}

} // namespace

void TToolbarInfoManager::WriteToPrefs(const std::string& key, TUserPrefs& prefs) const {
    // Keys of an earlier, longer list are not removed here; the count keeps the reader from
    // reaching them.
    prefs.WriteInteger(key + "\\ToolbarCount", int32_t(infos_.size()));
    for (size_t i = 0; i < infos_.size(); ++i) {
        const TToolbarInfo& info = *infos_[i];
        const std::string k = ToolbarPrefsKey(key, i);
        prefs.WriteString(k + "\\Name", info.Name);
        prefs.WriteString(k + "\\Caption", info.Caption);
        prefs.WriteBoolean(k + "\\Visible", info.Visible);
        prefs.WriteString(k + "\\DocName", info.DockName);
        prefs.WriteInteger(k + "\\DocRow", info.DockRow);
        prefs.WriteInteger(k + "\\DocPos", info.DockPos);
        prefs.WriteString(k + "\\FloatingPosition",
                          std::to_string(info.FloatingLeft) + " " + std::to_string(info.FloatingTop));
        prefs.WriteInteger(k + "\\FloatingWidth", info.FloatingWidth);
    }
}

void TToolbarInfoManager::ReadFromPrefs(const std::string& key, TUserPrefs& prefs) {
    version_ = 1;
    const int32_t count = prefs.ReadInteger(key + "\\ToolbarCount", 0);
    for (int32_t i = 0; i < count; ++i) {
        const std::string k = ToolbarPrefsKey(key, size_t(i));
        const std::string name = prefs.ReadString(k + "\\Name", "");
        // A gap in the keys skips that entry only, not the ones after it.
        if (name.empty()) continue;
        TToolbarInfo& info = Obtain(name);
        info.Caption = prefs.ReadString(k + "\\Caption", name);
        info.Visible = prefs.ReadBoolean(k + "\\Visible", true);
        info.DockName = prefs.ReadString(k + "\\DocName", "");
        info.DockRow = prefs.ReadInteger(k + "\\DocRow", 0);
        info.DockPos = prefs.ReadInteger(k + "\\DocPos", 0);
        // "120 45" splits at the first blank into left 120 and top 45. Trimming first keeps a
        // leading blank from being taken for the separator. Without a separator both values stay
        // as the record had them, and a part that is no number keeps its old value.
        const std::string position = Trim(prefs.ReadString(k + "\\FloatingPosition", ""));
        const size_t blank = position.find(' ');
        if (blank != std::string::npos) {
            info.FloatingLeft = StrToIntDef(position.substr(0, blank), info.FloatingLeft);
            info.FloatingTop = StrToIntDef(Trim(position.substr(blank + 1)), info.FloatingTop);
        }
        info.FloatingWidth = prefs.ReadInteger(k + "\\FloatingWidth", 0);
    }
}

} // namespace korvo
