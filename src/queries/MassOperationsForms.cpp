// The mass operations wizard: its pages, navigation, the run of the chosen
// operation and the painted grids of the copy.
#include "queries/MassOperationsForms.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "baseui/ImageLists.h"
#include "baseui/Prompter.h"
#include "editing/PickStringList.h"
#include "explorer/BrowsedDbItems.h"
#include "explorer/ExploreDb.h"
#include "model/Areas.h"
#include "model/GisAccessProviders.h"
#include "model/Maps.h"
#include "model/ProjectViews.h"
#include "model/SelectedObjects.h"
#include "platform/SysUtils.h"
#include "queries/StrongWarnings.h"
#include "scripting/SelectInTreeView.h"

namespace korvo {

namespace {

// The std::string must hold UTF-8, since fromStdString decodes it that way. Names from the model
// and messages built with Format both reach the widgets through this function.
QString MassStr(const std::string& text) {
    return QString::fromStdString(text);
}

// What this role holds depends on the widget: an index into styles_ in the two style lists, an
// index into setters_ or -1 in FieldsTree, and an object address in CopyToLayers. TargetStyleBox
// uses the same role implicitly, because addItem and itemData of a combo box default to
// Qt::UserRole.
constexpr int kMassItemRole = Qt::UserRole;
// The right on an attribute table to change its rows.
constexpr uint32_t kMassSemTableChangeRight = 32;

// Indexed by TPage in SetPage, so the order must match both the enumerators and the order in which
// the constructor adds the pages to the stack.
const char* const kMassPageCaptions[] = {"Исходные объекты",
                                         "Операция",
                                         "Замена стилей",
                                         "Удаление форм",
                                         "Заполнение семантических данных",
                                         "Копирование объектов -  целевой слой",
                                         "Копирование объектов - стили",
                                         "Копирование объектов - данные",
                                         "Копирование объектов - удаление"};

QLabel* MassWrappedLabel(QWidget* parent, const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setWordWrap(true);
    return label;
}

// A one-column list of styles with check boxes, without a header.
QTreeWidget* NewMassStyleList(QWidget* parent, const char* name) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setColumnCount(1);
    return list;
}

// Paints the cells of a convert grid: the fixed column in the button colours,
// data cells left-aligned with 4-pixel margins in the window or highlight colours.
class TConvertGridDelegate final : public QStyledItemDelegate {
public:
    // The grid is parent as well as subject, so it deletes the delegate and grid_ can't outlive
    // its target.
    explicit TConvertGridDelegate(TConvertGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // The base class isn't called, so everything visible in a cell is drawn here. The text is
    // asked from CellText on each paint and is not stored in the table items; that is why a
    // changed pair needs only a viewport update to show up.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QPalette& palette = grid_->palette();
        const bool fixed = index.column() == 0;
        // The fixed column is left out even if the style option carries the selected state, so it
        // keeps the button colours.
        const bool selected = !fixed && (option.state & QStyle::State_Selected);
        QColor back = palette.color(QPalette::Base), fore = palette.color(QPalette::Text);
        if (fixed) {
            back = palette.color(QPalette::Button);
            fore = palette.color(QPalette::ButtonText);
        } else if (selected) {
            back = palette.color(QPalette::Highlight);
            fore = palette.color(QPalette::HighlightedText);
        }
        painter->fillRect(option.rect, back);
        painter->setPen(fore);
        // A grid whose CellText is not yet assigned paints empty cells instead of calling an empty
        // std::function.
        const std::string text = grid_->CellText ? grid_->CellText(index.row(), index.column()) : std::string();
        painter->drawText(option.rect.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, MassStr(text));
        painter->restore();
    }

private:
    TConvertGrid* grid_;
};

} // namespace

// ---- TConvertGrid

TConvertGrid::TConvertGrid(QWidget* parent, const char* firstHeader, const char* secondHeader)
    : QTableWidget(parent) {
    setColumnCount(2);
    setHorizontalHeaderLabels({QString::fromUtf8(firstHeader), QString::fromUtf8(secondHeader)});
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->hide();
    // Cells are never edited in place. A press, Enter or Space on a row calls OnChoose, and the
    // owner of the grid changes the pair behind it.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // setItemDelegate does not take ownership; the delegate is freed through its parent, the grid.
    setItemDelegate(new TConvertGridDelegate(this));
    // Without tracking, move events would come only with a button held, and mouseMoveEvent could
    // not switch the cursor while the mouse merely hovers.
    setMouseTracking(true);
}

// Puts fresh items in every cell; setItem deletes the ones they replace. The count must equal that
// of the list behind CellText, because each row number painted is passed on as an index into that
// list.
void TConvertGrid::SetRowCount(int rows) {
    setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem();
            // Items of column 0 are enabled but not selectable, so the selection can rest only on
            // the second column, the one the user may change.
            item->setFlags(c == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(r, c, item);
        }
    // A current cell from the start lets Enter and Space work without a click first. With no rows
    // there is no current cell, and keyPressEvent then leaves these keys to the base class.
    if (rows > 0) setCurrentCell(0, 1);
    SizeColumns();
    viewport()->update();
}

// Halves the viewport and leaves a strip one scroll bar wide free at the right. With a width of
// 401 and an extent of 17 the columns get 200 and 401 - 200 - 17 = 184 pixels. In a very narrow
// grid, say 20 wide, the second would be 20 - 10 - 17 = -7, hence the clamp to 0.
void TConvertGrid::SizeColumns() {
    const int width = viewport()->width();
    const int arrow = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setColumnWidth(0, width / 2);
    setColumnWidth(1, std::max(0, width - width / 2 - arrow));
}

// Gives the cell in global coordinates, as the anchor for the pick list. The right and bottom
// edges are exclusive: a cell 184 by 24 at (100, 200) yields {100, 200, 284, 224}, whereas
// QRect::right() would give 283.
TRect TConvertGrid::CellScreenRect(int row, int column) const {
    const QRect cell = visualRect(model()->index(row, column));
    const QPoint topLeft = viewport()->mapToGlobal(cell.topLeft());
    return {topLeft.x(), topLeft.y(), topLeft.x() + cell.width(), topLeft.y() + cell.height()};
}

void TConvertGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index.column() == 1) {
        // The row becomes current before the callback, so it is highlighted while the list is open
        // and stays the target of later key presses. The base handler is skipped for this column
        // and still serves the fixed one and the empty area.
        setCurrentCell(index.row(), 1);
        if (OnChoose) OnChoose(index.row());
        return;
    }
    QTableWidget::mousePressEvent(event);
}

void TConvertGrid::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    viewport()->setCursor(index.isValid() && index.column() == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTableWidget::mouseMoveEvent(event);
}

void TConvertGrid::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // The column is not checked: only the row matters to OnChoose. Taking Enter here also keeps it
    // from travelling up to the dialog, where it would press the default button, ExecuteButton,
    // and move the wizard on.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentRow() >= 0) {
        event->accept();
        if (OnChoose) OnChoose(currentRow());
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void TConvertGrid::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // The header sections are in Fixed mode and don't follow the width of the grid by themselves,
    // so both are computed anew after the base class has handled the resize.
    SizeColumns();
}

// ---- the wizard

TMassOperationsForm::TMassOperationsForm(QWidget* parent) : TExForm(parent) {
    setObjectName("MassOperationsForm");
    setWindowTitle(QStringLiteral("Выполнение операций"));
    // The picker is a replaceable function. Its index goes in as the entry to preselect and comes
    // out as the one picked; the result tells whether the user picked at all.
    PickList = [](const TRect& anchor, const QStringList& items, int& index) {
        return ShowPickList(anchor, items, index);
    };
    auto* layout = new QVBoxLayout(this);
    WarningPanel = new QLabel(this);
    WarningPanel->setObjectName("WarningPanel");
    WarningPanel->setAlignment(Qt::AlignCenter);
    WarningPanel->setWordWrap(true);
    WarningPanel->setStyleSheet(QStringLiteral("QLabel { color: white; background: red; padding: 4px; }"));
    WarningPanel->hide();
    layout->addWidget(WarningPanel);
    PageCaption = new QLabel(this);
    QFont bold = PageCaption->font();
    bold.setBold(true);
    PageCaption->setFont(bold);
    layout->addWidget(PageCaption);
    Pages = new QStackedWidget(this);
    layout->addWidget(Pages, 1);

    // Appends a page to the stack. SetPage uses the TPage value as stack index, so the calls below
    // must stay in the order of the enumerators; swapping two of them would show the wrong page
    // under the right caption.
    const auto newPage = [this] {
        auto* page = new QWidget(Pages);
        auto* pageLayout = new QVBoxLayout(page);
        Pages->addWidget(page);
        return pageLayout;
    };
    // SourceScopePage.
    QVBoxLayout* scope = newPage();
    scope->addWidget(MassWrappedLabel(this, "Какие объекты будут использоваться для выполнения операции?"));
    SelectedObjectsButton = NewNamedButton(this, "SelectedObjectsButton", "Выделенные объекты");
    AllObjectsButton = NewNamedButton(this, "AllObjectsButton", "Все объекты активного слоя");
    for (QPushButton* b : {SelectedObjectsButton, AllObjectsButton}) scope->addWidget(b);
    scope->addStretch(1);
    // Scope 2 stands for the selected objects and scope 1 for the whole layer; 0, set by Bind,
    // GoBack and after a run, means that nothing is chosen yet.
    connect(SelectedObjectsButton, &QPushButton::clicked, this, [this] { ChooseScope(2); });
    connect(AllObjectsButton, &QPushButton::clicked, this, [this] { ChooseScope(1); });
    // OperationPage.
    QVBoxLayout* operation = newPage();
    operation->addWidget(MassWrappedLabel(this, "Какую операцию нужно выполнить над исходными объектами?"));
    CopyObjectsButton = NewNamedButton(this, "CopyObjectsButton", "Копировать в другой слой");
    ChangeStyleButton = NewNamedButton(this, "ChangeStyleButton", "Заменить стили форм");
    DeleteShapeButton = NewNamedButton(this, "DeleteShapeButton", "Удалить формы с заданными стилями");
    SemDataButton = NewNamedButton(this, "SemDataButton", "Заполнить поля семантических данных");
    const std::pair<QPushButton*, TPage> operations[] = {{CopyObjectsButton, CopyObjectsTargetLayerPage},
                                                         {ChangeStyleButton, ChangeStylePage},
                                                         {DeleteShapeButton, DeleteShapePage},
                                                         {SemDataButton, SemDataPage}};
    for (const auto& [button, page] : operations) {
        operation->addWidget(button);
        // The page is captured by value, since the operations array is local to the constructor
        // and is gone when the button is clicked.
        connect(button, &QPushButton::clicked, this, [this, p = page] { RunReportingErrors([&] { ChooseOperation(p); }); });
    }
    operation->addStretch(1);
    // ChangeStylePage.
    QVBoxLayout* change = newPage();
    change->addWidget(MassWrappedLabel(this, "Укажите - какие стили необходимо заменить:"));
    ChangeStyleList = NewMassStyleList(this, "ChangeStyleList");
    change->addWidget(ChangeStyleList, 1);
    change->addWidget(MassWrappedLabel(this, "Укажите - на какой стиль необходимо заменить:"));
    TargetStyleBox = new QComboBox(this);
    TargetStyleBox->setObjectName("TargetStyleBox");
    change->addWidget(TargetStyleBox);
    // DeleteShapePage.
    QVBoxLayout* remove = newPage();
    remove->addWidget(MassWrappedLabel(this, "Укажите стили форм которые надо удалить:"));
    DeleteStyleList = NewMassStyleList(this, "DeleteStyleList");
    remove->addWidget(DeleteStyleList, 1);
    for (QTreeWidget* list : {ChangeStyleList, DeleteStyleList}) {
        auto* checkAll = new QAction(QStringLiteral("&Пометить все"), list);
        checkAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
        auto* uncheckAll = new QAction(QStringLiteral("&Снять пометку со всех"), list);
        uncheckAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        for (QAction* action : {checkAll, uncheckAll}) {
            // Both lists use the same Ctrl+A and Ctrl+D. Limiting each shortcut to its own list
            // keeps them from being ambiguous, so only the list with the focus reacts.
            action->setShortcutContext(Qt::WidgetShortcut);
            list->addAction(action);
        }
        list->setContextMenuPolicy(Qt::ActionsContextMenu);
        connect(checkAll, &QAction::triggered, this, [list] { CheckAllStyles(list, true); });
        connect(uncheckAll, &QAction::triggered, this, [list] { CheckAllStyles(list, false); });
        // Fires for changes made by code too: filling a list or checking all its rows runs
        // UpdateState once per changed item, so UpdateState has to cope with a half-filled list.
        connect(list, &QTreeWidget::itemChanged, this, [this] { UpdateState(); });
    }
    connect(TargetStyleBox, &QComboBox::currentIndexChanged, this, [this] { UpdateState(); });
    // SemDataPage.
    QVBoxLayout* sem = newPage();
    auto* semRow = new QHBoxLayout();
    auto* treeColumn = new QVBoxLayout();
    treeColumn->addWidget(MassWrappedLabel(this, "Список полей:"));
    FieldsTree = new QTreeWidget(this);
    FieldsTree->setObjectName("FieldsTree");
    FieldsTree->setHeaderHidden(true);
    treeColumn->addWidget(FieldsTree, 1);
    semRow->addLayout(treeColumn, 1);
    NoFieldPanel = new QLabel(QStringLiteral("Выберите поле таблицы"), this);
    NoFieldPanel->setAlignment(Qt::AlignCenter);
    NoFieldPanel->setFrameShape(QFrame::StyledPanel);
    semRow->addWidget(NoFieldPanel, 1);
    FieldGroup = new QGroupBox(QStringLiteral(" Заполнение поля: "), this);
    auto* fieldLayout = new QVBoxLayout(FieldGroup);
    fieldLayout->addWidget(
        MassWrappedLabel(FieldGroup, "Укажите, каким способом необходимо заполнять выделенное поле данных:"));
    KindList = new QListWidget(FieldGroup);
    KindList->setObjectName("KindList");
    // Rows are added in the order of the kinds, so a row number is the kind itself. ShowSetter and
    // ChooseKind rely on that when they convert between the two without a lookup.
    for (int32_t kind = 0; kind < kSetFieldKindCount; ++kind)
        KindList->addItem(QString::fromUtf8(SetFieldKindCaption(kind)));
    fieldLayout->addWidget(KindList);
    DescriptionLabel = new QLabel(FieldGroup);
    DescriptionLabel->setWordWrap(true);
    fieldLayout->addWidget(DescriptionLabel);
    SettingsButton = NewNamedButton(FieldGroup, "SettingsButton", "&Настройка...");
    fieldLayout->addWidget(SettingsButton, 0, Qt::AlignLeft);
    semRow->addWidget(FieldGroup, 1);
    // FieldGroup and NoFieldPanel share the right half of the page, and ShowSetter shows exactly
    // one of them. At first no field is selected, so the group starts hidden.
    FieldGroup->hide();
    sem->addLayout(semRow, 1);
    connect(FieldsTree, &QTreeWidget::currentItemChanged, this, [this] { ShowSetter(); });
    // Only a change by the user counts as a choice: showingSetter_ masks the row that ShowSetter
    // sets itself, and row -1 means the list has no current row.
    connect(KindList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!showingSetter_ && row >= 0) RunReportingErrors([&] { ChooseKind(row); });
    });
    connect(SettingsButton, &QPushButton::clicked, this, [this] { RunReportingErrors([&] { ConfigureSetter(); }); });
    // CopyObjectsTargetLayerPage.
    QVBoxLayout* target = newPage();
    target->addWidget(MassWrappedLabel(this, "Выберите слой, в который необходимо копировать объекты:"));
    CopyToLayers = new QTreeWidget(this);
    CopyToLayers->setObjectName("CopyToLayers");
    CopyToLayers->setHeaderHidden(true);
    target->addWidget(CopyToLayers, 1);
    FindLayerAction = new QAction(QStringLiteral("Найти"), CopyToLayers);
    FindLayerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    FindLayerAction->setShortcutContext(Qt::WidgetShortcut);
    CopyToLayers->addAction(FindLayerAction);
    CopyToLayers->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(FindLayerAction, &QAction::triggered, this,
            [this] { FindInVclTreeView(CopyToLayers, &ExplorerTreeImages(), ""); });
    OnlyProjectLayersCheck = new QCheckBox(QStringLiteral("Только слои текущего проекта"), this);
    OnlyProjectLayersCheck->setChecked(true);
    target->addWidget(OnlyProjectLayersCheck);
    // Connected after setChecked(true) above, so setting the initial state doesn't build the tree.
    // ChooseOperation builds it when the page is entered.
    connect(OnlyProjectLayersCheck, &QCheckBox::toggled, this, [this] { BuildTargetTree(); });
    connect(CopyToLayers, &QTreeWidget::currentItemChanged, this, [this] { UpdateState(); });
    connect(CopyToLayers, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) {
        if (dynamic_cast<TLayer*>(SelectedTargetObject())) ExecuteClick();
    });
    // CopyObjectsStylesSettingsPage.
    QVBoxLayout* stylesPage = newPage();
    stylesPage->addWidget(MassWrappedLabel(this, "Задайте соответствие стилей:"));
    ConvertStylesGrid = new TConvertGrid(this, "Исходный стиль", "Стиль назначения");
    ConvertStylesGrid->setObjectName("ConvertStylesGrid");
    stylesPage->addWidget(ConvertStylesGrid, 1);
    // Column 0 is the source style and column 1 the target the user picks for it. The pair is read
    // from convertStyles_ at each paint, so the row has to be valid there.
    ConvertStylesGrid->CellText = [this](int row, int column) {
        const TConvertStyle& pair = convertStyles_.Item(row);
        return column == 0 ? pair.Source->Name : TDstStyleInfo{pair.Target}.Caption();
    };
    ConvertStylesGrid->OnChoose = [this](int row) { ChooseStyle(row); };
    // CopyObjectsSemDataSettingsPage.
    QVBoxLayout* fieldsPage = newPage();
    fieldsPage->addWidget(MassWrappedLabel(this, "Задайте соответствие полей семантических данных:"));
    ConvertFieldsGrid = new TConvertGrid(this, "Поле назначение", "Исходное поле");
    ConvertFieldsGrid->setObjectName("ConvertFieldsGrid");
    fieldsPage->addWidget(ConvertFieldsGrid, 1);
    // The direction is the reverse of the styles grid: each row stands for a field of the target
    // layer, and the user picks the source field that feeds it.
    ConvertFieldsGrid->CellText = [this](int row, int column) {
        const TConvertField& pair = convertFields_.Item(row);
        return column == 0 ? pair.TargetCaption() : pair.SourceCaption();
    };
    ConvertFieldsGrid->OnChoose = [this](int row) { ChooseField(row); };
    // CopyObjectsDeletionSettingsPage.
    QVBoxLayout* deletion = newPage();
    auto* deleteGroup = new QGroupBox(QStringLiteral("Удаление исходных объектов"), this);
    auto* deleteLayout = new QVBoxLayout(deleteGroup);
    deleteLayout->addWidget(MassWrappedLabel(deleteGroup, "Укажите, в каком случае нужно удалять исходные объекты?"));
    // RunOperation casts the position of the checked button to TCopyDeleteSource, so the order of
    // these texts must follow that enumeration. The third button, for example, passes the value 2.
    for (const char* text :
         {"Не удалять", "Удалять, если скопированы все формы", "Удалять, если скопирована хотя бы одна форма"}) {
        CopyDeleteSrc.push_back(new QRadioButton(QString::fromUtf8(text), deleteGroup));
        deleteLayout->addWidget(CopyDeleteSrc.back());
    }
    CopyDeleteSrc.front()->setChecked(true);
    deletion->addWidget(deleteGroup);
    deletion->addStretch(1);

    // Under the pages.
    ProgressLabel = new QLabel(this);
    layout->addWidget(ProgressLabel);
    ProgressBar = new QProgressBar(this);
    ProgressBar->hide();
    layout->addWidget(ProgressBar);
    BackButton = NewNamedButton(this, "BackButton", "< Назад");
    ExecuteButton = NewNamedButton(this, "ExecuteButton", "Выполнить");
    CloseButton = NewNamedButton(this, "CloseButton", "Закрыть");
    // Enter on a page presses this button unless the focused widget consumes the key, as the
    // convert grids do.
    ExecuteButton->setDefault(true);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    for (QPushButton* b : {BackButton, ExecuteButton, CloseButton}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(BackButton, &QPushButton::clicked, this, [this] { RunReportingErrors([&] { GoBack(); }); });
    connect(ExecuteButton, &QPushButton::clicked, this, [this] { RunReportingErrors([&] { ExecuteClick(); }); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { reject(); });
    resize(560, 440);
    SetFormPosition(this, poMainFormCenter);
    // Must come last: SetPage runs UpdateState, which touches the buttons, the lists and the
    // warning panel, so all of them have to exist by now.
    SetPage(SourceScopePage);
}

TMassOperationsForm::~TMassOperationsForm() = default;

// Ties the form to the active layer of the view and must be called before the form is used, as the
// operations work on layer_. The view needs an active layer; the selection may be null, which
// counts as nothing selected. Both are kept as plain pointers and so must outlive the form.
void TMassOperationsForm::Bind(TProjectView& view, TSelectedObjectList* selection) {
    view_ = &view;
    selection_ = selection;
    KORVO_ASSERT(view.ActiveLayerView() != nullptr);
    layer_ = &view.ActiveLayerView()->Layer();
    styles_.clear();
    // The position in styles_ is the key stored in every style row, so the vector must not be
    // reordered while the lists show it. It has to be filled before the FillStyleList calls below.
    for (int i = 0; i < layer_->Styles().Count(); ++i) styles_.push_back(ComPtr<TStyle>(layer_->Styles().GetStyle(i)));
    FillStyleList(ChangeStyleList);
    FillStyleList(DeleteStyleList);
    TargetStyleBox->clear();
    for (size_t i = 0; i < styles_.size(); ++i)
        TargetStyleBox->addItem(MassStr(styles_[i]->Name), static_cast<int>(i));
    // After sorting, a row of the box no longer equals the index of its style. With styles "Road"
    // (0) and "Lake" (1) the box shows Lake in row 0 with data 1 and Road in row 1 with data 0;
    // RunOperation therefore goes through itemData.
    TargetStyleBox->model()->sort(0);
    // A combo box selects its first entry by itself when it is filled. Clearing that makes the
    // user choose the new style, since UpdateState hides the execute button while the index is
    // negative.
    TargetStyleBox->setCurrentIndex(-1);
    scope_ = 0;
    SetPage(SourceScopePage);
    // SetPage has already run UpdateState and so enabled SelectedObjectsButton if anything is
    // selected. In the opposite order the button could still be disabled and would refuse the
    // focus.
    const bool anySelected = selection_ && selection_->GetCount() > 0;
    (anySelected ? SelectedObjectsButton : AllObjectsButton)->setFocus();
}

void TMassOperationsForm::FillStyleList(QTreeWidget* list) {
    list->clear();
    for (size_t i = 0; i < styles_.size(); ++i) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, MassStr(styles_[i]->Name));
        // The index travels with the item, so it still points to the right style after the sort
        // below.
        item->setData(0, kMassItemRole, static_cast<int>(i));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Setting a state is what makes the check box appear; the checkable flag alone draws none.
        item->setCheckState(0, Qt::Unchecked);
    }
    list->sortItems(0, Qt::AscendingOrder);
}

