// The add-on tree: modules in and out with their check marks, the info tip,
// the delete button, the file dialog, and the registration of a test add-on
// library, of a library without the add-on export and of an add-on program.
#include <gtest/gtest.h>

#include <QPushButton>

#include <filesystem>
#include <string>

#include "platform/Registry.h"
#include "remote/AddOnModules.h"
#include "remote/forms/AddOnTrees.h"
#include "support/MessageOf.h"
#include "support/ProgConfigFolder.h"

namespace korvo::test {
namespace {

const std::string AddOnTestClassId = "{6B0F3A52-1C4D-4E8F-9A27-5D3C1E7B9F04}";

// The mark comes from the tree's check state, not from the module's Active field, and the two can
// differ. Any state other than checked shows as "-".
std::string AddOnNodeText(const TAddOnTree& tree, int index) {
    const QTreeWidgetItem* node = tree.topLevelItem(index);
    return node->text(0).toStdString() + (tree.GetCheckState(node) == NODE_CHECKED ? " +" : " -");
}

TEST(AddOnTree, ModulesInAndOutWithTheirCheckMarks) {
    TProgConfigFolder folder;
    TModuleList modules;
    modules.Add(new TModuleInfo("Печать", true, "{P1}"));
    modules.Add(new TModuleInfo("Отчёты", false, "{P2}"));
    TAddOnTree tree;
    tree.LoadModules(modules);
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(AddOnNodeText(tree, 0), "Печать +");
    EXPECT_EQ(AddOnNodeText(tree, 1), "Отчёты -");
    EXPECT_EQ(tree.GetSelectedModule(), nullptr);

    tree.SetCheckState(tree.topLevelItem(0), NODE_UNCHECKED);
    tree.SetCheckState(tree.topLevelItem(1), NODE_CHECKED);
    TModuleList result;
    // The check marks become the Active fields of new objects. {P1} was unchecked, so its copy is
    // inactive, while the module in the source list stays active.
    tree.GetModules(result);
    ASSERT_EQ(result.Count(), 2);
    EXPECT_EQ(result.GetItem(0)->ClsID, "{P1}");
    EXPECT_FALSE(result.GetItem(0)->Active);
    EXPECT_TRUE(result.GetItem(1)->Active);
    EXPECT_TRUE(modules.GetItem(0)->Active); // the tree kept copies
    EXPECT_NE(result.GetItem(0), modules.GetItem(0));

    tree.topLevelItem(1)->setSelected(true);
    ASSERT_NE(tree.GetSelectedModule(), nullptr);
    EXPECT_EQ(tree.GetSelectedModule()->Name, "Отчёты");
    std::string tip;
    tree.OnInfoTip()(&tree, tree.topLevelItem(1), tip);
    // The module's own state, not the check mark.
    EXPECT_EQ(tip, "Модуль: Отчёты\r\nСостояние: Остановлен\r\nРасположение: ");

    QPushButton first, second;
    tree.SetDeleteButton(&first);
    // The tree serves one delete button at a time, so binding the second releases the first. A
    // click on the bound button removes the selected node, here the second one.
    tree.SetDeleteButton(&second);
    first.click(); // unbound
    EXPECT_EQ(tree.topLevelItemCount(), 2);
    second.click();
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(AddOnNodeText(tree, 0), "Печать -");
}

TEST(AddOnTree, TheAddButtonsFileDialog) {
    // The dialog has no parent that would delete it, so the caller has to own it. It is only
    // inspected and never shown.
    const std::unique_ptr<QFileDialog> dialog(TAddOnTree::NewModuleFileDialog(nullptr, "/tmp"));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Выбор модуля расширения");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), "/tmp");
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Выполняемые файлы (*.so *.exe)", "Все файлы (*)"}));
}

TEST(AddOnTree, RegisteringALibraryAddsItsAddOns) {
    TProgConfigFolder folder;
    TAddOnTree tree;
    tree.RegisterModule(KORVO_TEST_ADDON1);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(AddOnNodeText(tree, 0), "Тестовое расширение +");
    // The temporary key must be gone after a registration, or its entries could turn up in the
    // next one.
    EXPECT_FALSE(RegKeyExists(AddOnTempKey));
    tree.topLevelItem(0)->setSelected(true);
    ASSERT_NE(tree.GetSelectedModule(), nullptr);
    EXPECT_EQ(tree.GetSelectedModule()->ClsID, AddOnTestClassId);
    EXPECT_EQ(TAddOnTree::ModuleInfoTip(*tree.GetSelectedModule()),
              "Модуль: Тестовое расширение\r\nСостояние: Запущен\r\nРасположение: " +
                  std::filesystem::path(KORVO_TEST_ADDON1).string());
}

TEST(AddOnTree, ALibraryWithoutTheAddOnExportAddsNothing) {
    TProgConfigFolder folder;
    TAddOnTree tree;
    const std::string message = MessageOf<Exception>([&] { tree.RegisterModule(KORVO_TEST_ADDON2); });
    // rfind with position 0 accepts the text only at the very start of the message. The error
    // number after "[0x" is left open.
    EXPECT_EQ(message.rfind("Модуль \"" + std::string(KORVO_TEST_ADDON2) +
                                "\" не содержит функции \"Q7DllRegisterAddOn\" [0x",
                            0),
              0u)
        << message;
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_TRUE(MessageOf<Exception>([&] { tree.RegisterModule(folder.Folder / "missing.so"); })
                    .starts_with("Ошибка при загрузке "));
}

TEST(AddOnTree, AnAddOnProgramGetsItsFourSwitches) {
    TProgConfigFolder folder;
    // The file is a shell script that exits with 1 unless it gets exactly the four switches.
    // Otherwise it appends one registry line: the key ending in {E1}, a tab and the name that the
    // tree then shows. The backslashes are escaped once for C++ and once for printf, so four here
    // become one in the file.
    const std::string program = folder.Folder / "addon";
    // Names its add-on only when called with the four switches, one argument each.
    WriteFileBytes(program,
                   "#!/bin/sh\n"
                   "[ \"$1 $2 $3 $4 $#\" = \"/regserver /silence /id:temp /active:1 4\" ] || exit 1\n"
                   "mkdir -p \"$XDG_CONFIG_HOME/Korvo\"\n"
                   "printf 'SOFTWARE\\\\Mervane\\\\GIS\\\\AppliedAddOns\\\\temp\\\\{E1}\\tПрограмма\\n' "
                   ">> \"$XDG_CONFIG_HOME/Korvo/registry\"\n");
    // A newly written file has no execute permission, and without it the script could not be
    // started.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    TAddOnTree tree;
    tree.RegisterModule(program);
    ASSERT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(AddOnNodeText(tree, 0), "Программа +");
    EXPECT_FALSE(RegKeyExists(AddOnTempKey));
    // A missing .exe is reported as a program that cannot be started, where missing.so in the test
    // above was reported as a failed load.
    EXPECT_EQ(MessageOf<Exception>([&] { tree.RegisterModule(folder.Folder / "missing.exe"); }),
              "Ошибка при запуске программы \"" + (folder.Folder / "missing.exe") + "\" [0x0002]");
}

} // namespace
} // namespace korvo::test
