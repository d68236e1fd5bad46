// "Установка топологических связей": recomputes the topological links of
// objects of the current layer. For each object a topology net is built of
// the object and of the nearby objects of the layers that a topological
// relation ties to the current layer; the object's links on the server are
// replaced by the objects that share an edge with it in that net. Each
// replacement is sent at once, outside any data transaction.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/ControlGroups.h"
#include "baseui/FormUtils.h"
#include "baseui/Progresses.h"
#include "editing/Topo.h"
#include "model/MapObjectsClients.h"

namespace korvo {

class TGisDatabase;
class TLayer;
class TProjectMapWindow;

inline constexpr const char* AutoTopoNoLayerText = "Ошибка установки топо-связей: не задан текущий слой";
inline constexpr const char* AutoTopoNoObjectsText = "Не найдено ни одного объекта";
inline constexpr const char* AutoTopoAbortedText = "Операция установки топологических связей прервана.";
inline constexpr const char* AutoTopoAbortQuestion = "Прервать установку топологических связей. Вы уверены ?";
inline constexpr const char* AutoTopoDoneText = "Установка топологических связей завершена.";

// The other layers of the topological relations of layerID (the layer itself
// for a relation with itself), each once, in the order of the relations.
std::vector<ComPtr<TLayer>> RelatedTopoLayers(TGisDatabase& database, const std::string& layerID);

// One net and one rectangle enumerator for a whole run.
class TAutoTopoLinker {
public:
    TAutoTopoLinker(TGisDatabase& database, std::vector<ComPtr<TLayer>> relatedLayers);

    // Called after each candidate object is added (messages, abort check).
    std::function<void()> AfterCandidate;
    // Replaces the object's links by the objects sharing an edge with it; the linked IDs.
    std::vector<std::string> Process(const std::string& objectID);

private:
    TGisDatabase& database_;
    std::vector<ComPtr<TLayer>> related_;
    Topo::TTopoNet net_;
    TIntersectedObjectEnum enum_;
};

class TAutoTopoLinksForm : public TExForm {
    Q_OBJECT
public:
    explicit TAutoTopoLinksForm(QWidget* parent = nullptr);
    ~TAutoTopoLinksForm() override;

    QRadioButton* SelectedBtn;
    QRadioButton* VisibleBtn;
    QRadioButton* AllBtn;
    QLabel* ProgressLabel;
    QProgressBar* ProgressBar;
    QPushButton* OkBtn;
    QPushButton* CancelBtn;
    QPushButton* AbortBtn;

    void Init(TProjectMapWindow* window);
    // "ОК": the run; errors are shown and the dialog stays open.
    void Execute();
    // "Прервать".
    void RequestAbort() noexcept { abort_ = true; }
    void reject() override;

    // The objects of the chosen scope, in order.
    std::vector<std::string> ObjectsToProcess();

private:
    void Run();
    void CheckAbort();

    TProjectMapWindow* window_ = nullptr;
    bool abort_ = false;
    TProgress progress_;
    TControlGroup scope_;
};

} // namespace korvo