// Each row that really changes emits itemChanged, so the execute button follows without an
// explicit UpdateState here.
void TMassOperationsForm::CheckAllStyles(QTreeWidget* list, bool checked) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

// Returns the IDs in the order of the rows, that is by name and not by position in the layer. An
// index outside styles_ makes at() throw instead of reading a foreign element.
std::vector<std::string> TMassOperationsForm::CheckedStyleIDs(QTreeWidget* list) const {
    std::vector<std::string> ids;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            ids.push_back(styles_.at(static_cast<size_t>(item->data(0, kMassItemRole).toInt()))->ID());
    }
    return ids;
}

// ---- navigation

void TMassOperationsForm::SetPage(TPage page) {
    Pages->setCurrentIndex(page);
    PageCaption->setText(QString::fromUtf8(kMassPageCaptions[page]));
    UpdateState();
}

void TMassOperationsForm::ChooseScope(int32_t scope) {
    // Refuses the selection scope while UpdateState keeps its button disabled, that is when there
    // is no selection list or it is empty.
    if (scope == 2 && !SelectedObjectsButton->isEnabled()) return;
    scope_ = scope;
    SetPage(OperationPage);
}

// Prepares the data of the page before showing it, so that the UpdateState inside SetPage already
// sees the filled tree. Entering SemDataPage rebuilds its setters, so kinds chosen on an earlier
// visit start again as unchanged.
void TMassOperationsForm::ChooseOperation(TPage page) {
    switch (page) {
    case ChangeStylePage:
    {
        // The column is sized for the longest style name in the font of the list plus 40 pixels:
        // names up to 180 pixels wide give 220, and an empty list gives 40.
        int widest = 0;
        for (int i = 0; i < ChangeStyleList->topLevelItemCount(); ++i)
            widest = std::max(widest, ChangeStyleList->fontMetrics().horizontalAdvance(
                                          ChangeStyleList->topLevelItem(i)->text(0)));
        ChangeStyleList->setColumnWidth(0, widest + 40);
        break;
    }
    case SemDataPage:
        BuildFieldsTree();
        break;
    case CopyObjectsTargetLayerPage:
        BuildTargetTree();
        break;
    default:
        break;
    }
    SetPage(page);
}

