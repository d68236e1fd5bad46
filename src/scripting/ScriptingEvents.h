// The events window: the catalogue of the events that a module's scripts can
// handle, one subtree per event source, where the script author picks the
// event to go to or to write a handler for.
//
// Category nodes carry no holder; event nodes own a TZeEventInfoHolder (a
// copy of the catalogue entry), freed with the node. An event node is bold
// when the source text already declares a procedure of its handler name. OK
// is shown only on an event node, captioned by whether the handler exists.
// Also here: the text of a new handler built from the sources' catalogues.
// Main thread only.
#pragma once

#include <QPushButton>
#include <QTreeWidgetItem>

#include <span>
#include <string>

#include "baseui/FormUtils.h"
#include "baseui/ImageLists.h"
#include "baseui/xTreeView.h"
#include "scripting/ZeEvents.h"

namespace korvo {

// Image numbers of the events tree.
constexpr int kEventCategoryImage = 2;
constexpr int kEventImage = 10;

// The data of one event node.
class TZeEventInfoHolder {
public:
    explicit TZeEventInfoHolder(const TZeEventInfo& info)
        : HandlerName(info.HandlerName), Caption(info.Caption), Description(info.Description) {}

    std::string HandlerName;
    std::string Caption;
    std::string Description;
};

// The node's holder; nil on category nodes.
TZeEventInfoHolder* EventInfoHolder(const QTreeWidgetItem* node);

class TScriptingEventsForm : public TExForm {
    Q_OBJECT
public:
    explicit TScriptingEventsForm(QWidget* parent = nullptr);
    ~TScriptingEventsForm() override;

    TXTreeView* Events() const { return events_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    // Fills the tree from the sources' catalogues in order and selects the
    // last event node of handlerName.
    void Fill(std::span<TZeEventSource* const> sources, const std::string& language, const std::string& source,
              const std::string& handlerName);
    // The selected event node's holder; nil when a category or nothing is selected.
    const TZeEventInfoHolder* SelectedEvent() const;
    // Whether the text declares the handler of the holder's event.
    bool HandlerExists(const TZeEventInfoHolder& holder) const;

private:
    QTreeWidgetItem* FillList(QTreeWidgetItem* parent, const TZeEventInfoList& list, const std::string& handlerName);
    void UpdateOk();

    TXTreeView* events_;
    TImageList eventsImages_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::string language_;
    std::string source_;
};

// Shows the window; true on OK with handlerName set to the chosen event's
// handler name, false with handlerName unchanged.
bool ShowScriptEvents(std::span<TZeEventSource* const> sources, const std::string& language,
                      const std::string& source, std::string& handlerName);

// The text after generating the handler of handlerName: a carriage return and
// the language's template appended, with the description and parameters of
// the first catalogue entry of that name (empty when there is none).
std::string AppendEventHandler(std::span<TZeEventSource* const> sources, const std::string& language,
                               const std::string& source, const std::string& handlerName);

} // namespace korvo
