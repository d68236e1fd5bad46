// The database integrity check and its window (see the header).
#include "desktop/IntegrityCheckingForms.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "base/AutoUtils.h"
#include "baseui/ZeControlUtils.h"
#include "db/SemDataTypes.h"
#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "model/GisDatabases.h"
#include "model/Layers.h"
#include "model/SemDataClients.h"
#include "model/SemTables.h"
#include "remote/DbClients.h"

namespace korvo {

namespace {

// Matches the rows of each attribute table against the object IDs of its layer and can delete or
// insert rows until the two agree. Start wires the hooks to the window's widgets and calls Run,
// which goes layer by layer and then table by table. CheckLayerIntegrity loads ids_ and its hash
// index once per layer; the table checks share them and mark hits in seen_. The check runs on the
// thread that calls Start, so clicks reach the window through the ProcessMessages hook between
// tables.
constexpr const char* kIntegrityWarningText =
    "Перед запуском проверки убедитесь что другие пользователи не работают с Базой Данных. Так же "
    "закройте все открытые формы.";

// Keys of the attribute rows are compared by this many characters.
constexpr size_t kIntegrityKeyLength = 12;

std::string IntegrityQuoted(const std::string& name) { return "\"" + name + "\""; }

// "<what> <count> в таблице "<table>" слоя "<layer>"".
std::string IntegrityFindingText(const char* what, size_t count, const std::string& table,
                                 const std::string& layer) {
    return std::string(what) + std::to_string(count) + " в таблице " + IntegrityQuoted(table) + " слоя " +
           IntegrityQuoted(layer);
}

constexpr char kIntegrityDuplicateIDText[] =
    "Ошибка добавления элемента в хэш-таблицу: заданный ключ уже содержится в таблице.";

bool IntegrityIsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
}

// Lower-case letters sit 0x20 above their capitals, so 'k' (0x6B) becomes 'K' (0x4B). Bytes from
// 0x80 up come back unchanged, so text already raised by AnsiUpperCase can pass through as well.
uint8_t IntegrityAsciiUpper(char c) {
    const auto b = static_cast<uint8_t>(c);
    return (b >= 'a' && b <= 'z') ? uint8_t(b - 0x20) : b;
}

// A hash of the upper-case text: ASCII folded in place, other text through AnsiUpperCase.
uint32_t IntegrityKeyHash(std::string_view key) {
    const std::string upper = IntegrityIsAscii(key) ? std::string() : AnsiUpperCase(key);
    const std::string_view text = upper.empty() ? key : std::string_view(upper);
    uint32_t h = 2166136261u;
    // FNV-1a over the folded bytes, wrapping modulo 2^32. IDs that differ only in case get the
    // same value, which the index needs to start both at the same slot.
    for (const char c : text) h = (h ^ IntegrityAsciiUpper(c)) * 16777619u;
    return h;
}

// Equal upper-case texts.
bool IntegrityKeysEqual(std::string_view a, std::string_view b) {
    // Has to agree with IntegrityKeyHash: keys equal here but hashed differently would start at
    // different slots, and FindObjectID could miss the match. Sizes are compared first because
    // std::equal reads as many bytes of b as a has.
    if (IntegrityIsAscii(a) && IntegrityIsAscii(b))
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return IntegrityAsciiUpper(x) == IntegrityAsciiUpper(y);
               });
    return AnsiUpperCase(a) == AnsiUpperCase(b);
}

} // namespace

// ---- the check

void TIntegrityChecker::IndexObjectIDs() {
    // Five IDs need at least 10 slots, so bits ends at 4, giving 16 slots and a shift of 28 that
    // keeps the top four bits of the 32-bit product. With no IDs, bits stays 1 and both slots are
    // -1. At least half the slots stay free, which is what ends the probe loops.
    int bits = 1;
    while ((size_t{1} << bits) < ids_.size() * 2) ++bits;
    idSlotShift_ = 32 - bits;
    idSlots_.assign(size_t{1} << bits, -1);
    const size_t mask = idSlots_.size() - 1;
    for (size_t i = 0; i < ids_.size(); ++i) {
        size_t slot = (IntegrityKeyHash(ids_[i]) * 0x9E3779B1u) >> idSlotShift_;
        for (; idSlots_[slot] >= 0; slot = (slot + 1) & mask)
            if (IntegrityKeysEqual(ids_[size_t(idSlots_[slot])], ids_[i])) throw Exception(kIntegrityDuplicateIDText);
        idSlots_[slot] = static_cast<int32_t>(i);
    }
}

