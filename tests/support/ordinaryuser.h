#pragma once

#include <functional>
#include <sys/types.h>

namespace TestSupport {

// A test whose subject must meet file modes cannot run as root, whom no mode
// stops. Called first in main, before Qt starts. Run as root, the process
// forks: the child goes on as the user "nobody" (and that user's group), and
// the parent waits for it and exits with its status. prepare runs in the
// parent before the fork, as root, with the ids the child will have (to make
// the folders it needs, or mount a small file system); finish runs in the
// parent once the child has ended. Not run as root, nothing of this happens
// and the process goes on as it is. Answers whether the process is the child.
bool continueAsOrdinaryUser(const std::function<void(uid_t, gid_t)>& prepare, const std::function<void()>& finish);

} // namespace TestSupport
