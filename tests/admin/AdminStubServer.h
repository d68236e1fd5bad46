// Stand-ins of the data server's root and administration objects for the
// wizard and properties tests: the root object records every XML request
// and can refuse them as the server does (an error in the answer); the
// administration object answers a scripted database state and records the
// attachments.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePages.h"
#include "platform/Exceptions.h"
#include "remote/KorvoServerTlb.h"
#include "remote/SimpleNet.h"

namespace korvo::test {

// An answer that raises Refusal when read, or ends at once.
class TStubAnswer final : public TInterfacedObject, public IResponseReader {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)
    explicit TStubAnswer(std::string refusal) : refusal_(std::move(refusal)) {}
    bool ReadResponse(std::vector<uint8_t>&) override {
        if (!refusal_.empty()) throw ERemote(refusal_);
        return false;
    }
    void Cancel() override {}

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IResponseReader>::value) {
            *object = static_cast<IResponseReader*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::string refusal_;
};

class TStubServer final : public TInterfacedObject, public IKorvoServer {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    std::vector<std::string> Requests; // the UTF-8 text of each
    std::string Refusal;               // raised when an answer is read
    bool PasswordSet = false;
    std::vector<std::string> AdminPasswords; // given to GetAdmin
    ComPtr<IKorvoServerAdminObject> Admin;
    Variant Databases = Variant::CreateVariantArray({});   // the rows of GetDatabases
    Variant Connections = Variant::CreateVariantArray({}); // the rows of GetConnectionInfo

    int32_t GetVersion() override { return 0; }
    Variant GetDatabases() override { return Databases; }
    void CheckAttachDb(std::string_view, std::string_view, std::string_view) override { ADD_FAILURE(); }
    ComPtr<IKorvoServerDb> AttachDb(std::string_view, std::string_view, std::string_view) override {
        ADD_FAILURE();
        return {};
    }
    Variant GetConnectionInfo() override { return Connections; }
    ComPtr<IKorvoServerAdminObject> GetAdmin(std::string_view password) override {
        AdminPasswords.emplace_back(password);
        return Admin;
    }
    bool HasAdminPassword() override { return PasswordSet; }
    ComPtr<IResponseReader> ServerXmlRequest(std::span<const uint8_t> request) override {
        Requests.push_back(Cp1251ToUtf8(std::string(request.begin(), request.end())));
        return ComPtr<IResponseReader>(new TStubAnswer(Refusal));
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServer>::value) {
            *object = static_cast<IKorvoServer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

// GetDatabaseState answers State; AttachDatabase answers NewId. Every call
// is recorded as "Name arguments".
class TStubAdmin final : public TInterfacedObject, public IKorvoServerAdminObject {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    int32_t State = 0;
    std::string NewId = "{NEW}";
    std::vector<std::string> Calls;
    ComPtr<IKorvoServerRemoteComputer> Computer;

    std::string AttachDatabase(std::string_view location, std::string_view caption) override {
        Calls.push_back("AttachDatabase " + std::string(location) + " " + std::string(caption));
        return NewId;
    }
    void DetachDatabase(std::string_view dbId) override {
        Calls.push_back("DetachDatabase " + std::string(dbId));
    }
    void CloseConnection(int32_t connection) override {
        Calls.push_back("CloseConnection " + std::to_string(connection));
    }
    int32_t GetDatabaseState(std::string_view text) override {
        Calls.push_back("GetDatabaseState " + std::string(text));
        return State;
    }
    void SetAdminPassword(std::string_view) override { ADD_FAILURE(); }
    void UpdateDatabase(std::string_view dbId, std::string_view caption, std::string_view location) override {
        Calls.push_back("UpdateDatabase " + std::string(dbId) + " " + std::string(caption) + " " +
                        std::string(location));
    }
    void Shutdown() override { ADD_FAILURE(); }
    void SetLogFileNames(std::string_view, std::string_view) override { ADD_FAILURE(); }
    void GetLogFileNames(std::string&, std::string&) override { ADD_FAILURE(); }
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override {
        Calls.push_back("GetRemoteComputer");
        return Computer;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerAdminObject>::value) {
            *object = static_cast<IKorvoServerAdminObject*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }
};

} // namespace korvo::test
