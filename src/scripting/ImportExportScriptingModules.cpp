// Module files, copying marked modules between engines, and the import and
// export window.
#include "scripting/ImportExportScriptingModules.h"

#include <QActionGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "base/ZeSysUtilsStreams.h"
#include "geometry/Geomet.h"
#include "platform/Exceptions.h"
#include "platform/UIServices.h"
#include "scripting/ScriptingEnginesRes.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// Moves chosen program modules between a scripting engine and a module file by way of marks on a
// tree. The tree is filled from the engine itself for export and from a temporary engine loaded
// from the file for import; a node's image index is its mark. On OK the tree is walked, and marked
// modules are copied through their stored records into another engine, which for export is then
// written to disk. InitExport or InitImport has to come before OkClick, since they set the mode,
// the engine and the tree. Nodes refer to items of the engine they were built from, so that engine
// must outlive them.
constexpr char kExportCaption[] = "Экспорт программных модулей";
constexpr char kImportCaption[] = "Импорт программных модулей";
constexpr char kExportInfo[] = "Отметьте программные модули, которые необходимо экспортировать и нажмите "
                               "кнопку \"Экспорт...\".";
constexpr char kImportInfo[] = "Отметьте программные модули, которые необходимо импортировать и нажмите "
                               "кнопку \"ОК\".";
constexpr char kExportOk[] = "Экспорт...";
constexpr char kImportOk[] = "ОК";
constexpr char kNoExportRights[] = "У Вас нет прав на экспорт данного модуля";

// The mark is kept nowhere but in the node's image role. A node without an image gives -1, which
// equals no mark and so counts as not marked.
int MarkNodeImage(const QTreeWidgetItem* node) {
    const QVariant image = node->data(0, TreeImageIndexRole);
    return image.isValid() ? image.toInt() : -1;
}

bool IsMarkedImage(int image) {
    return image == seiMarked || image == seiMarkedClosed;
}

// Module nodes show their mark and closed state only.
void ResetModuleMarks(QTreeWidgetItem* node) {
    // Replaces the image that FillNode gave, so every module starts unmarked, with the closed flag
    // choosing between the two unmarked images.
    if (auto* const module = dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(node))) {
        SetNodeImage(node, module->Closed() ? seiClosedNotMarked : seiNotMarked);
        node->setData(0, EngineOverlayRole, QVariant());
        SetNodeBold(node, false);
    }
    // Folders keep their own image; the walk only passes through them to reach modules at any
    // depth.
    for (int i = 0; i < node->childCount(); ++i) ResetModuleMarks(node->child(i));
}

// Runs what a control event asked; errors reach the user in the error box.
template <class F> void RunModulesFormAction(F&& action) {
    // Qt does not support exceptions thrown out of a slot, so they have to be caught before
    // control returns to the event loop.
    try {
        action();
    } catch (const std::exception& e) {
        UIServices().ShowError(e.what());
    }
}

} // namespace

void LoadScriptingModuleFile(TScriptingEngine& engine, const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    // Read as signed and cast back to the unsigned value that was stored: a read of -1 becomes
    // 65535. It has to be read before the storage stream that follows it.
    const auto version = static_cast<uint16_t>(StreamReadSmallInt(file));
    // Must be alive while the storage is read, because module content is decoded under the version
    // set here. Its scope ends with the function, also when loading throws.
    const Geomet::TStreamVersionSaver versionGuard(version);
    engine.SimpleStorage().LoadFromStream(file);
}

void SaveScriptingModuleFile(TScriptingEngine& engine, const std::string& fileName) {
    // Written whole in memory first, so that a failing save leaves the old file.
    TMemoryStream bytes;
    // Goes first, where LoadScriptingModuleFile expects it.
    StreamWriteSmallInt(bytes, static_cast<int16_t>(Geomet::kCurrentStreamVersion));
    engine.SimpleStorage().SaveToStream(bytes);
    // fmCreate empties an existing file, so every step that builds the bytes has to stay above
    // this line.
    TFileStream file(fileName, fmCreate);
    file.WriteBuffer(bytes.Memory(), bytes.Size());
}

