/*
 * Checks how socket error codes turn into EWSA exceptions and what text these carry. Text cases go
 * through RaisedText, which raises with a chosen table, checks the code in the exception and
 * returns its message. A code found in the table gives a title, an empty line and an explanation;
 * another code gives its number in hex. The explanations are also searched for Latin words outside
 * a short list of names. The Check functions are called with good and failing results, and the
 * socket check takes its code from errno.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "platform/WinSock.h"
#include "remote/WsaUtils.h"

namespace korvo {
namespace {

std::string RaisedText(int32_t code, std::span<const TWSAErrorText> table) {
    try {
        RaiseWSAError(code, table);
    } catch (const EWSA& e) {
        EXPECT_EQ(e.ErrorCode(), code);
        return e.Message();
    }
    // Matches none of the expected texts, so a missing exception fails the comparison in the
    // calling test.
    return "nothing raised";
}

TEST(WsaUtils, TableTextsTitleThenExplanation) {
    EXPECT_EQ(RaisedText(10061, WSAErrorTexts),
              "Отказано в соединении.\r\n\r\nВозможно, не запущено серверное приложение, с которым "
              "устанавливается соединение.");
    EXPECT_EQ(RaisedText(11001, WSAErrorTexts),
              "Сервер не найден.\r\n\r\nНевозможно определить адрес сервера по его имени.");
    // The first of two rows with a code wins; the startup table is its own.
    EXPECT_EQ(RaisedText(10092, WSAStartupErrorTexts),
              "Ошибка инициализации системы связи.\r\n\r\nНеобходимо установить более позднюю версию.");
    EXPECT_TRUE(RaisedText(10092, WSAErrorTexts).starts_with("Winsock.dll version out of range.\r\n\r\n"));
    // The trailing blank of the 10048 explanation is kept.
    EXPECT_EQ(RaisedText(10048, WSAErrorTexts).back(), ' ');
}

// The titles stand as they are, English ones included; every explanation is
// Russian: it tells what happened (the names of the system's own parts aside).
TEST(WsaUtils, TitlesKeptAndExplanationsInRussian) {
    const std::pair<int32_t, const char*> titles[] = {
        {10060, "Connection timed out."},
        {10054, "Connection reset by peer."},
        {10024, "Слишком много открытых файлов."},
        {10013, "Отказано в доступе."},
    };
    for (const auto& [code, title] : titles) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(RaisedText(code, WSAErrorTexts).starts_with(std::string(title) + "\r\n\r\n"));
    }
    EXPECT_EQ(RaisedText(10060, WSAErrorTexts),
              "Connection timed out.\r\n\r\nСервер не ответил вовремя, или соединение перестало отвечать. "
              "Проверьте, что сервер запущен и доступен по сети (имя сервера и порт заданы верно), и повторите "
              "попытку.");
    // Cyrillic letters in UTF-8 are made of bytes above 0x7F and cannot match. A single Latin
    // letter is let through.
    const std::regex latinWord("[A-Za-z]{2,}");
    const std::set<std::string> ownNames{"Windows", "Sockets", "lpWSAData", "IP"};
    for (std::span<const TWSAErrorText> table : {std::span<const TWSAErrorText>(WSAErrorTexts),
                                                 std::span<const TWSAErrorText>(WSAStartupErrorTexts)})
        for (const TWSAErrorText& entry : table) {
            SCOPED_TRACE(entry.Code);
            const std::string text = entry.Explanation;
            for (auto word = std::sregex_iterator(text.begin(), text.end(), latinWord); word != std::sregex_iterator();
                 ++word)
                EXPECT_TRUE(ownNames.contains(word->str())) << text;
        }
}

TEST(WsaUtils, UnknownCodeInHexWidthEight) {
    // 12345 is 0x3039, padded with blanks to a width of eight: four of them, after the one that
    // follows the colon. 10061 is missing from the startup table and shows as 274D.
    EXPECT_EQ(RaisedText(12345, WSAErrorTexts), "Windows Sockets Error:     3039");
    EXPECT_EQ(RaisedText(10061, WSAStartupErrorTexts), "Windows Sockets Error:     274D");
}

TEST(WsaUtils, ChecksRaiseOnlyOnFailure) {
    EXPECT_EQ(CheckSocketResult(7), 7);
    EXPECT_NO_THROW(CheckSocketError(0));
    EXPECT_NO_THROW(CheckStartupError(0));
    // SOCKET_ERROR itself carries no code, so errno has to be set just before the check.
    // ECONNREFUSED comes out as its Winsock counterpart.
    errno = ECONNREFUSED;
    try {
        CheckSocketResult(SOCKET_ERROR);
        ADD_FAILURE() << "nothing raised";
    } catch (const EWSA& e) {
        EXPECT_EQ(e.ErrorCode(), WSAECONNREFUSED);
        EXPECT_TRUE(e.Message().starts_with("Отказано в соединении.\r\n\r\n"));
    }
    EXPECT_THROW(CheckStartupError(10091), EWSA);
}

} // namespace
} // namespace korvo
