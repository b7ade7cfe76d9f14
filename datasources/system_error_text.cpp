#include "datasources/system_error_text.h"

#include "platform/errno_text.h"
#include "platform/format.h"

#include <netdb.h>

#include <cstring>

namespace datasources {

namespace {

// The resolver codes this system's C library has texts for.
bool isResolverCode(int code)
{
    switch (code) {
    case EAI_BADFLAGS:
    case EAI_NONAME:
    case EAI_AGAIN:
    case EAI_FAIL:
    case EAI_FAMILY:
    case EAI_SOCKTYPE:
    case EAI_SERVICE:
    case EAI_MEMORY:
    case EAI_SYSTEM:
    case EAI_OVERFLOW:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return true;
    default:
        return false;
    }
}

} // namespace

QString GetSystemErrorText(int code)
{
    if (code < 0 && isResolverCode(code))
        return QString::fromLocal8Bit(gai_strerror(code));
    // An errno value without a symbolic name is one the system has no text for.
    if (code >= 0 && strerrorname_np(code) != nullptr)
        return platform::ErrnoText(code);
    return platform::Format(u"Error No. %d", code);
}

} // namespace datasources
