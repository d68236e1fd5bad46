// The open-database, database description and password dialogs offscreen:
// the two layouts of the open-database window, its list and drop-down kept
// in step, the keys of the logon boxes, deleting entries, the posted close
// request; the description dialog's pages without a server; the refusals of
// missing choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>

#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "desktop/DbInfoForms.h"
#include "desktop/OpenDbForms.h"
#include "desktop/UserPasswordForms.h"
#include "remote/DbInfo.h"
#include "support/MessageOf.h"
#include "support/ModalForms.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

// The entry belongs to no list yet. The returned ComPtr holds it, so a caller that passes Get() on
// must keep the ComPtr, or the temporary, alive for that call.
ComPtr<TDbInfo> NewKnownDb(const std::string& id, const std::string& caption, const std::string& server) {
    ComPtr<TDbInfo> info(new TDbInfo(id));
    info->Caption = caption;
    info->Server = server;
    return info;
}

// Members are built in declaration order and destroyed in reverse, so config_ is in place before
// list_ exists and outlives it. The forms are locals of the test bodies and are therefore gone
// before the list_ they were given.
class OpenDbDialogsTest : public ::testing::Test {
protected:
    // Three known databases, added in an order other than their captions'.
    void AddThree() {
        // Sorted by caption, the entries become Архив at 0, Город at 1 and Район at 2, while they
        // are added as Город, Архив, Район. A list left in the order of adding would put Город
        // first and fail the index checks.
        for (const auto& [id, caption] : std::vector<std::pair<std::string, std::string>>{
                 {"0002", "Город"}, {"0001", "Архив"}, {"0003", "Район"}}) {
            const ComPtr<TDbInfo> info = NewKnownDb(id, caption, "");
            list_.AddAndSave(info.Get());
        }
    }
    // The identifier must already be in the list, because the index found goes into GetItem
    // without a check.
    TDbInfo* Known(const std::string& id) { return list_.GetItem(list_.IndexOf(id, "")); }
    // Gives the bare caption, without the suffix the list and the drop-down add to it. The marker
    // for no selection keeps a null entry apart from an entry whose caption is empty.
    std::string Selected(const TOpenDbForm& form) {
        const TDbInfo* info = form.GetSelectedDbInfo();
        return info ? info->Caption : "<none>";
    }

    TProgConfigFolder config_;
    TDbInfoList list_;
};

TEST_F(OpenDbDialogsTest, EmptyListOpensInTheFullLayoutWithOkDisabled) {
    TOpenDbForm form;
    // A new form starts in the short layout. Init switches it to the full one here because it has
    // no entries to offer; with three entries and a preselected one it stays short, as the next
    // test shows.
    EXPECT_FALSE(form.ListShown());
    EXPECT_EQ(form.ShowList->text().toStdString(), "Список >>");
    form.Init(nullptr, list_, "Иванов", nullptr);
    EXPECT_TRUE(form.ListShown());
    EXPECT_EQ(form.ShowList->text().toStdString(), "<< Список");
    // The window has not been shown yet, so isVisible() would be false for all its children.
    // isHidden() tells whether the widget itself was hidden explicitly.
    EXPECT_FALSE(form.DbLinksPanel->isHidden());
    EXPECT_TRUE(form.DbLinksCombo->isHidden());
    EXPECT_FALSE(form.OK->isEnabled());
    EXPECT_FALSE(form.EditDbLink->isEnabled());
    EXPECT_FALSE(form.DeleteDbLink->isEnabled());
    EXPECT_EQ(form.UserName->text().toStdString(), "Иванов");

    // Entries added while the window is open fill both lists, sorted; the added one is selected.
    AddThree();
    // No method of the form is called after AddThree, so the form must follow changes of the list
    // by itself.
    ASSERT_EQ(form.DbLinks->topLevelItemCount(), 3);
    EXPECT_EQ(form.DbLinks->topLevelItem(0)->text(0).toStdString(), "Архив (локально)");
    EXPECT_EQ(form.DbLinks->topLevelItem(2)->text(0).toStdString(), "Район (локально)");
    EXPECT_EQ(form.DbLinksCombo->itemText(1).toStdString(), "Город (локально)");
    // Район was added last, and each addition takes over the selection. The drop-down has to move
    // along with it.
    EXPECT_EQ(Selected(form), "Район");
    EXPECT_EQ(form.DbLinksCombo->currentText().toStdString(), "Район (локально)");
    EXPECT_TRUE(form.OK->isEnabled());

    // The window grows and shrinks by the list height.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Taken after the window is exposed, so that it is the height of the laid-out window and can
    // be compared with the one after the list is folded away.
    const int full = form.height();
    form.ShowListClick();
    EXPECT_EQ(form.ShowList->text().toStdString(), "Список >>");
    EXPECT_TRUE(form.DbLinksPanel->isHidden());
    EXPECT_LT(form.height(), full);
    // The height of the list stays known while its panel is hidden.
    EXPECT_GT(form.ListHeight(), 0);
}

