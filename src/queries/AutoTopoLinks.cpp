// The automatic topological links: related layers, the per-object net and
// the dialog that runs it over the chosen objects.
#include "queries/AutoTopoLinks.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "baseui/LongOperations.h"
#include "baseui/Prompter.h"
#include "editing/ProjectMapWindows.h"
#include "model/Areas.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/MapObjects.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "model/TopoLinks.h"
#include "platform/Exceptions.h"
#include "platform/Lists.h"
#include "platform/SysUtils.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Finds the objects that share edges with a given object in a topology net and stores them as its
// links, for a list of objects picked in a dialog. Execute puts the dialog into its running state
// and calls Run, which collects the IDs, builds one TAutoTopoLinker and calls Process for each ID
// in turn. The work stays in the click handler: after each candidate the linker calls back into
// CheckAbort, which pumps events so that the abort button can set abort_. Errors and a confirmed
// abort leave Run as exceptions and are shown by Execute.
constexpr const char* kAutoTopoCaption = "Установка топологических связей";
// Bounds of the processed object are grown by this on each side.
constexpr double kAutoTopoMargin = 0.001;

} // namespace

// Looks at both ends of each relation. For layer A, the relations A-B, C-A and B-A give B and C; a
// relation A-A gives A itself, because the first test matches and takes the second end.
std::vector<ComPtr<TLayer>> RelatedTopoLayers(TGisDatabase& database, const std::string& layerID) {
    TLayerProvider& layers = static_cast<TLayerProvider&>(database.GetProvider(sokLayers));
    std::vector<ComPtr<TLayer>> related;
    database.GetProvider(sokRelations).ForEachWhile([&](TStoredObject* object) {
        const auto* relation = static_cast<const TRelation*>(object);
        std::string other;
        if (relation->LayerID1 == layerID) {
            other = relation->LayerID2;
        } else if (relation->LayerID2 == layerID) {
            other = relation->LayerID1;
        } else {
            // Each path of the callback returns true, so a relation of other layers or a repeated
            // layer does not end the pass.
            return true;
        }
        // The ComPtr holds the layer while the result lives. Repeats are found by comparing object
        // pointers, not IDs.
        ComPtr<TLayer> layer = layers.AcquireLayer(other);
        for (const ComPtr<TLayer>& kept : related)
            if (kept.Get() == layer.Get()) return true;
        related.push_back(std::move(layer));
        return true;
    });
    return related;
}

// Only a reference to the database is kept, so the database must outlive the linker.
TAutoTopoLinker::TAutoTopoLinker(TGisDatabase& database, std::vector<ComPtr<TLayer>> relatedLayers)
    : database_(database), related_(std::move(relatedLayers)), net_(database), enum_(database.MapObjects(), nullptr) {}

std::vector<std::string> TAutoTopoLinker::Process(const std::string& objectID) {
    // The net is shared by all calls and must be emptied first, or objects added for the previous
    // ID would take part in this one's links.
    net_.Clear();
    Topo::TTopoObject* object = net_.AddObject(objectID, 0);
    Geomet::TDRect bounds = database_.MapObjects().GetObject(objectID)->Bounds;
    // Normalized before growing, because adding the margin to swapped corners would shrink the
    // rectangle. A point at X 10 becomes the range 9.999 to 10.001, so neighbours that only touch
    // the bounds are reached despite rounding.
    bounds.Normalize();
    bounds = {bounds.X1 - kAutoTopoMargin, bounds.Y1 - kAutoTopoMargin, bounds.X2 + kAutoTopoMargin,
              bounds.Y2 + kAutoTopoMargin};
    // The IDs are gathered before anything is added to the net, so the shared enumerator is not in
    // the middle of a pass while AfterCandidate pumps events or throws.
    std::vector<std::string> candidates;
    for (const ComPtr<TLayer>& layer : related_) {
        TSector* root = layer->GetRootSector();
        if (!root) continue;
        candidates.clear();
        for (enum_.StartInRect(root, bounds, 0); enum_.Current(); enum_.Next()) candidates.push_back(enum_.Current()->ID);
        for (const std::string& id : candidates) {
            net_.AddObject(id, 0);
            if (AfterCandidate) AfterCandidate();
        }
    }
    // Walks the edges of the processed object and gathers the net's objects linked to each. The
    // pointer from the first AddObject is used here after the candidates were added, so the net
    // has to keep its objects in place.
    std::vector<Topo::TTopoNetObject*> linked;
    Topo::ForEachTopoObjectEdge(*object, [&linked](Topo::TSegmentEdge* edge) {
        Topo::CollectLinkedTopoItems(edge->Edge(), Topo::TTopoClass::Object, linked);
        return true;
    });
    TStringList ids;
    std::vector<std::string> result;
    for (Topo::TTopoNetObject* item : linked) {
        const auto* other = static_cast<const Topo::TTopoObject*>(item);
        // The object lies on its own edges and must not become a link to itself.
        if (other == object) continue;
        ids.Add(other->ObjectID);
        result.push_back(other->ObjectID);
    }
    // Having no neighbours is passed as a null list, not as an empty one. This runs even then, so
    // links from an earlier run do not stay. An exception before this line leaves the object's
    // stored links as they were.
    database_.TopoLinks().SetLinks(objectID, ids.Count() > 0 ? &ids : nullptr);
    return result;
}

