// The host put together: a drawing read from a DXF file, the session that
// edits it, the module linked to it, dialogs shown from the session's input,
// and saving back.
#pragma once

#include "commands/session.h"
#include "sds/link.h"

#include <memory>
#include <string>

namespace brisk::app {

struct HostOptions {
    std::string module_path;   // "" for Brisk's own module beside the executable
    std::string resource_dir;  // "" for the installation's resource folder
    std::string trace_path;    // "" for no trace
    bool load_module = true;
};

// Where the executable's own module and resources are (the build tree is
// laid out like the installation).
std::string default_module_path();
std::string default_resource_dir();

class Host {
  public:
    ~Host();
    // Opens `drawing_path` ("" for a new drawing). Null with `error` when
    // the drawing cannot be read or the module cannot be loaded.
    static std::unique_ptr<Host> open(const std::string& drawing_path, const HostOptions& options,
                                      std::string& error);

    commands::Session& session() { return *session_; }
    sds::ModuleLink& link() { return *link_; }

    // Runs the command line on `input` until it ends. At a terminal, leaving
    // (QUIT, EXIT, Ctrl-D) with unsaved changes asks to save them first.
    void run(commands::UserInput& input);
    // Saves the drawing; "" or the reason it failed (the old file stays whole).
    std::string save(const std::string& path);
    // Whether the drawing changed since it was opened or last saved.
    bool unsaved() const;

  private:
    Host() = default;
    struct Changes;
    bool may_leave(commands::UserInput& terminal);
    std::unique_ptr<Changes> changes_; // outlives the session, whose drawing reports to it
    std::unique_ptr<commands::Session> session_;
    std::unique_ptr<sds::ModuleLink> link_;
    struct Presenter;
    std::unique_ptr<Presenter> presenter_;
};

// `brisk info`: a summary of a drawing.
std::string describe_drawing(const drawing::Drawing& d);

}  // namespace brisk::app