// Undoes the steps of ChooseOperation and GoNextCopyPage; a page added there needs its way back
// here. Choices on the copy pages survive going back, because only the page is switched.
void TMassOperationsForm::GoBack() {
    switch (Page()) {
    case OperationPage:
        // Dropping the scope makes WarningText empty again, so SetPage also takes the red panel
        // away.
        scope_ = 0;
        SetPage(SourceScopePage);
        break;
    case ChangeStylePage:
    case DeleteShapePage:
    case SemDataPage:
    case CopyObjectsTargetLayerPage:
        SetPage(OperationPage);
        break;
    case CopyObjectsStylesSettingsPage:
        SetPage(CopyObjectsTargetLayerPage);
        break;
    case CopyObjectsSemDataSettingsPage:
        SetPage(CopyObjectsStylesSettingsPage);
        break;
    case CopyObjectsDeletionSettingsPage:
        // Takes the same decision as GoNextCopyPage: if the target has no fields to fill, the
        // fields page is skipped in both directions.
        SetPage(convertFields_.Count() > 0 ? CopyObjectsSemDataSettingsPage : CopyObjectsStylesSettingsPage);
        break;
    default:
        break;
    }
}

// The text drives two things: UpdateState shows it in the red panel, and ExecuteClick asks for
// confirmation when it isn't empty. Scope 1 warns whatever the size of the layer, scope 2 only
// above kWarnSelectedCount; a selection of exactly that size gives no warning.
std::string TMassOperationsForm::WarningText() const {
    if (scope_ == 1) return "В Н И М А Н И Е ! Массовая операция будет выполнена над всеми объектами слоя!";
    const int32_t selected = selection_ ? selection_->GetCount() : 0;
    if (scope_ == 2 && selected > kWarnSelectedCount)
        return Format("В Н И М А Н И Е ! Массовая операция будет выполнена над %d объектами слоя!", {selected});
    return {};
}