TAutoTopoLinksForm::TAutoTopoLinksForm(QWidget* parent) : TExForm(parent) {
    setObjectName("AutoTopoLinksForm");
    setWindowTitle(QString::fromStdString(kAutoTopoCaption));
    SetFormPosition(this, poScreenCenter);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QString::fromStdString(" Установить топо-связи для: "), this);
    auto* groupLayout = new QVBoxLayout(group);
    SelectedBtn = new QRadioButton(QString::fromStdString("&Выделенных объектов"), group);
    VisibleBtn = new QRadioButton(QString::fromStdString("В&идимых объектов текущего слоя"), group);
    AllBtn = new QRadioButton(QString::fromStdString("В&сех объектов текущего слоя"), group);
    for (QRadioButton* button : {SelectedBtn, VisibleBtn, AllBtn}) groupLayout->addWidget(button);
    SelectedBtn->setChecked(true);
    layout->addWidget(group);
    ProgressLabel = new QLabel(this);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setTextVisible(false);
    layout->addWidget(ProgressLabel);
    layout->addWidget(ProgressBar);
    progress_.SetProgressLabel(ProgressLabel);
    progress_.SetProgressBar(ProgressBar);
    auto* row = NewDialogButtons(this, OkBtn, &CancelBtn, "ОК");
    AbortBtn = NewNamedButton(this, "AbortBtn", "Прервать");
    // Shown only during a run; reject() reads its visibility to tell whether a run goes on.
    AbortBtn->hide();
    row->addWidget(AbortBtn);
    layout->addLayout(row);
    // Execute disables this group during the run, so the scope cannot change under it.
    scope_.AddControls({group, SelectedBtn, VisibleBtn, AllBtn});
    connect(OkBtn, &QPushButton::clicked, this, [this] { Execute(); });
    connect(AbortBtn, &QPushButton::clicked, this, [this] { RequestAbort(); });
}

TAutoTopoLinksForm::~TAutoTopoLinksForm() = default;

// Without a window or a selection the first choice is disabled and the check moves to the visible
// objects, so the dialog never opens with a disabled choice checked.
void TAutoTopoLinksForm::Init(TProjectMapWindow* window) {
    window_ = window;
    const TSelectedObjectList* selection = window ? window->SelectedObjects() : nullptr;
    if (!selection || selection->GetCount() == 0) {
        SelectedBtn->setEnabled(false);
        VisibleBtn->setChecked(true);
    }
}

// Needs a window from Init, as window_ is used unchecked; Run tests it first. The selected objects
// are returned as they are, whatever layer they belong to, while the other two scopes read the
// active layer.
std::vector<std::string> TAutoTopoLinksForm::ObjectsToProcess() {
    std::vector<std::string> ids;
    if (SelectedBtn->isChecked()) {
        const TSelectedObjectList* selection = window_->SelectedObjects();
        for (int32_t i = 0; selection && i < selection->GetCount(); ++i) ids.push_back(selection->GetItem(i).ObjectID);
        return ids;
    }
    TProjectView* view = window_->ProjectView();
    const TLayerView* layerView = view ? view->ActiveLayerView() : nullptr;
    if (!layerView) throw Exception(AutoTopoNoLayerText);
    TLayer& layer = layerView->Layer();
    const TLongOperationScope wait("Формируется список объектов...", false);
    if (VisibleBtn->isChecked()) {
        TSector* root = layer.GetRootSector();
        // A layer without a root sector gives an empty list, which Run reports as no objects
        // found.
        if (!root) return ids;
        const Geomet::TDRect rect =
            window_->DeviceInfo().DeviceRectToWorldRect(TRect{0, 0, window_->width(), window_->height()});
        // The conversion from pixels to world coordinates can turn an axis over, so the corners
        // are ordered before the search.
        Geomet::TDRect normal = rect;
        normal.Normalize();
        TIntersectedObjectEnum objects(view->Database()->MapObjects(), nullptr);
        for (objects.StartInRect(root, normal, 0); objects.Current(); objects.Next()) ids.push_back(objects.Current()->ID);
    } else {
        ids = layer.GetDbClient()->MapObjects.GetLayerObjectIDs(layer.ID());
    }
    return ids;
}