TEST_F(OpenDbDialogsTest, LastLogonSelectedPasswordFocusedAndKeysMoveTheSelection) {
    AddThree();
    TOpenDbForm form;
    form.Init(nullptr, list_, "Администратор", Known("0002"));
    EXPECT_FALSE(form.ListShown());
    EXPECT_EQ(Selected(form), "Город");
    EXPECT_EQ(form.DbLinksCombo->currentText().toStdString(), "Город (локально)");
    form.show();
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // focus can be checked only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Password);

    // Down and Up in the logon boxes move the selection and are consumed.
    QTest::keyClick(form.Password, Qt::Key_Down);
    // The selection starts on row 1, Город. Down goes to row 2, a second Down stays there because
    // it is the last, PageUp goes from row 2 straight to row 0, and Up stays on row 0.
    EXPECT_EQ(Selected(form), "Район");
    EXPECT_EQ(form.DbLinksCombo->currentText().toStdString(), "Район (локально)");
    QTest::keyClick(form.Password, Qt::Key_Down);
    EXPECT_EQ(Selected(form), "Район");
    QTest::keyClick(form.UserName, Qt::Key_PageUp);
    EXPECT_EQ(Selected(form), "Архив");
    QTest::keyClick(form.UserName, Qt::Key_Up);
    EXPECT_EQ(Selected(form), "Архив");
    EXPECT_EQ(form.Password->text().toStdString(), "");

    // Choosing in the drop-down selects the list item.
    form.DbLinksCombo->setCurrentIndex(1);
    // Index 1 of the drop-down is Город, the same row as in the list, since both are sorted alike.
    EXPECT_EQ(Selected(form), "Город");
    EXPECT_TRUE(form.OK->isEnabled());
}

TEST_F(OpenDbDialogsTest, DeletingSelectedEntriesMovesTheSelectionUntilNoneIsLeft) {
    AddThree();
    ScopedPrompter prompts;
    TOpenDbForm form;
    form.Init(nullptr, list_, "Администратор", Known("0003"));

    // No: nothing happens.
    prompts.prompter->answers = {IDNO};
    form.DeleteDbLinkClick();
    EXPECT_EQ(list_.Count(), 3);
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "Удалить источник данных: Район (локально) ?");
    // The mask drops the icon and default-button bits and leaves the kind of buttons, so the check
    // does not depend on the icon.
    EXPECT_EQ(prompts.prompter->asked[0].flags & MB_TYPEMASK, MB_YESNO);

    // The last entry goes: the one above it is selected.
    prompts.prompter->answers = {IDYES, IDYES, IDYES};
    form.DeleteDbLinkClick();
    EXPECT_EQ(list_.Count(), 2);
    EXPECT_EQ(form.DbLinks->topLevelItemCount(), 2);
    // Район was at row 2. With it gone, the last row is 1, which is Город.
    EXPECT_EQ(Selected(form), "Город");
    EXPECT_EQ(form.DbLinksCombo->currentText().toStdString(), "Город (локально)");
    // The first of two goes: the one below it is selected.
    form.DbLinksCombo->setCurrentIndex(0);
    // Row 0, Архив, goes and Город moves up from row 1 to row 0, so the selected row number stays
    // the same while the entry changes.
    form.DeleteDbLinkClick();
    EXPECT_EQ(Selected(form), "Город");
    // The only one goes: nothing selected, OK disabled.
    form.DeleteDbLinkClick();
    EXPECT_EQ(list_.Count(), 0);
    EXPECT_EQ(form.DbLinks->topLevelItemCount(), 0);
    EXPECT_EQ(Selected(form), "<none>");
    EXPECT_EQ(form.DbLinksCombo->currentIndex(), -1);
    EXPECT_FALSE(form.OK->isEnabled());

    // The list saved itself each time.
    TDbInfoList reread;
    // A separate list object sees just what was saved, so it shows that the deletions did not stay
    // in memory alone.
    reread.Load();
    EXPECT_EQ(reread.Count(), 0);
}