bool HasMarkedScriptingNode(const QTreeWidgetItem* node) {
    // A module answers for itself alone; any other node counts as marked when something beneath it
    // is. An empty folder gives false and is therefore not copied.
    if (dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(node))) return IsMarkedImage(MarkNodeImage(node));
    for (int i = 0; i < node->childCount(); ++i)
        if (HasMarkedScriptingNode(node->child(i))) return true;
    return false;
}

ComPtr<TScriptingEngineModule> CopyScriptingEngineModule(const TScriptingEngineModule& source,
                                                         TScriptingEngine& engine) {
    const ComPtr<TScriptingEngineModule> copy(new TScriptingEngineModule(engine, {}, {}));
    TMemoryStream record;
    source.SaveToStream(record);
    // Writing left the position at the end of the record; without the rewind the load would start
    // there and find no data.
    record.SetPosition(0);
    copy->LoadFromStream(record);
    // Set after the load, so that nothing read from the record can replace the new identifier. An
    // engine without a storage gives the copy an empty one.
    copy->SetID(engine.Storage() ? engine.Storage()->NewModuleID() : std::string());
    return copy;
}

// Recurses down the tree and mirrors its marked part below folder. If folder A holds a marked M1
// and an unmarked M2, the destination gets a new folder A with a copy of M1 only.
void CopyMarkedScriptingItems(QTreeWidgetItem* node, TScriptingEngineFolder& folder) {
    TScriptingEngine& engine = folder.Engine();
    TScriptingEngineItem* const item = EngineNodeItem(node);
    if (auto* const source = dynamic_cast<TScriptingEngineModule*>(item)) {
        const int image = MarkNodeImage(node);
        if (!IsMarkedImage(image)) return;
        const ComPtr<TScriptingEngineModule> copy = CopyScriptingEngineModule(*source, engine);
        // Closes the copy and leaves the source as it is. A source that is already closed brings
        // the flag along in its record.
        if (image == seiMarkedClosed) copy->SetClosed(true);
        engine.AddItem(copy.Get(), &folder);
    } else if (dynamic_cast<TScriptingEngineFolder*>(item) && HasMarkedScriptingNode(node)) {
        // Only the name is taken over here; the contents come from the recursion, so unmarked
        // modules and folders without marks drop out.
        const ComPtr<TScriptingEngineFolder> copy(new TScriptingEngineFolder(engine, item->Name()));
        engine.AddItem(copy.Get(), &folder);
        for (int i = 0; i < node->childCount(); ++i) CopyMarkedScriptingItems(node->child(i), *copy);
    }
}

// ---- TImportExportScriptingModulesForm

TImportExportScriptingModulesForm::TImportExportScriptingModulesForm(QWidget* parent)
    : TExForm(parent),
      info_(new QLabel(this)),
      modules_(new TXTreeView(this)),
      ok_(new QPushButton(this)),
      cancel_(new QPushButton(QString::fromUtf8("Отмена"), this)),
      menusMark_(new QMenu(this)) {
    LoadScriptingEngineImages(images_);
    info_->setWordWrap(true);
    auto* const bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    modules_->setHeaderHidden(true);
    modules_->SetImages(&images_);

    auto* const buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(info_);
    layout->addWidget(bevel);
    layout->addWidget(modules_, 1);
    layout->addLayout(buttons);
    resize(420, 480);

    // The captions speak only of export, because both places that pop this menu up test for export
    // mode first.
    markNone_ = menusMark_->addAction(QString::fromUtf8("Не экспортировать"));
    markNormal_ = menusMark_->addAction(QString::fromUtf8("Экспортировать"));
    markClosed_ = menusMark_->addAction(QString::fromUtf8("Экспортировать закрытым"));
    // An action group is exclusive by default, so checking one of the three marks clears the other
    // two.
    auto* const group = new QActionGroup(menusMark_);
    for (QAction* const item : {markNone_, markNormal_, markClosed_}) {
        item->setCheckable(true);
        group->addAction(item);
        // Uses triggered and not toggled, because the setChecked calls in PrepareMarkMenu must not
        // run MarkMenuChosen.
        connect(item, &QAction::triggered, this, [this, item] { RunModulesFormAction([&] { MarkMenuChosen(item); }); });
    }
    menusMark_->addSeparator();
    find_ = menusMark_->addAction(QString::fromUtf8("Найти"));
    connect(find_, &QAction::triggered, this, [this] { FindInVclTreeView(modules_, &images_, {}); });

    modules_->SetOnIconClick([this](QObject*, QTreeWidgetItem* node, Qt::MouseButton button, Qt::KeyboardModifiers,
                                    int, int) {
        if (button == Qt::LeftButton) RunModulesFormAction([&] { MarkNode(node); });
    });
    modules_->SetOnMouseOverIcon([this](QObject*, QTreeWidgetItem* node, Qt::KeyboardModifiers, int, int) {
        if (NodeModule(node))
            modules_->viewport()->setCursor(Qt::PointingHandCursor);
        else
            modules_->viewport()->unsetCursor();
    });
    modules_->SetOnKeyPress([this](QObject*, char16_t& key) {
        if (key != u' ') return;
        if (QTreeWidgetItem* const node = modules_->currentItem(); NodeModule(node)) {
            // A zeroed key counts as handled. On a folder the key is left alone.
            key = 0;
            RunModulesFormAction([&] { MarkNode(node); });
        }
    });
    modules_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(modules_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The menu works on the current node; the pointer position only places it. On a folder it
        // opens too, but there the three marks do nothing.
        QTreeWidgetItem* const node = modules_->currentItem();
        if (mode_ != TMode::Export || !node) return;
        PrepareMarkMenu(node);
        menusMark_->popup(modules_->viewport()->mapToGlobal(at));
    });
    connect(ok_, &QPushButton::clicked, this, [this] { RunModulesFormAction([&] { OkClick(); }); });
    connect(cancel_, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
}

