// Shared setup of the account dialog tests: a loaded in-memory provider (two
// groups, three users), a scripted prompter, and the driving of a modal
// dialog with keys and clicks.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>

#include <functional>
#include <string>
#include <vector>

#include "baseui/ScriptedPrompter.h"
#include "baseui/XListView.h"
#include "support/MemoryAccessProvider.h"
#include "support/ModalForms.h"

namespace korvo::test {

// Runs drive on the account dialog of class Form once it runs modal.
template <class Form> void WhenAccountFormModal(std::function<void(Form&)> drive) {
    WhenFormModal<Form>(std::move(drive));
}

// Types one character (any letter, Cyrillic too) with modifiers.
inline void TypeChar(QWidget* widget, QChar ch, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const Qt::Key key = Qt::Key(ch.isLetter() ? ch.toUpper().unicode() : ch.unicode());
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(ch), modifiers);
}

// Alt and the letter: the accelerator of a label or button.
inline void PressAccelerator(QWidget* form, const char* letter) {
    TypeChar(form, QString::fromUtf8(letter).at(0).toLower(), Qt::AltModifier);
}

// Selects the edit's text with Ctrl+A and types text over it.
inline void TypeOver(QLineEdit* edit, const char* text) {
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    for (const QChar ch : QString::fromUtf8(text))
        TypeChar(edit, ch);
}

// The captions and check marks of a member list, "+" for checked, "-" for not.
inline std::vector<std::string> MemberListRows(const TXListView* list) {
    std::vector<std::string> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows.push_back((list->Checked(item) ? "+" : "-") + item->text(0).toStdString() + " | " +
                       item->text(1).toStdString());
    }
    return rows;
}

// Two groups, three users: U1 in G1 and G2, U2 in G2, U3 in none.
class AccountFormTest : public ::testing::Test {
protected:
    void SetUp() override { provider.LoadSampleAccounts(); }
    TRole* Group(const char* id) { return static_cast<TRole*>(provider.FindAccount(kAccountKindGroup, id)); }
    TUser* User(const char* id) { return static_cast<TUser*>(provider.FindAccount(kAccountKindUser, id)); }
    // The texts the prompter was asked to show.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const PromptRecord& record : scoped.prompter->asked)
            texts.push_back(record.text);
        return texts;
    }

    MemoryAccessProvider provider;
    ScopedPrompter scoped;
};

} // namespace korvo::test