TEST_F(OpenDbDialogsTest, AddAndEditGoThroughTheDescriptionDialog) {
    AddThree();
    TOpenDbForm form;
    form.Init(nullptr, list_, "Администратор", Known("0001"));
    // The handler must be registered before the click below, which does not return until the modal
    // dialog is closed.
    WhenFormModal<TDbInfoForm>([](TDbInfoForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Источник данных - Архив");
        dialog.RastersFolder->setText("/data/r");
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    });
    form.EditDbLinkClick();
    // The edit lands in the list's entry under the same identifier. The test itself saves nothing,
    // so the reread below also proves that editing saves.
    EXPECT_EQ(Known("0001")->RastersLocation, "/data/r");
    TDbInfoList reread;
    reread.Load();
    ASSERT_EQ(reread.Count(), 3);
    EXPECT_EQ(reread.GetItem(reread.IndexOf("0001", ""))->RastersLocation, "/data/r");

    ScopedPrompter prompts;
    WhenFormModal<TDbInfoForm>([](TDbInfoForm& dialog) {
        EXPECT_EQ(dialog.windowTitle().toStdString(), "Добавить источник данных");
        // Without a database the window stays open.
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        // The item's text becomes the caption of the new entry and its data the identifier.
        dialog.Dbs->addItem("Новая", "0007");
        dialog.Dbs->setCurrentIndex(0);
        QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    });
    form.AddDbLinkClick();
    ASSERT_EQ(prompts.prompter->asked.size(), 1u);
    EXPECT_EQ(prompts.prompter->asked[0].text, "ВНИМАНИЕ! Необходимо выбрать базу данных.");
    // Four entries, not five: the refused first click added nothing.
    EXPECT_EQ(list_.Count(), 4);
    EXPECT_EQ(Selected(form), "Новая");
    EXPECT_EQ(form.DbLinksCombo->currentText().toStdString(), "Новая (локально)");
}

TEST_F(OpenDbDialogsTest, PostedCloseRequestEndsTheDialogWithCancel) {
    AddThree();
    EXPECT_EQ(OpenDbWindowHandle(), nullptr);
    NotifyOpenDbWindow(); // no window: nothing
    WhenWindow<TOpenDbForm>(
        "the open dialog, closed by a request",
        [] {
            // Null means keep waiting. The request is sent once the dialog is registered and
            // visible, which happens inside ExecuteOpenDbForm below.
            return OpenDbWindowHandle() && OpenDbWindowHandle()->isVisible() ? OpenDbWindowHandle() : nullptr;
        },
        [](TOpenDbForm&) { NotifyOpenDbWindow(); });
    TOpenDbChoice choice;
    EXPECT_FALSE(ExecuteOpenDbForm(nullptr, list_, "Администратор", Known("0001"), choice));
    // The handle is cleared when the dialog ends, so a later request finds no window again.
    EXPECT_EQ(OpenDbWindowHandle(), nullptr);
    EXPECT_FALSE(choice.DbInfo);
}

