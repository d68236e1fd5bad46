// The server open/save dialog against the data server's own remote-computer
// object (unrestricted, as the administration object hands it out) over a
// real connection: a broker on a free loopback port, run on a thread of its
// own, serves the object through the server's own stub; the dialog calls it through the client's proxy.
// Drive D of the server is a temporary folder tree made by the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "baseui/Application.h"
#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "remote/forms/RemoteOpenDialogs.h"
#include "remoteui/AccountFormsTesting.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/KorvoServerStubs.h"
#include "support/TestSupport.h"

namespace korvo::test {
namespace {

class TRemoteFilesLoopBroker final : public TOrbServer {
public:
    TRemoteFilesLoopBroker(TMessageQueue& queue, const std::string& disk) : TOrbServer(&queue) {
        TRemoteComputerSettings settings;
        settings.Drives.SetDrive('D', disk);
        files = new TKorvoServerRemoteComputerObject(CallerConnectionOf(*this), nullptr, false,
                                                     std::move(settings));
    }
    ~TRemoteFilesLoopBroker() override { SetActive(false); }

    ComPtr<TKorvoServerRemoteComputerObject> files;

protected:
    void CreateObject(const std::string& className, TOrbStubClass& stubClass,
                      ComPtr<IUnknown>& object) override {
        if (className != "Files") return;
        object = static_cast<IKorvoServerRemoteComputer*>(files.Get());
        stubClass = MakeStub<TKorvoServerRemoteComputerStub>;
    }
};

// The server's thread: its queue, the broker listening on a free port.
class TRemoteFilesLoopServer {
public:
    explicit TRemoteFilesLoopServer(std::string disk) : thread_([this, disk] { Run(disk); }) {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return queue_ != nullptr || failed_; });
    }
    ~TRemoteFilesLoopServer() {
        {
            std::lock_guard lock(mutex_);
            if (queue_) queue_->Quit();
        }
        thread_.join();
    }
    int Port() const { return port_; }

private:
    void Run(const std::string& disk) {
        try {
            TMessageQueue queue;
            TRemoteFilesLoopBroker broker(queue, disk);
            broker.SetPort(0);
            broker.SetActive(true);
            {
                std::lock_guard lock(mutex_);
                port_ = broker.ListeningPort();
                queue_ = &queue;
            }
            started_.notify_all();
            queue.Run();
            std::lock_guard lock(mutex_);
            queue_ = nullptr;
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
            std::lock_guard lock(mutex_);
            failed_ = true;
            started_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable started_;
    TMessageQueue* queue_ = nullptr;
    bool failed_ = false;
    int port_ = 0;
    std::thread thread_;
};

struct RemoteOpenDialogServerTest : ::testing::Test {
    TempDir dir;
    std::string disk = dir / "disk";
    ScopedPrompter scoped;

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
    const TRemoteFilesLoopServer server(disk);
    ASSERT_NE(server.Port(), 0);
    ComPtr<TOrbClient> client(new TOrbClient(&Application().MessageQueue()));
    client->SetHost("127.0.0.1:" + std::to_string(server.Port()));
    client->Connect();
    {
        const ComPtr<IKorvoServerRemoteComputer> computer = QueryInterfaceAs<IKorvoServerRemoteComputer>(
            client->CreateRootObject("Files", MakeProxy<TKorvoServerRemoteComputerProxy>));
        ASSERT_TRUE(computer);

        std::string fileName;
        WhenAccountFormModal<TRemoteOpenDialogsForm>([](TRemoteOpenDialogsForm& form) {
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
            EXPECT_EQ(items, (std::vector<std::string>{"north.tif", "south.TIF"}));
            // A missing file is refused.
            TypeOver(form.FileName, "west.tif");
            QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
            EXPECT_TRUE(form.isVisible());
            form.Files->setCurrentRow(1);
            QTest::mouseClick(form.OpenBtn, Qt::LeftButton);
        });
        EXPECT_TRUE(ExecuteRemoteOpenDialog(computer, "Растры", "D:\\Растры", "Выбор растрового файла",
                                            "Растры|*.tif", roFileMustExist, fileName));
        EXPECT_EQ(fileName, "D:\\Растры\\2024\\south.TIF");
        ASSERT_EQ(scoped.prompter->asked.size(), 1u);
        EXPECT_EQ(scoped.prompter->asked[0].text,
                  "Ошибка выбора файла: не найден файл \"D:\\Растры\\2024\\west.tif\"");

        // Drive mode: the drives of the server, the chain under D.
        TRemoteOpenDialogsForm form;
        form.Init(computer, "", "", "Выбор", "Все|*.*", 0, "d:\\Растры\\2024\\x.tif");
        EXPECT_EQ(form.CurrentFolder, "d:\\Растры\\2024");
        EXPECT_EQ(form.FileName->text().toStdString(), "x.tif");
        std::vector<std::string> chain;
        for (const TLookinItem& row : form.LookinItems)
            chain.push_back(row.Path);
        EXPECT_EQ(chain, (std::vector<std::string>{"C:", "D:", "D:\\Растры", "D:\\Растры\\2024"}));
        EXPECT_EQ(form.Lookin->currentIndex(), 3);
        EXPECT_EQ(form.Files->count(), 3);
    }
    client->Disconnect();
}

} // namespace
} // namespace korvo::test