// Needs IndexObjectIDs to have run, since an unbuilt index has no slots to probe. The multiply,
// shift and step must stay the same as in the indexing; a free slot then proves the key absent.
int32_t TIntegrityChecker::FindObjectID(std::string_view key) const {
    const size_t mask = idSlots_.size() - 1;
    for (size_t slot = (IntegrityKeyHash(key) * 0x9E3779B1u) >> idSlotShift_; idSlots_[slot] >= 0;
         slot = (slot + 1) & mask)
        if (IntegrityKeysEqual(ids_[size_t(idSlots_[slot])], key)) return idSlots_[slot];
    return -1;
}

TIntegrityChecker::TIntegrityChecker(TGisDatabase& database, TIntegrityCheckHooks hooks)
    : database_(database), hooks_(std::move(hooks)) {}

TIntegrityChecker::~TIntegrityChecker() = default;

void TIntegrityChecker::Run() {
    Say(hooks_.ShowStage, "Проверка семантики");
    if (hooks_.ShowProgress) hooks_.ShowProgress(0);
    Say(hooks_.ShowDetail, "");
    TStoredObjectProvider& layers = database_.GetProvider(sokLayers);
    const int count = layers.GetCount();
    int position = 0;
    layers.ForEachWhile([&](TStoredObject* object) {
        CheckLayerIntegrity(static_cast<TLayer&>(*object), ++position, count);
        return !Aborted;
    });
    Say(hooks_.AddResult, kIntegrityCheckDoneText);
}

void TIntegrityChecker::CheckLayerIntegrity(TLayer& layer, int position, int count) {
    // Shown before the layer's work: with 3 layers the bar goes 33, 66, 100, so it reads 100 while
    // the last layer is still being checked. A zero count shows 0 instead of dividing by it.
    if (hooks_.ShowProgress) hooks_.ShowProgress(count > 0 ? position * 100 / count : 0);
    ids_ = database_.DbClient().MapObjects.GetLayerObjectIDs(layer.ID());
    IndexObjectIDs();
    seen_.assign(ids_.size(), 0);

    // A snapshot: a repair's notifications may change the layer's list.
    std::vector<ComPtr<TSemTable>> tables;
    for (int i = 0; i < layer.SemTables().Count(); ++i)
        tables.emplace_back(static_cast<TSemTable*>(layer.SemTables().GetItem(i)));
    for (const ComPtr<TSemTable>& table : tables) {
        try {
            CheckSemTableIntegrity(*table, layer.Name);
        } catch (const std::exception& error) {
            Say(hooks_.AddResult, "Ошибка проверки таблицы " + IntegrityQuoted(table->Name) + " слоя " +
                                      IntegrityQuoted(layer.Name) + ":\n\t" + error.what());
        }
        // Runs after a failed table too. A click on the cancel button is delivered in here, so the
        // Aborted test has to follow it; the other order would check one more table first.
        if (hooks_.ProcessMessages) hooks_.ProcessMessages();
        if (Aborted) return;
    }
}

