// SAVE: save the drawing under a name.
#include "host_commands.h"

namespace brisk::commands {

// Saves through the session's save function, which may be unset, and adopts the path as the
// session's own only after the write succeeds. The command asks for a name, falls back on the
// current path and goes through the same routine.
Task<void> save_drawing_to(CommandContext& ctx, const std::string& path) {
    Session& s = ctx.session;
    if (!s.save) {
        s.out().error("The drawing cannot be saved from here.\n");
        co_return;
    }
    // An empty string is success; on failure the session keeps its old path.
    std::string error = s.save(path);
    if (!error.empty()) {
        s.out().error("Save failed: " + error + "\n");
        co_return;
    }
    s.set_path(path);
    ctx.message("Saved " + path + "\n");
}

Task<void> save_command(CommandContext& ctx) {
    std::string current = ctx.session.path();
    const std::string prompt =
        "Save drawing as" + (current.empty() ? std::string() : " <" + current + ">") + ": ";
    Answer a = co_await ask_string(ctx, prompt, true);
    std::string path = a.kind == Answer::Kind::Value ? a.text : current;
    if (path.empty()) {
        ctx.message("No file name was given; the drawing is not saved.\n");
        co_return;
    }
    co_await save_drawing_to(ctx, path);
}

}  // namespace brisk::commands