TEST_F(OpenDbDialogsTest, MissingChoicesAreRefused) {
    AddThree();
    TOpenDbForm form;
    // A user name of blanks alone counts as missing, as the second refusal below shows.
    form.Init(nullptr, list_, "  ", nullptr);
    // OK without a selection does nothing.
    form.OKClick();
    EXPECT_EQ(form.result(), 0);
    // Both the database and the user name are missing here, and the database is checked first.
    // Selecting one brings up the complaint about the name.
    EXPECT_EQ(MessageOf<Exception>([&] { form.ChangePasswordButtonClick(); }), "Выберите базу данных");
    form.SelectLink(Known("0001"));
    EXPECT_EQ(MessageOf<Exception>([&] { form.ChangePasswordButtonClick(); }), "Введите имя пользователя");

    TDbInfoForm dbForm;
    const ComPtr<TDbInfo> noCaption = NewKnownDb("0009", "", "host");
    dbForm.LoadDbInfo(noCaption.Get());
    // An entry without a caption puts no item into the box, even though it has an identifier, so
    // there is nothing to choose.
    EXPECT_EQ(dbForm.Dbs->count(), 0);
    // Leaving the database page first gives the later check its meaning: the refusal must bring
    // the user back to the page with the missing choice.
    dbForm.Pages->setCurrentWidget(dbForm.RastersPage);
    EXPECT_EQ(MessageOf<Exception>([&] { dbForm.OkButtonClick(); }), "ВНИМАНИЕ! Необходимо выбрать базу данных.");
    EXPECT_EQ(dbForm.Pages->currentWidget(), dbForm.DbPage);
    EXPECT_EQ(dbForm.result(), 0);

    // The password dialog's boxes are masked and carry their prompts.
    TUserPasswordForm passwordForm;
    EXPECT_EQ(passwordForm.windowTitle().toStdString(), "Смена пароля пользователя");
    const struct {
        TEditorHint* hint;
        QLineEdit* edit;
        const char* text;
    } hints[] = {
        {passwordForm.OldPasswordHint, passwordForm.OldPasswordEdit, "Введите старый пароль"},
        {passwordForm.NewPasswordHint, passwordForm.NewPasswordEdit, "Введите новый пароль"},
        {passwordForm.ConfirmPasswordHint, passwordForm.ConfirmPasswordEdit, "Введите новый пароль еще раз"},
    };
    // Ties each hint to its own box, so two hints swapped between the boxes would be noticed.
    for (const auto& h : hints) {
        EXPECT_EQ(h.hint->Edit(), h.edit);
        EXPECT_EQ(h.hint->Hint().toStdString(), h.text);
        EXPECT_EQ(h.edit->echoMode(), QLineEdit::Password);
    }
    EXPECT_EQ(passwordForm.OldPasswordEdit->echoMode(), QLineEdit::Password);
}

