// The events window and the generation of event handlers.
#include "scripting/ScriptingEvents.h"

#include <QFont>
#include <QVBoxLayout>

#include "scripting/ScriptPrograms.h"
#include "scripting/ScriptingEnginesRes.h"

namespace korvo {

namespace {

// The holder's address as node data; nodes own their holders.
constexpr int kEventHolderRole = Qt::UserRole + 0x720;

// Frees the holders of a whole subtree, children first. Category nodes yield a null holder, which
// delete ignores.
void FreeEventHolders(QTreeWidgetItem* node) {
    for (int i = 0; i < node->childCount(); ++i) FreeEventHolders(node->child(i));
    delete EventInfoHolder(node);
    // The node outlives its holder for a while. With the data cleared, a selection change during
    // the tree's clearing finds null here and not a freed address.
    node->setData(0, kEventHolderRole, QVariant());
}

} // namespace

TZeEventInfoHolder* EventInfoHolder(const QTreeWidgetItem* node) {
    if (!node) return nullptr;
    // A node without this data gives an invalid QVariant, whose value<void*>() is null; that is
    // how category nodes are told from event nodes.
    return static_cast<TZeEventInfoHolder*>(node->data(0, kEventHolderRole).value<void*>());
}

TScriptingEventsForm::TScriptingEventsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("ScriptingEventsForm");
    setWindowTitle(QString::fromUtf8("Список объектов и событий"));
    SetFormPosition(this, poMainFormCenter);
    auto* const layout = new QVBoxLayout(this);
    events_ = new TXTreeView(this);
    events_->setObjectName("Events");
    events_->setHeaderHidden(true);
    LoadScriptingIdeActionImages(eventsImages_);
    events_->SetImages(&eventsImages_);
    layout->addWidget(events_);
    layout->addLayout(NewDialogButtons(this, ok_, &cancel_));
    ok_->setObjectName("OK");
    cancel_->setObjectName("Cancel");
    connect(ok_, &QPushButton::clicked, this, [this] {
        // OK closes the window only with an event selected, so a caller that sees mrOk can expect
        // a holder.
        if (SelectedEvent()) SetModalResult(mrOk);
    });
    connect(events_, &QTreeWidget::currentItemChanged, this, [this] { UpdateOk(); });
    connect(events_, &QTreeWidget::itemDoubleClicked, this, [this] {
        // A double click on a category must keep its usual expanding and collapsing, so it closes
        // the window only when an event is current.
        if (ok_->isVisible() && SelectedEvent()) SetModalResult(mrOk);
    });
    resize(360, 420);
    // Nothing is selected yet, so this hides OK until an event node becomes current.
    UpdateOk();
}

TScriptingEventsForm::~TScriptingEventsForm() {
    // The tree stores plain addresses and Qt does not delete what they point to. This has to run
    // here, while events_ still exists: the child widgets go later, in the base destructor.
    for (int i = 0; i < events_->topLevelItemCount(); ++i) FreeEventHolders(events_->topLevelItem(i));
}

void TScriptingEventsForm::Fill(std::span<TZeEventSource* const> sources, const std::string& language,
                                const std::string& source, const std::string& handlerName) {
    // Fill may be called again on a filled tree; the old holders must be freed before clear()
    // deletes the nodes that lead to them.
    for (int i = 0; i < events_->topLevelItemCount(); ++i) FreeEventHolders(events_->topLevelItem(i));
    events_->clear();
    language_ = language;
    // Stored before the nodes are built, because FillList calls HandlerExists, which searches
    // source_.
    source_ = source;
    QTreeWidgetItem* match = nullptr;
    for (TZeEventSource* const eventSource : sources) {
        if (!eventSource) continue;
        // A later source's match replaces an earlier one, but a source without a match leaves it
        // alone.
        if (QTreeWidgetItem* const found = FillList(nullptr, eventSource->Catalogue(), handlerName)) match = found;
    }
    if (match) {
        events_->setCurrentItem(match);
        events_->scrollToItem(match);
    }
    UpdateOk();
}

// Builds one catalogue level under parent (null for the top level) and recurses into its
// categories. Categories come before the level's own events, so a match among those events wins
// over one found deeper.
QTreeWidgetItem* TScriptingEventsForm::FillList(QTreeWidgetItem* parent, const TZeEventInfoList& list,
                                                const std::string& handlerName) {
    QTreeWidgetItem* match = nullptr;
    for (int i = 0; i < list.ChildCount(); ++i) {
        const TZeEventInfoList* const child = list.GetChild(i);
        QTreeWidgetItem* const node = events_->AddNode(parent, child->Name());
        SetNodeImage(node, kEventCategoryImage);
        if (QTreeWidgetItem* const found = FillList(node, *child, handlerName)) match = found;
        node->setExpanded(true);
    }
    for (const TZeEventInfo& info : list.Entries()) {
        QTreeWidgetItem* const node = events_->AddNode(parent, info.Caption);
        SetNodeImage(node, kEventImage);
        // The holder copies the entry's texts, so the node does not depend on the catalogue
        // staying unchanged.
        auto* const holder = new TZeEventInfoHolder(info);
        node->setData(0, kEventHolderRole, QVariant::fromValue(static_cast<void*>(holder)));
        if (HandlerExists(*holder)) {
            QFont font = node->font(0);
            font.setBold(true);
            node->setFont(0, font);
        }
        if (info.HandlerName == handlerName) match = node;
    }
    return match;
}

const TZeEventInfoHolder* TScriptingEventsForm::SelectedEvent() const {
    return EventInfoHolder(events_->currentItem());
}

bool TScriptingEventsForm::HandlerExists(const TZeEventInfoHolder& holder) const {
    return FindProcedure(source_, holder.HandlerName) >= 0;
}

void TScriptingEventsForm::UpdateOk() {
    const TZeEventInfoHolder* const holder = SelectedEvent();
    ok_->setVisible(holder != nullptr);
    ok_->setDefault(holder != nullptr);
    ok_->setAutoDefault(holder != nullptr);
    // Without an event the old caption stays, as the button is hidden then.
    if (holder)
        ok_->setText(QString::fromUtf8(HandlerExists(*holder) ? "Перейти к обработчику" : "Создать обработчик"));
}

bool ShowScriptEvents(std::span<TZeEventSource* const> sources, const std::string& language,
                      const std::string& source, std::string& handlerName) {
    TScriptingEventsForm form(DefaultOwnerWnd());
    form.Fill(sources, language, source, handlerName);
    if (form.ShowModal() != mrOk) return false;
    const TZeEventInfoHolder* const holder = form.SelectedEvent();
    if (!holder) return false;
    // The holder belongs to a node of the local form, so the name is copied out before the form is
    // destroyed.
    handlerName = holder->HandlerName;
    return true;
}

std::string AppendEventHandler(std::span<TZeEventSource* const> sources, const std::string& language,
                               const std::string& source, const std::string& handlerName) {
    TZeEventInfo entry;
    for (TZeEventSource* const eventSource : sources)
        if (eventSource && eventSource->Catalogue().FindEntry(handlerName, entry)) break;
    // The loop does not keep FindEntry's answer, so a hit is recognised by the name in entry. With
    // no hit the template gets an empty description and empty parameters.
    const bool found = entry.HandlerName == handlerName;
    return source + "\r" +
           ProcedureTemplate(language, found ? entry.Description : std::string(), handlerName,
                             found ? entry.Params : std::string());
}

} // namespace korvo
