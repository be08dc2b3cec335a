#include "host_app.h"

#include "commands/regenerate.h"
#include "commands/runner.h"
#include "dxf/dxf.h"
#include "presenter.h"
#include "sds/trace.h"
#include "ui/dialog_presenter.h"

#include <climits>
#include <unistd.h>

namespace brisk::app {

namespace {
std::string executable_dir() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}
}  // namespace

std::string default_module_path() {
    return executable_dir() + "/" + BRISK_REL_LIB + "/libbrisk_tools.so";
}

std::string default_resource_dir() {
    return executable_dir() + "/" + BRISK_REL_SHARE + "/resources";
}

struct Host::Presenter {
    explicit Presenter(commands::Session& s) : form(s) {}
    ui::DialogFormPresenter form;
};

Host::~Host() {
    if (link_) link_->unload();
    brisk::framework::set_dialog_presenter(nullptr);
    if (sds::current_link() == link_.get()) sds::set_current_link(nullptr);
    sds::close_trace();
}

std::unique_ptr<Host> Host::open(const std::string& drawing_path, const HostOptions& options,
                                 std::string& error) {
    std::unique_ptr<drawing::Drawing> d;
    if (drawing_path.empty()) {
        d = std::make_unique<drawing::Drawing>();
    } else {
        dxf::ReadResult r = dxf::read_file(drawing_path);
        if (!r.drawing) {
            error = r.error;
            return nullptr;
        }
        for (const std::string& w : r.warnings) std::fprintf(stderr, "warning: %s\n", w.c_str());
        d = std::move(r.drawing);
    }
    std::unique_ptr<Host> host(new Host());
    host->session_ = std::make_unique<commands::Session>(std::move(d));
    for (const std::string& w : commands::prepare_opened_drawing(*host->session_))
        std::fprintf(stderr, "warning: %s\n", w.c_str());
    Host* raw = host.get();
    host->session_->save = [raw](const std::string& path) { return raw->save(path); };
    host->link_ = std::make_unique<sds::ModuleLink>(*host->session_);
    host->session_->set_module(host->link_.get());
    sds::set_current_link(host->link_.get());

    std::string resources = options.resource_dir.empty() ? default_resource_dir()
                                                         : options.resource_dir;
    brisk::framework::set_resource_directory(resources);
    host->presenter_ = std::make_unique<Presenter>(*host->session_);
    brisk::framework::set_dialog_presenter(&host->presenter_->form);

    if (!options.trace_path.empty() && !sds::open_trace(options.trace_path, error)) return nullptr;

    if (options.load_module) {
        std::string module = options.module_path.empty() ? default_module_path()
                                                         : options.module_path;
        if (!host->link_->load(module, error)) return nullptr;
        // The module loads its resources at its first call; say now if it cannot.
        HINSTANCE probe = AfxLoadLibrary("vexares.dll");
        std::string why = probe ? "" : brisk::framework::last_resource_error();
        if (probe) AfxFreeLibrary(probe);
        if (!why.empty())
            host->session_->out().error("warning: " + why +
                                        "; the tools' prompts and dialogs are missing\n");
    }
    return host;
}

void Host::run(commands::UserInput& input) {
    session_->set_input(&input);
    commands::run_command_line(*session_);
    // A command still waiting when the input ends is cancelled.
    session_->runner().cancel();
    session_->set_input(nullptr);
}

std::string Host::save(const std::string& path) { return dxf::write_file(session_->drawing(), path); }

}  // namespace brisk::app
