// The data server's remote-computer object over a real connection, for the
// client tests of the server's files: a broker on a free loopback port, run
// on a thread of its own with its own message queue, serves the object
// through the server's own stub as the root object "Files". Drive D of the
// server is a folder the test makes; a restricted object opens files only
// inside its allowed folder.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/MessageQueue.h"
#include "remote/KorvoServerProxy.h"
#include "server/KorvoServerRemoteComputers.h"
#include "server/KorvoServerStubs.h"

namespace korvo::test {

struct TRemoteFilesLoopOptions {
    std::string Disk;          // the folder of drive D
    bool Restricted = false;   // only AllowedFolder is open
    std::string AllowedFolder; // a server name ("D:\\rasters")
};

class TRemoteFilesLoopBroker final : public TOrbServer {
public:
    TRemoteFilesLoopBroker(TMessageQueue& queue, const TRemoteFilesLoopOptions& options) : TOrbServer(&queue) {
        TRemoteComputerSettings settings;
        settings.Drives.SetDrive('D', options.Disk);
        files = new TKorvoServerRemoteComputerObject(CallerConnectionOf(*this), nullptr, options.Restricted,
                                                     std::move(settings));
        if (!options.AllowedFolder.empty()) files->AddAllowedFolder(options.AllowedFolder);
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
    explicit TRemoteFilesLoopServer(TRemoteFilesLoopOptions options)
        : thread_([this, options] { Run(options); }) {
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return queue_ != nullptr || failed_; });
    }
    explicit TRemoteFilesLoopServer(std::string disk) : TRemoteFilesLoopServer(TRemoteFilesLoopOptions{disk}) {}
    ~TRemoteFilesLoopServer() {
        {
            std::lock_guard lock(mutex_);
            if (queue_) queue_->Quit();
        }
        thread_.join();
    }
    TRemoteFilesLoopServer(const TRemoteFilesLoopServer&) = delete;
    TRemoteFilesLoopServer& operator=(const TRemoteFilesLoopServer&) = delete;

    int Port() const { return port_; }

    // A client connected to the broker, its answers delivered by queue.
    ComPtr<TOrbClient> Connect(TMessageQueue& queue) const {
        ComPtr<TOrbClient> client(new TOrbClient(&queue));
        client->SetHost("127.0.0.1:" + std::to_string(port_));
        client->Connect();
        return client;
    }
    // The served object through the client's proxy.
    static ComPtr<IKorvoServerRemoteComputer> Files(TOrbClient& client) {
        return QueryInterfaceAs<IKorvoServerRemoteComputer>(
            client.CreateRootObject("Files", MakeProxy<TKorvoServerRemoteComputerProxy>));
    }

private:
    void Run(const TRemoteFilesLoopOptions& options) {
        try {
            TMessageQueue queue;
            TRemoteFilesLoopBroker broker(queue, options);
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

} // namespace korvo::test
