// A plug-in that fails the way a broken one does, for the drawings named so:
// one whose name holds "crash" crashes the host, "hang" never answers.
// Every other drawing gets Brisk's own module, loaded and run unchanged.
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) void SDS_EntryPoint() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(in)), {});
    if (cmdline.find("crash") != std::string::npos) std::raise(SIGSEGV);
    if (cmdline.find("hang") != std::string::npos)
        for (;;)
            ::pause();
    void* real = ::dlopen(BRISK_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!real) std::abort();
    auto entry = reinterpret_cast<void (*)()>(::dlsym(real, "SDS_EntryPoint"));
    if (!entry) std::abort();
    entry();
}