// Expects ids_, idSlots_ and seen_ to be set up for the table's own layer, as CheckLayerIntegrity
// does before calling. Rows are first looked up among the IDs to collect extra keys; then, for
// one-to-one tables, IDs left unmarked in seen_ are the missing ones.
void TIntegrityChecker::CheckSemTableIntegrity(TSemTable& semTable, const std::string& layerName) {
    TSemTableProvider& provider = static_cast<TSemTableProvider&>(database_.GetProvider(sokSemTables));
    const ComPtr<TSemTable> table = provider.AcquireSemTable(semTable.ID());
    Say(hooks_.ShowDetail, table->TableName);
    const TStringDynArray keys =
        table->IsOneToMany() ? TStringDynArray{"ID", "SIMID"} : TStringDynArray{"ID"};
    const TVariantTable rows = database_.SemDataClient().SelectAllRows(table->TableName, keys, false);

    // The marks are shared by the layer's tables; left over from the previous table, they would
    // hide objects that have no row in this one.
    std::fill(seen_.begin(), seen_.end(), uint8_t{0});
    std::vector<std::string> extra;
    std::string converted;
    // Rows mostly follow the layer's order: the ID after the last one found is tried before the index.
    size_t next = 0;
    for (const TVariantDynArray& row : rows) {
        // String keys are read in place; others through their text.
        std::string_view key;
        if (!row.empty() && row[0].Deref().IsString()) {
            key = row[0].StringRef();
        } else {
            converted = row.empty() ? std::string() : VarToStrSafe(row[0]);
            key = converted;
        }
        key = key.substr(0, kIntegrityKeyLength);
        // With IDs A, B, C, D and rows A, B, D, the first two match at next; D fails against C,
        // FindObjectID returns 3 and next becomes 4, past the end, so later rows go straight to
        // the index. An extra row leaves next where it was.
        const int32_t position = next < ids_.size() && IntegrityKeysEqual(ids_[next], key)
                                     ? static_cast<int32_t>(next)
                                     : FindObjectID(key);
        if (position >= 0) {
            seen_[static_cast<size_t>(position)] = 1;
            next = static_cast<size_t>(position) + 1;
        } else {
            // Copied, because key points into the row or into converted. Rows are counted, not
            // distinct IDs: three rows of one vanished object add three entries.
            extra.emplace_back(key);
            Say(hooks_.ShowDetail, "Лишних записей - " + std::to_string(extra.size()));
        }
    }

    // Reports before asking, so the finding stays in the results even when the answer is no.
    // Without AutoFix and without a question hook, Confirm is false and nothing changes. If
    // applying raises, the exception reaches the catch in CheckLayerIntegrity, so a failed
    // deletion also skips the missing-row step for this table.
    const auto repair = [&](const std::vector<std::string>& found, const char* what, const char* question,
                            uint8_t kind, const char* done, const char* kept) {
        const std::string text = IntegrityFindingText(what, found.size(), table->Name, layerName);
        Say(hooks_.AddResult, "   " + text);
        if (!Confirm(text + question)) {
            Say(hooks_.AddResult, std::string("      ") + kept);
            return;
        }
        TDbTableChange change;
        const int32_t rowCount = static_cast<int32_t>(found.size());
        if (kind == DbTableChangeDelete)
            change.InitDelete(table->ID(), table->TableName, rowCount, {"ID"});
        else
            change.InitInsert(table->ID(), table->TableName, rowCount, {"ID"});
        for (size_t i = 0; i < found.size(); ++i) change.Rows[i][0] = Variant(found[i]);
        database_.SemDataClient().ApplyDataChange(change, 0);
        Say(hooks_.AddResult, std::string("      ") + done);
    };
    if (!extra.empty())
        repair(extra, "Лишних записей ", ". Удалить?", DbTableChangeDelete, "Записи удалены",
               "Записи не были удалены");
    // In a one-to-many table an object may have no rows at all, so unmarked IDs count as missing
    // only here.
    if (!table->IsOneToMany()) {
        std::vector<std::string> missing;
        for (size_t i = 0; i < ids_.size(); ++i)
            if (!seen_[i]) missing.push_back(ids_[i]);
        if (!missing.empty())
            repair(missing, "Недостающих записей ", ". Добавить?", DbTableChangeInsert, "Записи добавлены",
                   "Записи не были добавлены");
    }
    Say(hooks_.ShowDetail, "");
}

// ---- the window