// Derives buttons and warning from the current page and the choices on it, without changing those
// choices, so any handler may call it at any time. On most pages the execute button is hidden
// while the page can't go on; only the target layer page shows it disabled.
void TMassOperationsForm::UpdateState() {
    const TPage page = Page();
    BackButton->setVisible(page != SourceScopePage);
    SelectedObjectsButton->setEnabled(selection_ && selection_->GetCount() > 0);
    bool execute = false;
    const char* caption = "Выполнить";
    switch (page) {
    case ChangeStylePage:
        execute = !CheckedStyleIDs(ChangeStyleList).empty() && TargetStyleBox->currentIndex() >= 0;
        break;
    case DeleteShapePage:
        execute = !CheckedStyleIDs(DeleteStyleList).empty();
        break;
    case SemDataPage:
        execute = AnySetterChosen();
        break;
    case CopyObjectsTargetLayerPage: {
        execute = true;
        caption = "Далее >";
        auto* target = dynamic_cast<TLayer*>(SelectedTargetObject());
        // A map node fails the cast and the active layer is excluded, so the button works only on
        // a different layer. ChooseCopyTarget checks the same again and raises a message for each
        // case.
        ExecuteButton->setEnabled(target && target != layer_.Get());
        break;
    }
    case CopyObjectsStylesSettingsPage:
        // At least one source style needs a target before the wizard goes on; rows without one are
        // allowed.
        execute = convertStyles_.HasAnyTarget();
        caption = "Далее >";
        break;
    case CopyObjectsSemDataSettingsPage:
        execute = true;
        caption = "Далее >";
        break;
    case CopyObjectsDeletionSettingsPage:
        execute = true;
        break;
    default:
        break;
    }
    // Undoes the disabling done on the target layer page; otherwise the button would stay grey on
    // the pages after it.
    if (page != CopyObjectsTargetLayerPage) ExecuteButton->setEnabled(true);
    ExecuteButton->setText(QString::fromUtf8(caption));
    ExecuteButton->setVisible(execute);
    const std::string warning = WarningText();
    WarningPanel->setText(MassStr(warning));
    WarningPanel->setVisible(!warning.empty());
}

// ---- the attribute-data page