// Runs after each candidate. processEvents delivers the click or Escape that sets abort_, and only
// then is the question asked. Answering no clears the flag, otherwise the next candidate would ask
// again. Answering yes throws out of Process before it replaces the current object's links; the
// objects already done keep their new ones.
void TAutoTopoLinksForm::CheckAbort() {
    QApplication::processEvents();
    if (!abort_) return;
    if (ShowMessageBox(AutoTopoAbortQuestion, kAutoTopoCaption, MB_YESNO | MB_ICONQUESTION) == IDYES)
        throw Exception(AutoTopoAbortedText);
    abort_ = false;
}

void TAutoTopoLinksForm::Run() {
    TProjectView* view = window_ ? window_->ProjectView() : nullptr;
    const TLayerView* layerView = view ? view->ActiveLayerView() : nullptr;
    // An active layer is required even for the selected objects, since the related layers are
    // taken from its relations.
    if (!layerView || !view->Database()) throw Exception(AutoTopoNoLayerText);
    const std::vector<std::string> ids = ObjectsToProcess();
    if (ids.empty()) throw Exception(AutoTopoNoObjectsText);
    TGisDatabase& database = *view->Database();
    TAutoTopoLinker linker(database, RelatedTopoLayers(database, layerView->Layer().ID()));
    linker.AfterCandidate = [this] { CheckAbort(); };
    const int32_t count = int32_t(ids.size());
    progress_.Start("", count);
    // Progress is finished on failure too, and the exception goes on to Execute. The label is set
    // after Process, so with five objects it reads 1 of 5 when the first is done.
    try {
        for (int32_t i = 0; i < count; ++i) {
            linker.Process(ids[size_t(i)]);
            ProgressLabel->setText(QString::fromStdString(Format("Объект %d из %d", {i + 1, count})));
            progress_.StepIt();
        }
    } catch (...) {
        progress_.Finish();
        throw;
    }
    progress_.Finish();
}

void TAutoTopoLinksForm::Execute() {
    // Clears a request left from an earlier run, which would otherwise bring up the abort question
    // at the first candidate.
    abort_ = false;
    OkBtn->hide();
    CancelBtn->hide();
    AbortBtn->show();
    AbortBtn->setDefault(true);
    scope_.Disable();
    bool done = false;
    // EAbort ends the run without a message, other exceptions are shown. In both cases done stays
    // false and the dialog is restored and left open for another try.
    try {
        Run();
        done = true;
    } catch (const EAbort&) {
    } catch (const std::exception& error) {
        ShowMessageBox(error.what(), kAutoTopoCaption, MB_OK | MB_ICONERROR);
    }
    AbortBtn->hide();
    OkBtn->show();
    CancelBtn->show();
    OkBtn->setDefault(true);
    scope_.Enable();
    // Enabling the group also enables the selected-objects choice, so the rule from Init is
    // applied again.
    if (!window_ || !window_->SelectedObjects() || window_->SelectedObjects()->GetCount() == 0)
        SelectedBtn->setEnabled(false);
    if (!done) return;
    ShowMessageBox(AutoTopoDoneText, kAutoTopoCaption, MB_OK | MB_ICONINFORMATION);
    // The local variable done hides the dialog's method, hence the explicit this.
    this->done(mrOk);
}

// Escape presses "Прервать" while a run goes on.
void TAutoTopoLinksForm::reject() {
    // Closing now would end the dialog under the running loop, so the request is only noted and
    // CheckAbort asks about it.
    if (AbortBtn->isVisible()) {
        RequestAbort();
        return;
    }
    TExForm::reject();
}

} // namespace korvo
