// Fakes of the server's objects for the dialog tests: an administration
// object that records the password it is given, and a remote computer that
// answers fixed drives, folder listings and aliases; the top-level node of a
// drive in the folder choice.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "admin/SelectKorvoRemoteFolders.h"
#include "platform/Exceptions.h"
#include "remote/KorvoServerTlb.h"
#include "support/ModalForms.h"

namespace korvo::test {

// Records SetAdminPassword; Refusal, when set, is raised by it instead.
class TRecordingAdmin final : public TInterfacedObject, public IKorvoServerAdminObject {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    std::vector<std::string> Passwords;
    std::string Refusal;

    void SetAdminPassword(std::string_view password) override {
        if (!Refusal.empty()) throw Exception(Refusal);
        Passwords.emplace_back(password);
    }
    std::string AttachDatabase(std::string_view, std::string_view) override { return Unexpected(); }
    void DetachDatabase(std::string_view) override { Unexpected(); }
    void CloseConnection(int32_t) override { Unexpected(); }
    int32_t GetDatabaseState(std::string_view) override { return Unexpected(), 0; }
    void UpdateDatabase(std::string_view, std::string_view, std::string_view) override { Unexpected(); }
    void Shutdown() override { Unexpected(); }
    void SetLogFileNames(std::string_view, std::string_view) override { Unexpected(); }
    void GetLogFileNames(std::string&, std::string&) override { Unexpected(); }
    // Given by GetRemoteComputer; nil: the call is unexpected.
    ComPtr<IKorvoServerRemoteComputer> Computer;
    ComPtr<IKorvoServerRemoteComputer> GetRemoteComputer() override {
        if (!Computer) Unexpected();
        return Computer;
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IKorvoServerAdminObject) {
            *object = static_cast<IKorvoServerAdminObject*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    std::string Unexpected() {
        ADD_FAILURE() << "an unexpected call of the administration object";
        return {};
    }
};

// GetDrives answers Drives, GetShares Shares; GetFolderContent answers Folders[path] (none for
// another path) or raises Failure when it is set. Every call is recorded.
class TListingComputer final : public TInterfacedObject, public IKorvoServerRemoteComputer {
public:
    KORVO_FORWARD_IUNKNOWN(TInterfacedObject)

    Variant Drives;
    std::map<std::string, Variant> Folders;
    std::string Failure;
    Variant Shares; // the answer of GetShares
    std::vector<std::string> Calls;

    Variant GetDrives(int32_t filter, const Variant& fields) override {
        Calls.push_back("GetDrives " + std::to_string(filter) + FieldsText(fields));
        return Drives;
    }
    Variant GetFolderContent(std::string_view folder, const Variant& fields) override {
        Calls.push_back("GetFolderContent " + std::string(folder) + FieldsText(fields));
        if (!Failure.empty()) throw Exception(Failure);
        const auto found = Folders.find(std::string(folder));
        return found == Folders.end() ? Variant::CreateVariantArray({}) : found->second;
    }
    Variant FindFiles(std::string_view, const Variant&) override { return Unexpected(); }
    void CreateFolder(std::string_view) override { Unexpected(); }
    Variant RemoteOp5(int32_t, std::string_view, std::string_view, const Variant&) override { return Unexpected(); }
    void RemoteOp6(int32_t, std::string_view, std::string_view, const Variant&) override { Unexpected(); }
    int32_t OpenFile(std::string_view) override { return Unexpected(), 0; }
    int32_t GetFileSize(int32_t) override { return Unexpected(), 0; }
    int32_t SeekFile(int32_t, int32_t, int32_t) override { return Unexpected(), 0; }
    std::vector<uint8_t> ReadFile(int32_t, int32_t) override { return Unexpected(), std::vector<uint8_t>{}; }
    int32_t WriteFile(int32_t, std::span<const uint8_t>) override { return Unexpected(), 0; }
    void CloseFile(int32_t) override { Unexpected(); }
    Variant GetFileInfo(std::string_view, const Variant&) override { return Unexpected(); }
    Variant RemoteOp14(int32_t, std::string_view) override { return Unexpected(); }
    Variant RemoteOp15(int32_t, std::string_view) override { return Unexpected(); }
    std::string GetComputerName() override { return Unexpected(), std::string(); }
    Variant GetShares() override {
        Calls.push_back("GetShares");
        return Shares;
    }
    std::vector<uint8_t> ReadFileAt(int32_t, int32_t, int32_t, int32_t, int32_t) override {
        return Unexpected(), std::vector<uint8_t>{};
    }

protected:
    bool GetInterface(const IID& iid, void** object) override {
        if (iid == IID_IKorvoServerRemoteComputer) {
            *object = static_cast<IKorvoServerRemoteComputer*>(this);
            return true;
        }
        return TInterfacedObject::GetInterface(iid, object);
    }

private:
    // " [2,1]" for an array of integers; " [?]" for anything else.
    static std::string FieldsText(const Variant& fields) {
        if (fields.Type() != (varArray | varInteger)) return " [?]";
        std::string text;
        for (int64_t i = 0; i < fields.ElementCount(); ++i)
            text += (i ? "," : "") + std::to_string(fields.GetElementAt(i).AsInteger());
        return " [" + text + "]";
    }
    Variant Unexpected() {
        ADD_FAILURE() << "an unexpected call of the remote computer";
        return {};
    }
};

// The top-level node of drive letter ("T - ..."); nullptr when none.
inline QTreeWidgetItem* DriveNode(const TSelectRemoteFolderForm& form, const char* letter) {
    const QString prefix = QString::fromUtf8(letter) + " - ";
    for (int i = 0; i < form.Tree->topLevelItemCount(); ++i)
        if (form.Tree->topLevelItem(i)->text(0).startsWith(prefix)) return form.Tree->topLevelItem(i);
    return nullptr;
}

// Once the folder choice runs modal: expects prompt and confirms the first
// folder of drive letter.
inline void WhenFirstFolderChosen(std::string prompt, const char* letter) {
    WhenFormModal<TSelectRemoteFolderForm>([prompt, letter](TSelectRemoteFolderForm& dialog) {
        EXPECT_EQ(dialog.PromptLabel->text().toStdString(), prompt);
        QTreeWidgetItem* driveNode = DriveNode(dialog, letter);
        ASSERT_NE(driveNode, nullptr);
        driveNode->setExpanded(true);
        ASSERT_GT(driveNode->childCount(), 0);
        dialog.Tree->setCurrentItem(driveNode->child(0));
        dialog.OkBtn->click();
    });
}

// The identifier of server's database with that caption; empty when none.
inline std::string DbIdByCaption(IKorvoServer& server, const std::string& caption) {
    const Variant databases = server.GetDatabases();
    for (int64_t i = 0; i < databases.ElementCount(); ++i)
        if (databases.GetElementAt(i).GetElementAt(1).AsString() == caption)
            return databases.GetElementAt(i).GetElementAt(0).AsString();
    return {};
}

// A listing row: a variant array of the values.
inline Variant Row(std::initializer_list<Variant> values) {
    return Variant::CreateVariantArray(std::vector<Variant>(values));
}
inline Variant Rows(std::initializer_list<Variant> rows) {
    return Variant::CreateVariantArray(std::vector<Variant>(rows));
}

} // namespace korvo::test
