// UNDO: undo a number of commands, or work with groups and marks.
#include "drawing/undo.h"
#include "host_commands.h"

namespace brisk::commands {

// Turns the user's answer into calls on the session's journal, which does the undoing and keeps
// groups and marks. A keyword is dealt with first and ends the command; otherwise a number of
// steps is undone. Both ways of undoing return the same kind of result, shown as one line for each
// thing undone and then a closing message if there is one.
Task<void> undo_command(CommandContext& ctx) {
    drawing::Journal& journal = ctx.session.journal();
    PromptOptions o;
    o.flags = 2 | 4;  // no zero, no negative
    o.keywords = "Auto Control BEgin End Mark Back";
    Answer a = co_await ask_integer(
        ctx, "Enter the number of operations to undo or [Auto/Control/BEgin/End/Mark/Back] <1>: ",
        o);
    if (a.kind == Answer::Kind::Keyword) {
        if (a.text == "BEgin") {
            journal.begin_group();
        } else if (a.text == "End") {
            // The journal reports false when no group is open, and the user is told.
            if (!journal.end_group()) ctx.message("There is no group to end.\n");
        } else if (a.text == "Mark") {
            journal.mark();
        } else if (a.text == "Back") {
            // Takes no count: the journal decides how far to go.
            drawing::UndoResult r = journal.back();
            for (const std::string& what : r.what) ctx.message(what + "\n");
            if (!r.message.empty()) ctx.message(r.message + "\n");
        } else if (a.text == "Auto" || a.text == "Control") {
            PromptOptions on;
            on.keywords = a.text == "Auto" ? "ON OFF" : "All None One";
            // Named, not a temporary: GCC 12 mishandles temporaries in co_await.
            const std::string question = a.text == "Auto"
                                             ? "Enter UNDO Auto mode [ON/OFF]: "
                                             : "Enter an UNDO control option [All/None/One]: ";
            (void)co_await ask_keyword(ctx, question, on);
        }
        co_return;
    }
    // Enter, like any other answer without a value, undoes one step.
    int count = a.kind == Answer::Kind::Value ? int(a.integer) : 1;
    drawing::UndoResult r = journal.undo(count);
    for (const std::string& what : r.what) ctx.message(what + "\n");
    if (!r.message.empty()) ctx.message(r.message + "\n");
}

}  // namespace brisk::commands
