// libFuzzer target for the script and command line: script bytes in, run
// through the real host with Brisk's module on a small drawing, a drawing
// out. Nothing may crash, and the drawing left must save and read back.
// Saves go to memory: a fuzzed SAVE names files at random.
#include "dxf/dxf.h"
#include "host_app.h"
#include "ui/script_input.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <string_view>

namespace {

class QuietOutput : public brisk::commands::Output {
  public:
    void print(std::string_view) override {}
    void error(std::string_view) override {}
};

std::string drawing_path() {
    const char* given = std::getenv("BRISK_FUZZ_DRAWING");
    return given ? given : BRISK_FUZZ_DRAWING;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QuietOutput quiet;
    // The module stays mapped when a host unloads it: the fuzzer keeps
    // counting coverage in its pages between runs.
    static void* pinned =
        ::dlopen(brisk::app::default_module_path().c_str(), RTLD_NOW | RTLD_NODELETE);
    (void)pinned;
    std::string error;
    auto host = brisk::app::Host::open(drawing_path(), brisk::app::HostOptions{}, error);
    if (!host) {
        std::fprintf(stderr, "cannot open the host: %s\n", error.c_str());
        std::abort();
    }
    brisk::commands::Session& s = host->session();
    s.set_output(&quiet);
    s.save = [](const std::string&) { return std::string(); };
    brisk::ui::ScriptInput script;
    script.set_text("fuzz.scr", std::string(reinterpret_cast<const char*>(data), size));
    script.set_output(&quiet);
    host->run(script);
    std::string saved = brisk::dxf::write_string(s.drawing());
    auto back = brisk::dxf::read_memory(saved, "saved.dxf");
    if (!back.drawing) {
        std::fprintf(stderr, "the edited drawing does not read back: %s\n", back.error.c_str());
        std::abort();
    }
    return 0;
}
