#include "support/ordinaryuser.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

namespace {
pid_t child = 0;
void forward(int signal)
{
    kill(child, signal);
}
} // namespace

bool continueAsOrdinaryUser(const std::function<void(uid_t, gid_t)>& prepare, const std::function<void()>& finish)
{
    if (geteuid() != 0)
        return false;
    const passwd* user = getpwnam("nobody");
    const uid_t uid = user ? user->pw_uid : 65534;
    const gid_t gid = user ? user->pw_gid : 65534;
    if (prepare)
        prepare(uid, gid);
    std::fflush(nullptr);
    child = fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || setuid(0) == 0) {
            std::perror("dropping root");
            std::_Exit(1);
        }
        // Set after the change of user, which clears it: the child does not
        // outlive a parent that was killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() == 1)
            std::_Exit(1);
        return true;
    }
    // The parent only waits; a signal to end the test goes to the child, so
    // that finish still runs.
    signal(SIGINT, forward);
    signal(SIGTERM, forward);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (finish)
        finish();
    std::exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

} // namespace TestSupport