void TMassOperationsForm::BuildFieldsTree() {
    // The nodes are removed before the setters, since each node refers to its setter by index.
    // Clearing may also change the current item and run ShowSetter, which then finds no node and
    // shows the hint panel.
    FieldsTree->clear();
    setters_.clear();
    for (TSemTable* table : SemTablesByName(*layer_)) {
        auto* tableNode = new QTreeWidgetItem(FieldsTree);
        tableNode->setText(0, MassStr(table->Name));
        // -1 marks a table node; SetterOf turns it into null, so selecting a table shows the hint
        // and not the settings.
        tableNode->setData(0, kMassItemRole, -1);
        TFieldInfoList& fields = table->GetFieldInfos();
        for (int f = 0; f < fields.GetCount(); ++f) {
            const TFieldInfo* field = fields.GetItem(f);
            if (!field->IsUserField()) continue;
            auto* fieldNode = new QTreeWidgetItem(tableNode);
            fieldNode->setText(0, MassStr(field->GetDisplayName()));
            // The size before push_back is the index the new setter gets. Numbering runs on across
            // tables: if the first table has 3 user fields, the first field of the second gets 3.
            fieldNode->setData(0, kMassItemRole, static_cast<int>(setters_.size()));
            // Every field starts with a setter of kind sfkUnchanged, so each field node has one to
            // show. RunOperation leaves out those still of that kind.
            setters_.push_back(
                CreateSetField(sfkUnchanged, table, field->Name, field->GetDisplayName(), field->FieldType));
        }
    }
    FieldsTree->expandAll();
    ShowSetter();
}

bool TMassOperationsForm::AnySetterChosen() const {
    return std::any_of(setters_.begin(), setters_.end(),
                       [](const auto& setter) { return setter->Kind != sfkUnchanged; });
}

// Returns null for no node, for a table node and for an index outside the list. The pointer
// belongs to setters_ and dies when ChooseKind replaces the entry or the tree is rebuilt.
TSetField* TMassOperationsForm::SetterOf(QTreeWidgetItem* node) const {
    if (!node) return nullptr;
    const int index = node->data(0, kMassItemRole).toInt();
    return index >= 0 && index < static_cast<int>(setters_.size()) ? setters_[static_cast<size_t>(index)].get()
                                                                    : nullptr;
}

void TMassOperationsForm::ShowSetter() {
    const TSetField* setter = SetterOf(FieldsTree->currentItem());
    NoFieldPanel->setVisible(!setter);
    FieldGroup->setVisible(setter != nullptr);
    if (setter) {
        // setCurrentRow emits currentRowChanged at once; the flag tells its handler that this is a
        // display update and not a choice.
        showingSetter_ = true;
        KindList->setCurrentRow(setter->Kind);
        showingSetter_ = false;
        DescriptionLabel->setText(MassStr(setter->Description));
        SettingsButton->setEnabled(setter->HasSettings);
    }
    UpdateState();
}

// Builds the new setter beside the old one and swaps it in only when nothing stands against it.
// Missing rights or a cancelled dialog thus leave the field with its former kind and settings. A
// successful change discards the former settings.
void TMassOperationsForm::ChooseKind(int32_t kind) {
    QTreeWidgetItem* node = FieldsTree->currentItem();
    TSetField* setter = SetterOf(node);
    if (!setter || setter->Kind == kind) return;
    // KindList already shows the clicked row when this method runs. Each early exit after this
    // point has to put the row back to the kind really in force, and before the exception, so that
    // the message appears over a correct page.
    const auto restore = [this] { ShowSetter(); };
    if (!setter->Table->GetAccessControl().HasRights(kMassSemTableChangeRight)) {
        restore();
        throw Exception(
            Format("У Вас нет прав на изменение семантических данных таблицы \"%s\"", {setter->Table->Name}));
    }
    std::unique_ptr<TSetField> fresh =
        CreateSetField(kind, setter->Table.Get(), setter->FieldName, setter->DisplayName, setter->FieldType);
    // Kinds with AskOnChoose are configured at once, and a false result from Configure drops the
    // new setter.
    if (fresh->AskOnChoose && !fresh->Configure()) {
        restore();
        return;
    }
    // This destroys the old setter, so the pointer above is no longer valid; ShowSetter looks the
    // entry up again.
    setters_[static_cast<size_t>(node->data(0, kMassItemRole).toInt())] = std::move(fresh);
    ShowSetter();
}

void TMassOperationsForm::ConfigureSetter() {
    TSetField* setter = SetterOf(FieldsTree->currentItem());
    // The page is shown again only if the settings were accepted, since they may have changed the
    // description.
    if (setter && setter->HasSettings && setter->Configure()) ShowSetter();
}

// ---- the copy pages

TStoredObject* TMassOperationsForm::SelectedTargetObject() const {
    const QTreeWidgetItem* node = CopyToLayers->currentItem();
    return node ? reinterpret_cast<TStoredObject*>(node->data(0, kMassItemRole).value<quintptr>()) : nullptr;
}

