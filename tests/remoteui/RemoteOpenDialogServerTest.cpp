// The server open/save dialog against the data server's own remote-computer
// object (unrestricted, as the administration object hands it out) over a
// real connection: a broker on a free loopback port, run on a thread of its
// own, serves the object through the server's own stub; the dialog calls it through the client's proxy.
// Drive D of the server is a temporary folder tree made by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>

#include "baseui/Application.h"
#include "baseui/QtUIServices.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "remoteui/AccountFormsTesting.h"
#include "support/RemoteFilesLoopServer.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

// The member order matters: disk is built from dir, so dir has to be declared first. The temporary
// folder also outlives everything a test body creates.
struct RemoteOpenDialogServerTest : ::testing::Test {
    TempDir dir;
    std::string disk = dir / "disk";
    ScopedPrompter scoped;

    // The tree is made before each test. One name has an upper-case extension and one file is no
    // raster, so that the mask has something to match without case and something to leave out.
    RemoteOpenDialogServerTest() {
        namespace fs = std::filesystem;
        fs::create_directories(disk + "/Растры/2024");
        fs::create_directories(disk + "/Растры/old");
        WriteFileBytes(disk + "/Растры/2024/south.TIF", "s");
        WriteFileBytes(disk + "/Растры/2024/north.tif", "n");
        WriteFileBytes(disk + "/Растры/2024/notes.txt", "t");
        WriteFileBytes(disk + "/Растры/top.tif", "t");
    }
};

TEST_F(RemoteOpenDialogServerTest, BrowsesTheServersFoldersAndReturnsTheServerPath) {
    // The server is declared before the client and so is destroyed after it.
    const TRemoteFilesLoopServer server(disk);
    ASSERT_NE(server.Port(), 0);
    const ComPtr<TOrbClient> client = server.Connect(Application().MessageQueue());
    {
        // The inner block ends the life of the proxy, and of the form that was given it, before
        // the client disconnects below.
        const ComPtr<IKorvoServerRemoteComputer> computer = TRemoteFilesLoopServer::Files(*client);
        ASSERT_TRUE(computer);

        std::string fileName;
        WhenAccountFormModal<TRemoteOpenDialogsForm>([](TRemoteOpenDialogsForm& form) {
            // No start name is passed, so the dialog opens at the root and the chain holds the
            // root row alone.
            EXPECT_EQ(form.LookinItems.size(), 1u);
            std::vector<std::string> items;
            for (int i = 0; i < form.Files->count(); ++i)
                items.push_back(form.Files->item(i)->text().toStdString());
            EXPECT_EQ(items, (std::vector<std::string>{"2024", "old", "top.tif"}));
            // Into 2024 from the list, then a file picked.
            form.Files->setFocus();
            form.Files->setCurrentRow(0);
            QTest::keyClick(form.Files, Qt::Key_Return);
            ASSERT_EQ(form.CurrentFolder, "2024");
            items.clear();
            for (int i = 0; i < form.Files->count(); ++i)
                items.push_back(form.Files->item(i)->text().toStdString());
            // The files were created in the opposite order, so this shows the sorting as well.
            // south.TIF passes the mask *.tif despite its case, and notes.txt does not.
            EXPECT_EQ(items, (std::vector<std::string>{"north.tif", "south.TIF"}));
            // A missing file is refused.
            TypeOver(form.FileName, "west.tif");
            QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
            EXPECT_TRUE(form.isVisible());
            // Row 1 is south.TIF. Selecting it replaces the typed west.tif in the name box, so the
            // second click finds an existing file and closes the dialog.
            form.Files->setCurrentRow(1);
            QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
        });
        EXPECT_TRUE(ExecuteRemoteOpenDialog(computer, "Растры", "D:\\Растры", "Выбор растрового файла",
                                            "Растры|*.tif", roFileMustExist, fileName));
        // The result is the full path on the server: the root, the folder entered and the name in
        // the letter case the server reported.
        EXPECT_EQ(fileName, "D:\\Растры\\2024\\south.TIF");
        ASSERT_EQ(scoped.prompter->asked.size(), 1u);
        EXPECT_EQ(scoped.prompter->asked[0].text,
                  "Ошибка выбора файла: не найден файл \"D:\\Растры\\2024\\west.tif\"");

        // Drive mode: the drives of the server, the chain under D.
        TRemoteOpenDialogsForm form;
        // An empty root folder selects drive mode. The start name has a small drive letter on
        // purpose: the current folder keeps it as typed, while the rows of the chain carry the
        // server's capital D.
        form.Init(computer, "", "", "Выбор", "Все|*.*", 0, "d:\\Растры\\2024\\x.tif");
        EXPECT_EQ(form.CurrentFolder, "d:\\Растры\\2024");
        EXPECT_EQ(form.FileName->text().toStdString(), "x.tif");
        std::vector<std::string> chain;
        for (const TLookinItem& row : form.LookinItems)
            chain.push_back(row.Path);
        EXPECT_EQ(chain, (std::vector<std::string>{"C:", "D:", "D:\\Растры", "D:\\Растры\\2024"}));
        EXPECT_EQ(form.Lookin->currentIndex(), 3);
        // The mask *.* lets notes.txt through, so the folder shows all three files.
        EXPECT_EQ(form.Files->count(), 3);
    }
    client->Disconnect();
}

TEST_F(RemoteOpenDialogServerTest, TheRegisteredServiceShowsTheDialogForARemoteOpenRequest) {
    const TRemoteFilesLoopServer server(disk);
    ASSERT_NE(server.Port(), 0);
    const ComPtr<TOrbClient> client = server.Connect(Application().MessageQueue());
    {
        const ComPtr<IKorvoServerRemoteComputer> computer = TRemoteFilesLoopServer::Files(*client);
        ASSERT_TRUE(computer);
        // The handler is shared by the whole process. It is emptied first, so only the
        // registration below can make the request work, and the old one is put back at the end for
        // other tests.
        const TRemoteOpenHandler previous = SetRemoteOpenHandler({});
        RegisterRemoteOpenDialogService();
        TRemoteOpenRequest request;
        // The request holds the computer as a plain IUnknown, so the proxy is cast to that base
        // before it is wrapped.
        request.Computer = ComPtr<IUnknown>(static_cast<IUnknown*>(computer.Get()));
        request.RootCaption = "Растры";
        request.RootFolder = "D:\\Растры";
        request.Caption = "Выбор растрового файла";
        request.Filter = "Растры|*.tif";
        WhenAccountFormModal<TRemoteOpenDialogsForm>([](TRemoteOpenDialogsForm& form) {
            EXPECT_EQ(form.windowTitle().toStdString(), "Выбор растрового файла");
            TypeOver(form.FileName, "top.tif");
            QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
        });
        EXPECT_TRUE(TQtUIServices().RemoteOpenDialog(request));
        // The service writes the chosen path back into the request it was given; the typed name is
        // joined to the root folder.
        EXPECT_EQ(request.FileName, "D:\\Растры\\top.tif");
        SetRemoteOpenHandler(previous);
    }
    client->Disconnect();
}

} // namespace
} // namespace korvo::test