TIntegrityCheckingForm::TIntegrityCheckingForm(QWidget* parent) : TExForm(parent) {
    setObjectName("IntegrityCheckingForm");
    setWindowTitle("Проверка целостности БД");
    auto* const layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName("PageControl");
    layout->addWidget(PageControl, 1);

    auto* const parameters = new QWidget(PageControl);
    parameters->setObjectName("ParametersPage");
    auto* const parametersLayout = new QVBoxLayout(parameters);
    const QIcon info = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    const char* const texts[] = {
        "Данная процедура произведет проверку целлостности семантических таблиц текущей базы данных.",
        kIntegrityWarningText,
        "Для начала проверки нажмите кнопку \"Начать\".",
    };
    for (const char* text : texts) {
        auto* const row = new QHBoxLayout;
        auto* const icon = new QLabel(parameters);
        icon->setPixmap(info.pixmap(32, 32));
        auto* const label = new QLabel(QString::fromUtf8(text), parameters);
        label->setWordWrap(true);
        row->addWidget(icon);
        row->addWidget(label, 1);
        parametersLayout->addLayout(row);
    }
    AutoFixBox = new QCheckBox("Автоматически устранять ошибки", parameters);
    AutoFixBox->setObjectName("AutoFixBox");
    parametersLayout->addWidget(AutoFixBox);
    parametersLayout->addStretch(1);
    // Start selects page 1 and its finish step page 2 by number, so parameters, progress and
    // results must be added in this order.
    PageControl->addTab(parameters, "Параметры");

    auto* const progress = new QWidget(PageControl);
    progress->setObjectName("ProgressPage");
    auto* const progressLayout = new QVBoxLayout(progress);
    StageLabel = new QLabel(progress);
    StageLabel->setObjectName("StageLabel");
    DetailLabel = new QLabel(progress);
    DetailLabel->setObjectName("DetailLabel");
    ProgressBar = new QProgressBar(progress);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 100);
    progressLayout->addWidget(StageLabel);
    progressLayout->addWidget(DetailLabel);
    progressLayout->addWidget(ProgressBar);
    progressLayout->addStretch(1);
    PageControl->addTab(progress, "Прогресс");

    ResultMemo = new QPlainTextEdit(PageControl);
    ResultMemo->setObjectName("ResultMemo");
    ResultMemo->setReadOnly(true);
    PageControl->addTab(ResultMemo, "Результаты");
    PageControl->setCurrentIndex(0);

    StartButton = NewNamedButton(this, "StartButton", "Начать");
    CancelButton = NewNamedButton(this, "CancelButton", "Закрыть");
    layout->addLayout(NewButtonRow({StartButton, CancelButton}));
    connect(StartButton, &QPushButton::clicked, this, [this] { RunReportingErrors([this] { Start(); }); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
    resize(480, 320);
}

TIntegrityCheckingForm::~TIntegrityCheckingForm() = default;

void TIntegrityCheckingForm::Start() {
    // The first run disables the button and nothing here enables it again, so one window performs
    // one check. Without SetDatabase the call returns with nothing shown.
    if (running_ || !database_ || !StartButton->isEnabled()) return;
    TIntegrityCheckHooks hooks;
    hooks.AddResult = [this](const std::string& line) { ResultMemo->appendPlainText(QString::fromStdString(line)); };
    hooks.ShowStage = [this](const std::string& text) { StageLabel->setText(QString::fromStdString(text)); };
    hooks.ShowDetail = [this](const std::string& text) { DetailLabel->setText(QString::fromStdString(text)); };
    hooks.ShowProgress = [this](int percent) { ProgressBar->setValue(percent); };
    hooks.AskYesNo = [](const std::string& question) { return korvo::AskYesNo(question); };
    hooks.ProcessMessages = [] { QApplication::processEvents(); };
    checker_ = std::make_unique<TIntegrityChecker>(*database_, std::move(hooks));
    checker_->AutoFix = AutoFixBox->isChecked();

    // Set before Run, because the cancel click arrives inside Run and CancelClick uses this flag
    // to tell aborting from closing.
    running_ = true;
    StageLabel->clear();
    DetailLabel->clear();
    PageControl->setCurrentIndex(1);
    CancelButton->setFocus();
    CancelButton->setText("Прервать");
    StartButton->setEnabled(false);
    ProgressBar->setValue(0);
    ResultMemo->clear();
    // Needed on success and on failure: if running_ stayed true after an exception, the cancel
    // button would keep asking to abort instead of closing the window.
    const auto finish = [this] {
        running_ = false;
        PageControl->setCurrentIndex(2);
        CancelButton->setText("Закрыть");
    };
    try {
        checker_->Run();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TIntegrityCheckingForm::CancelClick() {
    if (!running_) {
        SetModalResult(mrCancel);
        return;
    }
    // Run is still on the stack below this question, so the flag takes effect only when control
    // returns to the checker and the current table is done. checker_ is set whenever running_ is
    // true.
    if (korvo::AskYesNo(kIntegrityAbortQuestion)) checker_->Aborted = true;
}

// The base class is not called, so while a check runs Escape can at most set Aborted, and the
// window stays open under Run.
void TIntegrityCheckingForm::reject() {
    // Escape and the window's close box count as "Закрыть".
    CancelClick();
}

void ShowIntegrityCheckingForm(TGisDatabase& database) {
    TIntegrityCheckingForm form(OwnerWndOrDefault(nullptr));
    form.SetDatabase(database);
    form.ShowModal();
}

} // namespace korvo
