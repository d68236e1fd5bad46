// The socket error tables and the routines that raise their texts.
#include "remote/WsaUtils.h"

#include "platform/SysUtils.h"
#include "platform/WinSock.h"

namespace korvo {

// Pairs each socket error code with a title and an explanation; RaiseWSAError searches the table
// front to back, and CheckSocketResult and CheckSocketError use it for ordinary socket calls. The
// rows follow no numeric order, so the search must stay linear unless they are sorted first. No
// code occurs twice; if one did, only the earlier row would ever be used. The stated size must
// follow the number of rows: too many rows do not compile, while too few leave default rows at the
// end that the search still visits.
const TWSAErrorText WSAErrorTexts[50] = {
    {10013, "Отказано в доступе.",
     "Сделана попытка доступа к сокету, нарушившая его ограничения доступа. The socket could not be used "
     "this way: for example a broadcast address without the broadcast option, or a port reserved for "
     "privileged programs."},
    {10048, "Указаный адрес занят.",
     "Обычно, допускается только одно использование каждого адреса (протокол/адрес IP/порт). Эта ошибка "
     "возникает, когда приложение пытается привязать сокет к адресу и порту IP, которые уже заняты другим "
     "сокетом, или сокетом, который не был корректно закрыт или процесс его закрытия не завершен на данный "
     "момент. "},
    {10049, "Неверный адрес.", "Возможно, неверно задано имя сервера."},
    {10047, "Address family not supported by protocol family.",
     "The address given belongs to a family that this protocol cannot use."},
    {10037, "Operation already in progress.",
     "An operation was started on a non-blocking socket that already has one running."},
    {10053, "Software caused connection abort.",
     "The connection was ended by this computer, for example after a time-out or a protocol error."},
    {10061, "Отказано в соединении.",
     "Возможно, не запущено серверное приложение, с которым устанавливается соединение."},
    {10054, "Connection reset by peer.",
     "The remote computer closed the connection abruptly: the server program stopped, the computer was "
     "restarted or the connection was reset."},
    {10039, "Destination address required.", "An operation on a socket needs an address and none was given."},
    {10014, "Bad address.", "An address or buffer passed to the network system is not valid."},
    {10064, "Host is down.", "The remote computer does not respond."},
    {10065, "Сервер не найден.",
     "Невозможно определить адрес сервера. Возможно, неправильно задано имя сервера."},
    {10036, "Operation now in progress.", "A blocking operation is running and another one cannot start."},
    {10004, "Interrupted function call.", "A blocking network call was interrupted."},
    {10022, "Invalid argument (WSA).",
     "An argument of a network call is not valid, or the socket is in the wrong state for it."},
    {10056, "Socket is already connected.", "A connect was asked for on a socket that is already connected."},
    {10024, "Слишком много открытых файлов.",
     "Too many sockets or files are open in this program or on this computer. Close some connections or "
     "programs and try again."},
    {10040, "Message too long.", "A message was larger than the network system can carry at once."},
    {10050, "Network is down.", "The network system, the network card or the local network has failed."},
    {10052, "Network dropped connection on reset.",
     "The connection was broken because the remote computer stopped responding."},
    {10051, "Не найдена подсеть.",
     "Попытка установить соединение с недоступной подсетью. Возможно, системное ПО не содержит информации о "
     "подсети."},
    {10055, "Недостаточно буферной памяти.",
     "Коммуникационная операция не может быть выполнена из-за недостатка буферной памяти или из-за "
     "переполнения очереди."},
    {10042, "Bad protocol option.", "An unknown or unsupported socket option or level was given."},
    {10057, "Socket is not connected.",
     "Data cannot be sent or received because the socket is not connected."},
    {10038, "Socket operation on nonsocket.",
     "A socket operation was asked for on something that is not a socket."},
    {10045, "Operation not supported.", "The operation is not supported for this kind of socket."},
    {10046, "Protocol family not supported.", "The protocol family is not available on this computer."},
    {10067, "Слишком много выполняемых задач.",
     "Возможно, текущая реализация коммуникационной подсистемы (Windows Sockets) имеет ограничения на "
     "количество одновременно работающих приложений "},
    {10043, "Protocol not supported.", "The protocol is not available on this computer."},
    {10041, "Protocol wrong type for socket.", "The protocol does not fit the kind of socket asked for."},
    {10058, "Cannot send after socket shutdown.", "Data cannot be sent after sending was shut down."},
    {10044, "Socket type not supported.", "This kind of socket is not available in this address family."},
    {10060, "Connection timed out.",
     "The remote computer did not answer in time, or the connection stopped answering."},
    {10109, "Class type not found.", "The service class asked for is not known."},
    {10035, "Resource temporarily unavailable.",
     "A non-blocking operation could not finish at once; it may be tried again later."},
    {11001, "Сервер не найден.", "Невозможно определить адрес сервера по его имени."},
    {6, "Specified event object handle is invalid.",
     "An event handle given to the network system is not valid."},
    {87, "One or more parameters are invalid.", "A parameter given to the network system is not valid."},
    {996, "Overlapped I/O event object not in signaled state.", "A transfer has not finished yet."},
    {997, "Overlapped operations will complete later.", "A transfer was started and will finish later."},
    {8, "Недостаточно системной памяти.",
     "Коммуникационная подистема попыталась вызвать функцию операционной системы. Операционная система "
     "отказала в выполнении запрошеной функции по причине нехватки системной памяти."},
    {10093, "Successful WSAStartup not yet performed.", "The network system was used before it was started."},
    {11004, "Valid name, no data record of requested type.",
     "The name is known, but it has no address of the kind asked for."},
    {11003, "This is a nonrecoverable error.",
     "The name lookup failed in a way that cannot be repaired by retrying."},
    {10107, "System call failure.", "A call of the operating system that should never fail has failed."},
    {10091, "Network subsystem is unavailable.", "The network system of this computer is not ready."},
    {11002, "Nonauthoritative host not found.",
     "The name could not be looked up now; the name server may be busy. Try again later."},
    {10092, "Winsock.dll version out of range.",
     "The version of the network system asked for is not available."},
    {10101, "Graceful shutdown in progress.", "The remote computer has begun to close the connection."},
    {995, "Overlapped operation aborted.", "A transfer was cancelled because its socket was closed."},
};

// Separate texts for the codes that WSAStartup returns. All five also stand in WSAErrorTexts with
// other wording, so the table handed to RaiseWSAError decides what the user reads: 10091 gives
// "Network subsystem is unavailable." there, but a title about failed initialization here. An edit
// to one table does not carry over to the other.
const TWSAErrorText WSAStartupErrorTexts[5] = {
    {10091, "Ошибка инициализации системы связи.", "Нет готовности для установки сетевых соединений."},
    {10092, "Ошибка инициализации системы связи.", "Необходимо установить более позднюю версию."},
    {10036, "Ошибка инициализации системы связи.", "Выполняется блокирующая операция."},
    {10067, "Ошибка инициализации системы связи.", "Слишком много приложений, использующих систему связи."},
    {10014, "Ошибка инициализации системы связи.", "Некорректный параметр lpWSAData."},
};

// Ends in a throw on every path, and the callers rely on that. It does not treat 0 as success, so
// a caller must test for success before coming here. The table is only read, and a span of any
// length works; an empty one leads straight to the fallback text.
void RaiseWSAError(int32_t code, std::span<const TWSAErrorText> table) {
    // The first row with a matching code ends the search. Title and explanation are joined by a
    // blank line: 10064 gives "Host is down.", two line breaks, then "The remote computer does not
    // respond." The number itself is not in this text and travels only as the second argument of
    // EWSA.
    for (const TWSAErrorText& entry : table)
        if (entry.Code == code) throw EWSA(Format("%s\r\n\r\n%s", {entry.Title, entry.Explanation}), code);
    // Reached when no row matches, so an unlisted code still raises an EWSA that carries its
    // number. The text shows the code in hexadecimal: 10013 is listed in WSAErrorTexts but not in
    // WSAStartupErrorTexts, so from CheckStartupError it would end here and appear as 271D hex.
    throw EWSA(Format("Windows Sockets Error: %8x", {code}), code);
}

// Meant to wrap a Winsock call that reports failure as SOCKET_ERROR and keeps the reason in the
// thread's last error. Other results, 0 included, are handed back unchanged, so a byte count can
// be used directly and a recv result of 0, an orderly close by the peer, raises nothing.
int CheckSocketResult(int result) {
    // The last error belongs to the calling thread and a later Winsock call may replace it, so
    // this check has to follow the failed call at once, on the same thread. Should the last error
    // be 0, an exception is still raised, with the fallback text.
    if (result == SOCKET_ERROR) RaiseWSAError(WSAGetLastError(), WSAErrorTexts);
    // Only a result other than SOCKET_ERROR gets here, because RaiseWSAError does not return.
    return result;
}

// For a caller that already holds the error code; unlike CheckSocketResult, it does not consult
// WSAGetLastError. Passing a call's result of -1 here would raise an error for the code -1 and
// lose the real reason.
void CheckSocketError(int32_t code) {
    if (code != 0) RaiseWSAError(code, WSAErrorTexts);
}

// Takes the return value of WSAStartup itself. That function reports its error directly, and
// WSAGetLastError cannot be relied on when startup has failed, so CheckSocketResult does not fit
// here.
void CheckStartupError(int32_t code) {
    // Zero means success and returns quietly. Any other value raises, with the startup wording
    // when it is one of the five listed codes and the hexadecimal text otherwise.
    if (code != 0) RaiseWSAError(code, WSAStartupErrorTexts);
}

} // namespace korvo
