// Installs the crash handler and crashes: "raise" raises SIGSEGV, "fault" writes to a page
// that may not be written and prints its address first.

#include "platform/crash_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

int main(int argc, char **argv)
{
    platform::InstallCrashHandler();
    if (argc > 1 && std::strcmp(argv[1], "fault") == 0) {
        void *page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        std::printf("%p\n", page);
        std::fflush(stdout);
        *static_cast<volatile char *>(page) = 1;
    }
    std::raise(SIGSEGV);
    return 0;
}
