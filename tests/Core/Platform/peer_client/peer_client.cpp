// A peer for the connection tests: connects to the Unix socket named by its argument and stays connected
// until the other end closes the connection; with "--private" it first keeps its memory from the other
// processes of its user, as the helper does (it is not dumpable).
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) return 2;
    if (argc == 3 && (std::strcmp(argv[2], "--private") != 0 || ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)) return 6;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 3;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) return 4;
    std::strcpy(address.sun_path, argv[1]);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return 5;
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}
