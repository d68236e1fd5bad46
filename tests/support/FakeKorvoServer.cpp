// A stand-in for the KorvoServer program in the local-start tests. After a
// short delay it listens on 127.0.0.1 at the port in KORVO_TEST_PORT, writes
// its process id to the file in KORVO_TEST_PIDFILE, and sends "READY=1" to
// the socket named in NOTIFY_SOCKET ("@" for an abstract name). Then it
// serves connections one by one: it reads until the client closes and closes
// too. It runs until it is killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace {

void NotifyReady() {
    const char* name = std::getenv("NOTIFY_SOCKET");
    if (!name || !*name) return;
    const std::string text(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, text.data(), text.size());
    if (text[0] == '@') address.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const char ready[] = "READY=1";
    sendto(fd, ready, sizeof ready - 1, 0, reinterpret_cast<const sockaddr*>(&address),
           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size()));
    close(fd);
}

} // namespace

int main() {
    const char* port = std::getenv("KORVO_TEST_PORT");
    if (!port) return 2;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 3;
    if (listen(listener, 4) != 0) return 4;
    if (const char* pidFile = std::getenv("KORVO_TEST_PIDFILE")) std::ofstream(pidFile) << getpid();
    NotifyReady();
    for (;;) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) continue;
        char buffer[4096];
        while (read(connection, buffer, sizeof buffer) > 0) {
        }
        close(connection);
    }
}