TImportExportScriptingModulesForm::~TImportExportScriptingModulesForm() {
    // The nodes point at the engines' items: they go first.
    modules_->clear();
}

void TImportExportScriptingModulesForm::InitExport(TScriptingEngine& engine) {
    setWindowTitle(QString::fromUtf8(kExportCaption));
    info_->setText(QString::fromUtf8(kExportInfo));
    ok_->setText(QString::fromUtf8(kExportOk));
    mode_ = TMode::Export;
    // Holds a reference, so the engine stays alive as long as the tree shows its items.
    engine_ = ComPtr<TScriptingEngine>(&engine);
    FillTree(engine);
}

void TImportExportScriptingModulesForm::InitImport(TScriptingEngine& engine, const std::string& fileName) {
    setWindowTitle(QString::fromUtf8(kImportCaption));
    info_->setText(QString::fromUtf8(kImportInfo));
    ok_->setText(QString::fromUtf8(kImportOk));
    // The file is read into an engine of its own, so the target is not touched before OK and a
    // cancelled import changes nothing in it.
    const ComPtr<TScriptingEngine> temp(new TScriptingEngine(engine.Site(), engine.AccessControl()));
    // May throw; the mode and both engine members are set only once the file has been read.
    LoadScriptingModuleFile(*temp, fileName);
    mode_ = TMode::Import;
    engine_ = ComPtr<TScriptingEngine>(&engine);
    tempEngine_ = temp;
    FillTree(*temp);
}

void TImportExportScriptingModulesForm::FillTree(TScriptingEngine& engine) {
    modules_->clear();
    const TScriptingEngineItemList& items = engine.Root().Items();
    for (int i = 0; i < items.Count(); ++i) {
        auto* const node = new TXTreeNode();
        modules_->addTopLevelItem(node);
        items.Item(i)->FillNode(node);
        // Has to follow FillNode: it finds the modules through the items set on the nodes and
        // overwrites their images.
        ResetModuleMarks(node);
    }
    UpdateOk();
}

TScriptingEngineModule* TImportExportScriptingModulesForm::NodeModule(const QTreeWidgetItem* node) const {
    return dynamic_cast<TScriptingEngineModule*>(EngineNodeItem(node));
}

void TImportExportScriptingModulesForm::UpdateOk() {
    bool marked = false;
    // Stops at the first marked node. An empty tree leaves OK disabled.
    for (int i = 0; i < modules_->topLevelItemCount() && !marked; ++i)
        marked = HasMarkedScriptingNode(modules_->topLevelItem(i));
    ok_->setEnabled(marked);
}