TEST_F(OpenDbDialogsTest, DescriptionDialogLoadsAndSavesItsFields) {
    TDbInfoForm form;
    form.LoadDbInfo(nullptr);
    EXPECT_EQ(form.windowTitle().toStdString(), "Новый источник данных");

    const ComPtr<TDbInfo> info = NewKnownDb("00A1", "Город", "gis-server");
    info->RastersLocation = "/data/rasters";
    info->Modules().Add(new TModuleInfo("Модуль", false, "{11111111-2222-3333-4444-555555555555}"));
    // The same form is loaded a second time, so the title and fields set for a new entry must be
    // replaced.
    form.LoadDbInfo(info.Get());
    EXPECT_EQ(form.windowTitle().toStdString(), "Источник данных - Город");
    EXPECT_EQ(form.Host->text().toStdString(), "gis-server");
    ASSERT_EQ(form.Dbs->count(), 1);
    EXPECT_EQ(form.Dbs->currentText().toStdString(), "Город");
    // The identifier comes from the single item made from the entry itself; no server is asked for
    // it.
    EXPECT_EQ(form.SelectedDbID(), "00A1");
    EXPECT_EQ(form.RastersFolder->text().toStdString(), "/data/rasters");
    EXPECT_EQ(form.Pages->currentWidget(), form.DbPage);

    // Starts blank, so the values checked below can have come from the form alone.
    const ComPtr<TDbInfo> saved = NewKnownDb("", "", "");
    form.SaveDbInfo(*saved);
    EXPECT_EQ(saved->ID, "00A1");
    EXPECT_EQ(saved->Caption, "Город");
    EXPECT_EQ(saved->Server, "gis-server");
    EXPECT_EQ(saved->RastersLocation, "/data/rasters");
    // The test touches no control for the modules, yet they must survive loading and saving,
    // including the inactive state.
    ASSERT_EQ(saved->Modules().Count(), 1);
    EXPECT_EQ(saved->Modules().GetItem(0)->Name, "Модуль");
    EXPECT_FALSE(saved->Modules().GetItem(0)->Active);

    // Another host empties the list; without a choice the saved caption and identifier are empty.
    form.Host->setText("other");
    EXPECT_EQ(form.Dbs->count(), 0);
    EXPECT_FALSE(form.DbsLoaded());
    // Saves into the entry filled before, so the old 00A1 and Город must be overwritten and not
    // left standing beside the new host.
    form.SaveDbInfo(*saved);
    EXPECT_EQ(saved->ID, "");
    EXPECT_EQ(saved->Caption, "");
    EXPECT_EQ(saved->Server, "other");
}

TEST_F(OpenDbDialogsTest, HostPickListOffersTheKnownServers) {
    list_.AddAndSave(NewKnownDb("1", "А", "gis-a:3070").Get());
    list_.AddAndSave(NewKnownDb("2", "Б", "GIS-A:3070").Get());
    list_.AddAndSave(NewKnownDb("3", "В", "").Get());
    list_.AddAndSave(NewKnownDb("4", "Г", "gis-b").Get());
    // The first two servers differ in letter case alone and give one host, in the spelling met
    // first. localhost leads the result, and is there even without a list.
    EXPECT_EQ(KnownDataServerHosts(&list_), (std::vector<std::string>{"localhost", "gis-a:3070", "gis-b"}));
    EXPECT_EQ(KnownDataServerHosts(nullptr), (std::vector<std::string>{"localhost"}));

    TDbInfoForm form(&list_);
    form.Host->setText("x");
    // Planted so that the last check can show that picking another host empties the databases of
    // the former one.
    form.Dbs->addItem("stale", "0001");
    WhenFormModal<QInputDialog>([](QInputDialog& picker) {
        EXPECT_EQ(picker.comboBoxItems().size(), 3);
        picker.setTextValue("gis-b");
        picker.accept();
    });
    // Blocks until the handler above has accepted the picker, so the host and the list can be
    // checked right after it.
    form.SelectHostClick();
    EXPECT_EQ(form.Host->text().toStdString(), "gis-b");
    EXPECT_EQ(form.Dbs->count(), 0);
}

TEST_F(OpenDbDialogsTest, MessageBoxesShowServerTextsAsPlainText) {
    QString shownText;
    // Starts with a value other than the expected one, so the final check fails if the handler
    // never runs.
    Qt::TextFormat format = Qt::AutoText;
    WhenFormModal<QMessageBox>([&](QMessageBox& box) {
        shownText = box.text();
        format = box.textFormat();
        box.accept();
    });
    // With Qt's automatic format detection this text would be taken for rich text and its tags
    // would vanish into bold type. As plain text the tags stay visible.
    ShowMessageBox("<b>Отказ</b>", "", MB_OK | MB_ICONERROR);
    EXPECT_EQ(shownText.toStdString(), "<b>Отказ</b>");
    EXPECT_EQ(format, Qt::PlainText);
}

} // namespace
} // namespace korvo::test
