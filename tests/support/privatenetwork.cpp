#include "support/privatenetwork.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

namespace {

bool setAddress(int fd, const char* name, unsigned long request, const QString& address)
{
    ifreq req = {};
    std::strncpy(req.ifr_name, name, IFNAMSIZ - 1);
    auto* in = reinterpret_cast<sockaddr_in*>(&req.ifr_addr);
    in->sin_family = AF_INET;
    return ::inet_pton(AF_INET, address.toLatin1().constData(), &in->sin_addr) == 1 && ::ioctl(fd, request, &req) == 0;
}

} // namespace

bool PrivateNetwork::enter(const QStringList& extraAddresses)
{
    if (home >= 0)
        return true;
    home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0 || ::unshare(CLONE_NEWNET) != 0) {
        problem = QStringLiteral("no network namespace of our own: %1 (root is needed)").arg(strerror(errno));
        if (home >= 0)
            ::close(home);
        home = -1;
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo = {};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = short(lo.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    for (qsizetype i = 0; ok && i < extraAddresses.size(); ++i) {
        // Old-style aliases: each address on a label of its own, alone in its net.
        const QByteArray label = "lo:" + QByteArray::number(i + 1);
        ok = setAddress(fd, label.constData(), SIOCSIFADDR, extraAddresses[i]) &&
             setAddress(fd, label.constData(), SIOCSIFNETMASK, QStringLiteral("255.255.255.255"));
    }
    if (!ok)
        problem = QStringLiteral("cannot set up the private loopback: %1").arg(strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return ok;
}

PrivateNetwork::~PrivateNetwork()
{
    if (home < 0)
        return;
    ::setns(home, CLONE_NEWNET);
    ::close(home);
}

} // namespace TestSupport
