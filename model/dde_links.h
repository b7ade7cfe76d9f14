#pragma once

#include "model/variable_links.h"

#include <QString>

#include <functional>
#include <memory>

namespace model {

// The program's DDE service "Kavelmark" and the links of its variables (VariableLinks):
// a server variable ('S') is the item of its name under the document's title as topic; a
// client variable ('C', or 'R' read only) keeps a hot link to SERVER | TOPIC ! ITEM of
// another program's service and takes every value it sends; a 'C' variable pokes its own
// changes back.
//
// Thread: InitDde, UninitDde and every DDE transaction run on the UI thread (the thread that
// called InitDde). A worker that changes a variable reaches the UI thread through the
// links: a poke waits until it is done (or the worker's machine closes), a change of a
// server variable is passed on without waiting.
//
// Starting a linked server: when a client link finds no server, the operator is asked first,
// with the exact text that would be opened (TOPIC); only on Yes is it opened, through the
// installed ServerLauncher (an argument list, no shell). Nothing is started while a document
// loads. Every conversation a variable opened is closed when its link ends.

// Starts DDE: registers the service and installs the variable links. A failure is shown to
// the operator ("DdeNameService() failed!"); the program then runs without the service, but
// client links still work. False on failure.
bool InitDde();
// Ends DDE: every link and conversation ends and the service is withdrawn.
void UninitDde();

// Opens a linked server's TOPIC the way the desktop opens a document. The user interface
// may install its own as platform::Service<ServerLauncher>; without one, "xdg-open TOPIC" is
// started. Tests install one that starts a stand-in server.
class ServerLauncher {
public:
    virtual ~ServerLauncher() = default;
    // Starts opening `target`; false when it cannot be started.
    virtual bool Open(const QString &target) = 0;
};

// How long a link waits for a server it has just started before it connects again; tests
// shorten it. 1000 ms unless set.
void SetServerStartWait(int milliseconds);

} // namespace model
