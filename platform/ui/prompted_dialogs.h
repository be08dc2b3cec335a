// The dialog-free forms of the tools with dialogs (-TCASE, -OVERKILL,
// -BLOCKREPLACE, -BLOCKTOXREF): each showing of the tool's dialog is
// answered from command-line prompts that ask what the dialog asks, and the
// dialog is worked with those answers, so the tool behaves as it does with
// its dialog.
#pragma once

#include "commands/session.h"
#include "presenter.h"

namespace brisk::ui {

// Asks the prompts for this dialog on the session's input and works the
// dialog with the answers until it ends. Esc or the end of the input
// cancels it.
void answer_from_prompts(commands::Session& session, brisk::framework::DialogSession& dialog);

} // namespace brisk::ui
