// A database interface of a session that forwards every call to the real one
// and lets a test watch the XML requests (attribute-data requests among them)
// on their way: install it in place of TDbClient::Db, put the real one back
// at the end.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "remote/DbClients.h"
#include "remote/KorvoServerTlb.h"

namespace korvo::test {

// The head of the attribute-data requests sent through the data server.
inline constexpr std::string_view kSemDataRequestHead = "<SemDataServerBinaryRequest/><!--";

class TForwardingServerDb final : public TInterfacedObject, public IKorvoServerDb {
public:
    explicit TForwardingServerDb(ComPtr<IKorvoServerDb> real) : real_(std::move(real)) {}
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    // Called with every XML request before it goes.
    std::function<void(std::string_view request)> OnXmlRequest;
    // Called with every work-log record before it goes.
    std::function<void(std::string_view kind, std::string_view text)> OnWriteLog;
    // Called before a commit goes.
    std::function<void()> OnCommit;

    ComPtr<IResponseReader> DbXmlRequest(std::span<const uint8_t> request) override {
        if (OnXmlRequest) OnXmlRequest({reinterpret_cast<const char*>(request.data()), request.size()});
        return real_->DbXmlRequest(request);
    }
    ComPtr<IKorvoServerObjectStorage> GetStorage(std::string_view name) override { return real_->GetStorage(name); }
    ComPtr<IKorvoServerUserManager> GetUserManager() override { return real_->GetUserManager(); }
    ComPtr<IKorvoServerMapObjects> GetMapObjects() override { return real_->GetMapObjects(); }
    ComPtr<IKorvoServerModules> GetModules() override { return real_->GetModules(); }
    ComPtr<IKorvoServerAddonData> GetAddonData() override { return real_->GetAddonData(); }
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override { return real_->GetRemoteComputer(); }
    std::string GetDbID() override { return real_->GetDbID(); }
    std::string GetConnParams() override { return real_->GetConnParams(); }
    void WriteLog(std::string_view computerName, std::string_view kind, std::string_view text,
                  const Variant& params) override {
        if (OnWriteLog) OnWriteLog(kind, text);
        real_->WriteLog(computerName, kind, text, params);
    }
    std::string GetCurrentUserID() override { return real_->GetCurrentUserID(); }
    int32_t GetConnectionID() override { return real_->GetConnectionID(); }
    int32_t BeginTransaction() override { return real_->BeginTransaction(); }
    void Commit() override {
        if (OnCommit) OnCommit();
        real_->Commit();
    }
    void Rollback() override { real_->Rollback(); }
    std::string GenerateID() override { return real_->GenerateID(); }
    int32_t GetSessionUniqueValue() override { return real_->GetSessionUniqueValue(); }
    void Lock(std::string_view resourceId) override { real_->Lock(resourceId); }
    void Unlock(std::string_view resourceId) override { real_->Unlock(resourceId); }
    void GetLockInfo(std::string_view resourceId, int32_t& state, int32_t& count, std::string& userName) override {
        real_->GetLockInfo(resourceId, state, count, userName);
    }
    int32_t RegisterSubject(std::string_view name) override { return real_->RegisterSubject(name); }
    void Subscribe(int32_t subject) override { real_->Subscribe(subject); }
    void Unsubscribe(int32_t subject) override { real_->Unsubscribe(subject); }
    int32_t Publish(int32_t subject, const Variant& data) override { return real_->Publish(subject, data); }
    std::string GlobalIDToLocalID(std::string_view globalGroupId, int32_t number) override {
        return real_->GlobalIDToLocalID(globalGroupId, number);
    }
    void LocalIDToGlobalID(std::string_view id, std::string& globalGroupId, int32_t& number) override {
        real_->LocalIDToGlobalID(id, globalGroupId, number);
    }
    Variant GetIDGroups() override { return real_->GetIDGroups(); }
    int32_t AddIDGroup(std::string_view globalGroupId) override { return real_->AddIDGroup(globalGroupId); }
    void EnsureIDGroupsForLocalIDs(const Variant& ids) override { real_->EnsureIDGroupsForLocalIDs(ids); }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == InterfaceId<IKorvoServerDb>::value) {
            *object = static_cast<IKorvoServerDb*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    ComPtr<IKorvoServerDb> real_;
};

// Counts the attribute-data requests a database client sends while it lives,
// through a forwarding interface put in place of the client's own (which
// goes back at the end).
class TSemDataRequestCounter {
public:
    explicit TSemDataRequestCounter(TDbClient& client)
        : client_(client), real_(client.Db), recorder_(new TForwardingServerDb(real_)) {
        recorder_->OnXmlRequest = [this](std::string_view request) {
            Requests += request.starts_with(kSemDataRequestHead);
        };
        client_.Db = ComPtr<IKorvoServerDb>(recorder_.Get());
    }
    ~TSemDataRequestCounter() { client_.Db = real_; }
    TSemDataRequestCounter(const TSemDataRequestCounter&) = delete;
    TSemDataRequestCounter& operator=(const TSemDataRequestCounter&) = delete;

    int Requests = 0;

private:
    TDbClient& client_;
    const ComPtr<IKorvoServerDb> real_;
    const ComPtr<TForwardingServerDb> recorder_;
};

} // namespace korvo::test
