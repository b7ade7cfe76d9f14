#pragma once

#include <QString>

namespace datasources {

// The system's text for an error code: a positive code is an errno value, a negative one a
// resolver (EAI_*) code. "Error No. %d" with the code when the system has no text for it.
// Safe to call from any thread.
QString GetSystemErrorText(int code);

} // namespace datasources