void TImportExportScriptingModulesForm::MarkNode(QTreeWidgetItem* node) {
    TScriptingEngineModule* const module = NodeModule(node);
    if (!module) return;
    // An open module has three choices, so it gets the menu. A closed one can only go out closed,
    // which leaves a plain toggle.
    if (mode_ == TMode::Export && !module->Closed()) {
        PrepareMarkMenu(node);
        const QRect rect = modules_->visualItemRect(node);
        // Puts the menu under the node, 18 pixels left of its text: with the node at 40 and images
        // 16 wide, the text starts at 40 + 16 + 4 = 60 and the menu opens at 42.
        const int textLeft = rect.left() + images_.Width() + 4;
        menusMark_->popup(modules_->viewport()->mapToGlobal(QPoint(textLeft - 18, rect.bottom())));
        return;
    }
    static constexpr struct {
        int from, to;
    } kToggles[] = {{seiNotMarked, seiMarked},
                    {seiMarked, seiNotMarked},
                    {seiClosedNotMarked, seiMarkedClosed},
                    {seiMarkedClosed, seiClosedNotMarked}};
    // Read once before the loop, so the reverse row cannot undo the swap. An image missing from
    // the table stays as it is.
    const int image = MarkNodeImage(node);
    for (const auto& toggle : kToggles)
        if (toggle.from == image) {
            SetNodeImage(node, toggle.to);
            break;
        }
    modules_->update();
    UpdateOk();
}

void TImportExportScriptingModulesForm::PrepareMarkMenu(QTreeWidgetItem* node) {
    // Kept for MarkMenuChosen, which runs later, when the user picks an item; popup does not wait
    // for the choice.
    markNode_ = node;
    markNone_->setIcon(QIcon(images_.Image(seiNotMarked)));
    markNormal_->setIcon(QIcon(images_.Image(seiMarked)));
    markClosed_->setIcon(QIcon(images_.Image(seiMarkedClosed)));
    const TScriptingEngineModule* const module = NodeModule(node);
    // A closed module cannot be marked for export as an open one.
    markNormal_->setEnabled(!module || !module->Closed());
    const int image = MarkNodeImage(node);
    markNone_->setChecked(image == seiNotMarked || image == seiClosedNotMarked);
    markNormal_->setChecked(image == seiMarked);
    markClosed_->setChecked(image == seiMarkedClosed);
}

void TImportExportScriptingModulesForm::MarkMenuChosen(QAction* item) {
    TScriptingEngineModule* const module = NodeModule(markNode_);
    if (!module) return;
    // Thrown before the image changes, so a refused module keeps the mark it had. Without access
    // control nothing is asked.
    if (module->AccessControl() && !module->HasRights(kModuleRightView)) throw Exception(kNoExportRights);
    const int image = item == markNormal_ ? seiMarked : item == markClosed_ ? seiMarkedClosed : seiNotMarked;
    SetNodeImage(markNode_, image);
    modules_->update();
    UpdateOk();
}

void TImportExportScriptingModulesForm::ExportToFile(const std::string& fileName) {
    // Collecting the copies in a throwaway engine means that saving its storage writes the marked
    // modules and their folders, and nothing else.
    const ComPtr<TScriptingEngine> temp(new TScriptingEngine(engine_->Site(), nullptr));
    for (int i = 0; i < modules_->topLevelItemCount(); ++i)
        CopyMarkedScriptingItems(modules_->topLevelItem(i), temp->Root());
    SaveScriptingModuleFile(*temp, fileName);
}

void TImportExportScriptingModulesForm::OkClick() {
    if (mode_ == TMode::Export) {
        TOpenFileRequest request;
        request.Caption = kExportCaption;
        request.Filter = kScriptingModuleFileFilter;
        request.DefaultExt = "kvm";
        request.FileMustExist = false;
        // Cancelling the file dialog leaves the window open with its marks.
        if (!UIServices().SaveFileDialog(request)) return;
        ExportToFile(request.FileName);
    } else {
        for (int i = 0; i < modules_->topLevelItemCount(); ++i)
            CopyMarkedScriptingItems(modules_->topLevelItem(i), engine_->Root());
    }
    // Not reached when writing or copying throws, so the window stays open behind the error box.
    SetModalResult(mrOk);
}

} // namespace korvo
