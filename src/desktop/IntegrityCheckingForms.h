// The database integrity check ("Проверка целостности БД"): every attribute
// table of every layer is compared with the layer's map objects. Rows whose
// object is gone are extra; in one-to-one tables, objects without a row are
// missing. Both are reported and, automatically or after a question, deleted
// or added as ordinary attribute-data changes with bound key values.
//
// TIntegrityChecker is the check itself; it talks to its window only through
// its hooks, so that it runs without one. TIntegrityCheckingForm is the window.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/RefObjects.h"
#include "baseui/FormUtils.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace korvo {

class TGisDatabase;
class TLayer;
class TSemTable;

inline constexpr const char* kIntegrityCheckDoneText = "Проверка завершена.";
inline constexpr const char* kIntegrityAbortQuestion = "Прервать проверку?";

struct TIntegrityCheckHooks {
    std::function<void(const std::string&)> AddResult; // a line of the result memo
    std::function<void(const std::string&)> ShowStage;
    std::function<void(const std::string&)> ShowDetail;
    std::function<void(int)> ShowProgress;            // 0 .. 100
    std::function<bool(const std::string&)> AskYesNo; // a question before a repair
    std::function<void()> ProcessMessages;            // after every table
};

class TIntegrityChecker {
public:
    // database is not owned and outlives the checker.
    TIntegrityChecker(TGisDatabase& database, TIntegrityCheckHooks hooks);
    ~TIntegrityChecker();
    TIntegrityChecker(const TIntegrityChecker&) = delete;
    TIntegrityChecker& operator=(const TIntegrityChecker&) = delete;

    // Repairs without asking.
    bool AutoFix = false;
    // Set while a check runs to stop it after the current table.
    bool Aborted = false;

    // Every layer in provider order, then "Проверка завершена.". A failure
    // outside one table's check (reading object IDs, a duplicate ID) ends
    // the check and is raised.
    void Run();
    // The layer at position (from 1) of count layers.
    void CheckLayerIntegrity(TLayer& layer, int position, int count);
    void CheckSemTableIntegrity(TSemTable& table, const std::string& layerName);

private:
    void Say(const std::function<void(const std::string&)>& hook, const std::string& text) const {
        if (hook) hook(text);
    }
    bool Confirm(const std::string& question) const { return AutoFix || (hooks_.AskYesNo && hooks_.AskYesNo(question)); }

    // ids_ into idSlots_; a second ID equal to an earlier one without case raises.
    void IndexObjectIDs();
    // The position in ids_ of the ID equal to key without case, or -1.
    int32_t FindObjectID(std::string_view key) const;

    TGisDatabase& database_;
    TIntegrityCheckHooks hooks_;
    // The layer's IDs in server order and whether the current table has a row for each.
    std::vector<std::string> ids_;
    std::vector<uint8_t> seen_;
    // An open-addressing index of ids_ by their upper-case text: each slot
    // holds a position in ids_ or -1, at least twice as many slots as IDs,
    // a power of two; a key's probe starts at the slot of its hash.
    std::vector<int32_t> idSlots_;
    int idSlotShift_ = 0;
};

class TIntegrityCheckingForm : public TExForm {
    Q_OBJECT
public:
    explicit TIntegrityCheckingForm(QWidget* parent = nullptr);
    ~TIntegrityCheckingForm() override;

    QTabWidget* PageControl = nullptr;
    QCheckBox* AutoFixBox = nullptr;
    QLabel* StageLabel = nullptr;
    QLabel* DetailLabel = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* ResultMemo = nullptr;
    QPushButton* StartButton = nullptr;
    QPushButton* CancelButton = nullptr;

    void SetDatabase(TGisDatabase& database) { database_ = &database; }
    bool Running() const noexcept { return running_; }
    bool Aborted() const noexcept { return checker_ && checker_->Aborted; }
    // The handler of "Начать".
    void Start();
    // The handler of "Закрыть" / "Прервать".
    void CancelClick();

    void reject() override;

private:
    TGisDatabase* database_ = nullptr;
    std::unique_ptr<TIntegrityChecker> checker_;
    bool running_ = false;
};

// Shows the window for database modally.
void ShowIntegrityCheckingForm(TGisDatabase& database);

} // namespace korvo