// Fills the tree with maps and their layers, either from the project view or from all areas of the
// database, and tries to keep the current node. Runs on entering the page and whenever the check
// box is toggled.
void TMassOperationsForm::BuildTargetTree() {
    // The reference is taken before the tree is cleared and its object list replaced, so the
    // address compared further down still belongs to a living object.
    const ComPtr<TStoredObject> remembered(SelectedTargetObject());
    CopyToLayers->setUpdatesEnabled(false);
    CopyToLayers->clear();
    std::vector<ComPtr<TStoredObject>> objects;
    const auto addNode = [&](QTreeWidgetItem* parent, TStoredObject* object, const std::string& caption, int icon) {
        auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(CopyToLayers);
        node->setText(0, MassStr(caption));
        node->setIcon(0, ExplorerTreeImages().Image(icon));
        // The parameter type has already converted the map or layer to TStoredObject*, so the
        // number can be cast back to exactly that type. Storing the address of a derived pointer
        // directly could give a different one.
        node->setData(0, kMassItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
        objects.emplace_back(object);
        return node;
    };
    if (OnlyProjectLayersCheck->isChecked()) {
        for (int m = 0; view_ && m < view_->GetMapViewCount(); ++m) {
            TMapView* mapView = view_->GetMapView(m);
            auto* map = dynamic_cast<TVectMap*>(&mapView->Map());
            // Only vector maps with layers are listed, as a map by itself can't be a target. The
            // nodes here keep the order of the view, while the database branch sorts them by name.
            if (!map || mapView->GetLayerViewCount() == 0) continue;
            QTreeWidgetItem* mapNode = addNode(nullptr, map, map->Name, ExplorerIconVectMap);
            for (int l = 0; l < mapView->GetLayerViewCount(); ++l) {
                TLayer& layer = mapView->GetLayerView(l)->Layer();
                addNode(mapNode, &layer, layer.Name, ExplorerIconLayer);
            }
        }
    } else if (layer_) {
        TGisDatabase* database = TGisDatabase::FromStoredObject(*layer_);
        TStoredObjectProvider& areas = database->GetProvider(sokAreas);
        for (int a = 0; a < areas.GetCount(); ++a) {
            auto* area = dynamic_cast<TArea*>(areas.Item(a));
            if (!area) continue;
            for (int m = 0; m < area->Maps().Count(); ++m) {
                auto* map = dynamic_cast<TVectMap*>(area->Maps().GetItem(m));
                if (!map || map->Layers().Count() == 0) continue;
                QTreeWidgetItem* mapNode = addNode(nullptr, map, map->Name, ExplorerIconVectMap);
                for (int l = 0; l < map->Layers().Count(); ++l) {
                    auto* layer = dynamic_cast<TLayer*>(map->Layers().GetItem(l));
                    if (layer) addNode(mapNode, layer, layer->Name, ExplorerIconLayer);
                }
            }
        }
        CopyToLayers->sortItems(0, Qt::AscendingOrder);
    }
    // The former objects are released only now, when no node refers to them any more; the new
    // references take over for the nodes just built.
    targetTreeObjects_ = std::move(objects);
    QTreeWidgetItem* selected = nullptr;
    // Without a remembered object the loop doesn't start. If the remembered layer is missing from
    // the new list, the first map is selected instead, and the execute button stays disabled until
    // a layer is picked.
    for (QTreeWidgetItemIterator it(CopyToLayers); *it && remembered; ++it)
        if (reinterpret_cast<TStoredObject*>((*it)->data(0, kMassItemRole).value<quintptr>()) == remembered.Get()) {
            selected = *it;
            break;
        }
    if (!selected) selected = CopyToLayers->topLevelItem(0);
    CopyToLayers->setUpdatesEnabled(true);
    if (selected) {
        CopyToLayers->setCurrentItem(selected);
        CopyToLayers->scrollToItem(selected);
    }
    // Needed for an empty tree in particular, where no node becomes current and so no signal
    // refreshes the buttons.
    UpdateState();
}

void TMassOperationsForm::ChooseCopyTarget() {
    auto* target = dynamic_cast<TLayer*>(SelectedTargetObject());
    if (!target) throw Exception("Не выбран слой назначения");
    if (target == layer_.Get()) throw Exception("Слой назначения не должен совпадать с активным слоем");
    // The execute button doesn't cover this case: a layer without styles can be selected, and the
    // refusal comes only here.
    if (target->Styles().Count() == 0) throw Exception("Слой назначения не содержит ни одного стиля");
    // The pairs are built only for a new target. Going back and choosing the same layer again
    // therefore keeps the styles and fields the user has already matched, even after a completed
    // run.
    if (target != copyTarget_.Get()) {
        copyTarget_ = target;
        // The order matters: convertStyles_ is built from dstStyles_, and convertFields_ from
        // srcFields_.
        dstStyles_.Build(*target);
        convertStyles_.Build(*layer_, dstStyles_);
        srcFields_.Build(*layer_);
        convertFields_.Build(*target, srcFields_);
    }
    ConvertStylesGrid->SetRowCount(convertStyles_.Count());
    if (convertFields_.Count() > 0) ConvertFieldsGrid->SetRowCount(convertFields_.Count());
    SetPage(CopyObjectsStylesSettingsPage);
}

// Moves the copy one page on. Only the first step can fail, in ChooseCopyTarget; the exception
// then leaves the wizard on the target layer page.
void TMassOperationsForm::GoNextCopyPage() {
    switch (Page()) {
    case CopyObjectsTargetLayerPage:
        ChooseCopyTarget();
        break;
    case CopyObjectsStylesSettingsPage:
        SetPage(convertFields_.Count() > 0 ? CopyObjectsSemDataSettingsPage : CopyObjectsDeletionSettingsPage);
        break;
    case CopyObjectsSemDataSettingsPage:
        SetPage(CopyObjectsDeletionSettingsPage);
        break;
    default:
        break;
    }
}

void TMassOperationsForm::ChooseStyle(int row) {
    // choosing_ blocks a second list while one is open, for example if another press reaches the
    // grid while PickList is running.
    if (choosing_ || row < 0 || row >= convertStyles_.Count()) return;
    choosing_ = true;
    QStringList items;
    // The captions are listed in the order of dstStyles_, so the index that comes back can be used
    // there directly.
    for (int32_t i = 0; i < dstStyles_.Count(); ++i) items << MassStr(dstStyles_.Item(i).Caption());
    int index = dstStyles_.IndexOf(convertStyles_.Item(row).Target.Get());
    const bool picked = PickList(ConvertStylesGrid->CellScreenRect(row, 1), items, index);
    choosing_ = false;
    // A dismissed list or an index out of range leaves the pair as it was.
    if (!picked || index < 0 || index >= dstStyles_.Count()) return;
    convertStyles_.Item(row).Target = dstStyles_.Item(index).Style;
    ConvertStylesGrid->viewport()->update();
    // The first target assigned makes HasAnyTarget true, and the button to the next page appears.
    UpdateState();
}

void TMassOperationsForm::ChooseField(int row) {
    if (choosing_ || row < 0 || row >= convertFields_.Count()) return;
    choosing_ = true;
    QStringList items;
    for (int32_t i = 0; i < srcFields_.Count(); ++i) items << MassStr(srcFields_.Item(i).Caption());
    // Works like ChooseStyle, but with the roles swapped: the row is a target field, and the list
    // offers the entries of srcFields_ with the current source preselected.
    int index = convertFields_.SourceChoiceIndex(row, srcFields_);
    const bool picked = PickList(ConvertFieldsGrid->CellScreenRect(row, 1), items, index);
    choosing_ = false;
    if (!picked || index < 0 || index >= srcFields_.Count()) return;
    convertFields_.Item(row).SetSource(srcFields_.Item(index));
    ConvertFieldsGrid->viewport()->update();
    UpdateState();
}

// ---- the run

void TMassOperationsForm::ExecuteClick() {
    const TPage page = Page();
    if (page == CopyObjectsTargetLayerPage || page == CopyObjectsStylesSettingsPage ||
        page == CopyObjectsSemDataSettingsPage) {
        GoNextCopyPage();
        return;
    }
    const char* caption = nullptr;
    switch (page) {
    case ChangeStylePage:
        caption = "Замена стиля";
        break;
    case DeleteShapePage:
        caption = "Удаление контуров";
        break;
    case SemDataPage:
        if (!AnySetterChosen()) return;
        caption = "Заполнение семантических данных";
        break;
    case CopyObjectsDeletionSettingsPage:
        caption = "Копирование объектов";
        break;
    default:
        return;
    }
    const std::string warning = WarningText();
    // The same text as in the panel is put as a question. Refusing leaves the page and all its
    // settings as they are.
    if (!warning.empty() && !ShowStrongWarning(caption, warning + " Вы уверены?")) return;
    // Hidden for the length of the run; the SetPage at the end decides its visibility afresh.
    ExecuteButton->hide();
    try {
        RunOperation(page);
    } catch (const std::exception& error) {
        // The operation may have stopped halfway, so the progress display is cleared here before
        // the message is shown.
        ProgressEnd();
        ShowFormError(error);
    }
    // The scope has to be chosen again before another run, so a setting for all objects is not
    // carried over silently.
    scope_ = 0;
    SetPage(SourceScopePage);
}

// Describes what to work on as the form stands now, so it must be called before ExecuteClick
// resets scope_. Selection may be null; SelectedOnly is true only for scope 2.
TMassOperationSource TMassOperationsForm::Source() {
    TMassOperationSource source;
    source.Database = TGisDatabase::FromStoredObject(*layer_);
    source.Layer = layer_.Get();
    source.Selection = selection_;
    source.SelectedOnly = scope_ == 2;
    source.Host = this;
    return source;
}

// The format takes exactly one %d. A count of 0 is reported only with always set, but lastCount_
// is stored in either case.
void TMassOperationsForm::Report(const char* format, int32_t count, bool always) {
    lastCount_ = count;
    if (always || count > 0) ShowMessageBox(Format(format, {count}), MassOperationsCaption, MB_OK | MB_ICONINFORMATION);
}

// Each branch follows the same order: Prepare with the source and settings, Execute, then
// ChangedCount for the message. An exception skips the message and is handled in ExecuteClick.
void TMassOperationsForm::RunOperation(TPage page) {
    lastCount_ = 0;
    const char* const changedText = "Процесс завершен. Изменено %d объектов.";
    switch (page) {
    case ChangeStylePage: {
        TChangeStyleOperation operation;
        const int target = TargetStyleBox->currentIndex();
        // The box is sorted, so its row is first translated through itemData into an index of
        // styles_.
        const std::string targetID =
            target < 0 ? std::string()
                       : styles_.at(static_cast<size_t>(TargetStyleBox->itemData(target).toInt()))->ID();
        operation.Prepare(Source(), "Массовая замена стиля", targetID, CheckedStyleIDs(ChangeStyleList));
        operation.Execute();
        Report(changedText, operation.ChangedCount(), false);
        break;
    }
    case DeleteShapePage: {
        TDeleteShapeOperation operation;
        operation.Prepare(Source(), "Массовое удаление форм", {}, CheckedStyleIDs(DeleteStyleList));
        operation.Execute();
        Report(changedText, operation.ChangedCount(), false);
        break;
    }
    case SemDataPage: {
        // These are borrowed pointers: setters_ keeps ownership and must not change until Execute
        // has returned.
        std::vector<TSetField*> setters;
        for (const auto& setter : setters_)
            if (setter->Kind != sfkUnchanged) setters.push_back(setter.get());
        TMassSemOperation operation;
        operation.Prepare(Source(), "Изменение семантики объектов", setters);
        operation.Execute();
        // Unlike the other operations, this one reports its result even when no object was
        // changed.
        Report(changedText, operation.ChangedCount(), true);
        break;
    }
    case CopyObjectsDeletionSettingsPage: {
        int32_t deletion = cdsNever;
        for (size_t i = 0; i < CopyDeleteSrc.size(); ++i)
            if (CopyDeleteSrc[i]->isChecked()) deletion = static_cast<int32_t>(i);
        TCopyObjectsOperation operation;
        // copyTarget_ is set here, because this page can be reached only through ChooseCopyTarget.
        operation.Prepare(Source(), "Массовое копирование объектов", *copyTarget_, convertStyles_, convertFields_,
                          static_cast<TCopyDeleteSource>(deletion));
        operation.Execute();
        Report("Процесс завершен. Скопировано %d объектов.", operation.ChangedCount(), false);
        break;
    }
    default:
        break;
    }
}

void TMassOperationsForm::ProgressStart(int32_t total) {
    // A range from 0 to 0 would turn the bar into a busy indicator, so a total of 0 is raised to
    // 1.
    ProgressBar->setRange(0, std::max(total, 1));
    ProgressBar->setValue(0);
    ProgressBar->show();
}

void TMassOperationsForm::ProgressStep() {
    // QProgressBar ignores values beyond its range, so the step is capped at the maximum: with a
    // total of 3, a fourth step stays at 3.
    ProgressBar->setValue(std::min(ProgressBar->value() + 1, ProgressBar->maximum()));
}

void TMassOperationsForm::ProgressText(const std::string& text) {
    ProgressLabel->setText(MassStr(text));
    // The run blocks the event loop, so without this call the new text wouldn't be painted.
    // Leaving out user input keeps clicks and keys from closing the form or changing settings in
    // the middle of the run.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Restores the idle look, with the default range of 0 to 100. A second call changes nothing more,
// so ExecuteClick may call it after an error wherever the run stopped.
void TMassOperationsForm::ProgressEnd() {
    ProgressLabel->clear();
    ProgressBar->reset();
    ProgressBar->setRange(0, 100);
    ProgressBar->hide();
}

void ShowMassOperationsForm(TProjectView* view, TSelectedObjectList* selection) {
    // Without a view or an active layer nothing opens and no message appears; Bind relies on this
    // check for its assertion.
    if (!view || !view->ActiveLayerView()) return;
    // A new form for each call, so no choices carry over from one opening to the next. It lives on
    // the stack, hence it is shown modally and destroyed on return.
    TMassOperationsForm form;
    form.Bind(*view, selection);
    form.ShowModal();
}

} // namespace korvo
