#pragma once

// Going to the background as a daemon started by hand: the process forks before it has started
// any thread (a fork keeps only the thread that calls it), and the parent waits until the child
// serves, or has ended, so that its own exit status tells whether the host came up.

#include <string>

namespace devhost {

// In the parent: does not return; exits with 0 once the child has called TellServing, with 1
// when the child ended first. In the child: returns true, the session's leader. False with
// `error` when there is no child.
bool GoToBackground(std::string *error);
// The host serves: a parent waiting in GoToBackground may end. Harmless in the foreground.
void TellServing();

} // namespace devhost
