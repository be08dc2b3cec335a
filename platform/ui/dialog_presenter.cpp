/*
 * Works a dialog through lines of text. run() reads one line at a time from the session's input
 * until the dialog has ended, and act() splits it into an action, a control and a value, finds the
 * control with resolve_control() and calls the matching DialogSession method. An empty string from
 * act() means success; anything else is a reason, which run() prints with the input's position
 * before it reads on. form() renders the current view for interactive input. When the session
 * takes dialogs from prompts, run() reads no action lines itself and leaves the dialog to
 * answer_from_prompts().
 */
#include "dialog_presenter.h"

#include "prompted_dialogs.h"

#include <cstdlib>
#include <sstream>

namespace brisk::ui {

using brisk::framework::ControlState;
using brisk::framework::DialogSession;
using brisk::framework::DialogView;

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

using brisk::framework::ControlKind;

// A control by number or caption, or by the caption of the label before it
// ("Tolerance" for the edit box after "&Tolerance:").
std::optional<int> resolve_control(const DialogView& view, const std::string& name) {
    // A direct match wins, so a label's text is tried only for a name that no control answers to
    // itself.
    if (std::optional<int> id = brisk::framework::find_control(view, name)) return id;
    const auto& cs = view.controls;
    for (size_t i = 0; i < cs.size(); ++i) {
        if (cs[i].kind != ControlKind::Static) continue;
        std::string label = trim(brisk::framework::plain_caption(cs[i].caption));
        // One closing colon is dropped and the rest trimmed again, so "Tolerance:" and "Tolerance
        // :" both answer to "Tolerance".
        if (!label.empty() && label.back() == ':') label = trim(label.substr(0, label.size() - 1));
        if (label.empty() || !drawing::iequals(label, name)) continue;
        for (size_t j = i + 1; j < cs.size(); ++j) {
            // A static control with id -1 starts the next label, so a label cannot name a control
            // that stands behind another one. A static control with a number of its own is only
            // passed over. If nothing usable follows, the outer loop goes on to a later label with
            // the same caption.
            if (cs[j].kind == ControlKind::Static && cs[j].id == -1) break; // another label
            if (cs[j].kind == ControlKind::Static || cs[j].kind == ControlKind::GroupBox) continue;
            if (cs[j].id != -1) return cs[j].id;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string DialogFormPresenter::form(const DialogView& view) {
    std::ostringstream out;
    out << "[" << view.caption << "]\n";
    for (const ControlState& c : view.controls) {
        std::string caption = brisk::framework::plain_caption(c.text);
        if (c.kind == ControlKind::Static) {
            if (!c.text.empty()) out << "  " << caption << "\n";
            continue;
        }
        if (c.kind == ControlKind::GroupBox) {
            out << "  -- " << caption << " --\n";
            continue;
        }
        out << "  " << c.id << " ";
        if (c.kind == ControlKind::RadioButton)
            out << (c.check ? "(*) " : "( ) ") << caption;
        else if (c.kind == ControlKind::CheckBox)
            out << (c.check ? "[x] " : "[ ] ") << caption;
        else if (c.kind == ControlKind::Edit)
            out << "text: " << c.text;
        else if (c.kind == ControlKind::ListBox) {
            out << "list:";
            // The item whose index equals the selection gets the ">"; with a selection that is no
            // index of the list, no item is marked.
            for (size_t i = 0; i < c.items.size(); ++i)
                out << (int(i) == c.selection ? " >" : "  ") << c.items[i];
        } else
            out << "<" << caption << ">";
        if (!c.enabled) out << " (disabled)";
        out << "\n";
    }
    out << "Actions: check ID, uncheck ID, text ID VALUE, choose ID ITEM, click ID (OK, Cancel)\n";
    return out.str();
}

std::string DialogFormPresenter::act(DialogSession& dialog, const std::string& raw) {
    std::string line = trim(raw);
    size_t sp = line.find(' ');
    std::string verb = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : trim(line.substr(sp + 1));
    // Tested before the action names, since neither is one of them. "^C" counts as the first word
    // whatever follows it, while "cancel" must be the whole line.
    if (drawing::iequals(verb, "^C") || drawing::iequals(line, "cancel")) {
        dialog.cancel();
        return "";
    }
    bool known = false;
    for (const char* action : {"check", "uncheck", "text", "choose", "click"})
        known = known || drawing::iequals(verb, action);
    // A bare word is a wrong action before it is a missing control.
    if (!known)
        return "unknown dialog action \"" + verb + "\" (use check, uncheck, text, choose or click)";
    std::string target = rest, value;
    std::optional<int> found;
    if (drawing::iequals(verb, "text") || drawing::iequals(verb, "choose")) {
        // A caption may hold blanks: the longest leading words that name a
        // control are its name, the rest is the value.
        size_t s2 = rest.find(' ');
        target = rest.substr(0, s2);
        value = s2 == std::string::npos ? "" : rest.substr(s2 + 1);
        // Tries the split at each blank from the last to the first. For "text Block name A 1" it
        // asks for "Block name A", then for "Block name"; if that is a control, the value is "A
        // 1". When no split fits, the first word stays the target and is what the error message
        // names.
        for (size_t at = rest.rfind(' '); at != std::string::npos && at > 0;
             at = rest.rfind(' ', at - 1)) {
            if (std::optional<int> id = resolve_control(dialog.view(), trim(rest.substr(0, at)))) {
                found = id;
                target = trim(rest.substr(0, at));
                value = rest.substr(at + 1);
                break;
            }
        }
    }
    // Check, uncheck and click take all the words after the action as the control. A text or
    // choose line with a single word also gets here, with "" as its value.
    if (!found) found = resolve_control(dialog.view(), target);
    const ControlState* c = found ? dialog.view().find(*found) : nullptr;
    if (!c) return "there is no control \"" + target + "\" in this dialog";
    int id = c->id;
    bool done = true;
    if (drawing::iequals(verb, "check") || drawing::iequals(verb, "uncheck")) {
        done = dialog.check(id, drawing::iequals(verb, "check"));
    } else if (drawing::iequals(verb, "text")) {
        done = dialog.set_text(id, value);
    } else if (drawing::iequals(verb, "choose")) {
        if (c->kind != ControlKind::ListBox) return "control " + target + " is not a list";
        // Exact spelling goes before a match that ignores case, so with the items "A" and "a" the
        // value "a" chooses the second. Neither loop stops early: of equal items the last one is
        // taken.
        int item = -1;
        for (size_t i = 0; i < c->items.size(); ++i)
            if (c->items[i] == value) item = int(i);
        if (item < 0)
            for (size_t i = 0; i < c->items.size(); ++i)
                if (drawing::iequals(c->items[i], value)) item = int(i);
        if (item < 0) {
            // An item may also be given by its number.
            char* end = nullptr;
            long n = std::strtol(value.c_str(), &end, 10);
            // Numbers count from 0, so "2" is the third item. The whole value must be digits as
            // strtol reads them, which refuses "2x", and the range check refuses negative numbers
            // and those past the end. An item whose text is itself a number has already been found
            // above.
            if (!value.empty() && end && *end == 0 && n >= 0 && size_t(n) < c->items.size())
                item = int(n);
        }
        if (item < 0) return "the list " + target + " has no item \"" + value + "\"";
        done = dialog.choose(id, item);
    } else if (drawing::iequals(verb, "click")) {
        done = dialog.click(id);
    } else {
        return "unknown dialog action \"" + verb +
               "\" (use check, uncheck, text, choose or click)";
    }
    return done ? "" : dialog.last_error();
}

void DialogFormPresenter::run(DialogSession& dialog) {
    if (session_.dialogs_from_prompts) {
        answer_from_prompts(session_, dialog);
        return;
    }
    commands::UserInput* input = session_.input();
    while (!dialog.ended()) {
        // Without an input nobody could ever end the dialog, so it is cancelled rather than waited
        // for.
        if (!input) {
            dialog.cancel();
            break;
        }
        // Printed anew on each round, so the user sees the state the last action left.
        if (input->interactive()) session_.out().print(form(dialog.view()));
        std::optional<std::string> line = input->read("Dialog> ");
        if (!line) {
            // The input ended with the dialog open: cancel it.
            dialog.cancel();
            break;
        }
        if (trim(*line).empty()) continue;
        // A failed action leaves the dialog open, and the next line is taken as another action for
        // it.
        std::string why = act(dialog, *line);
        if (!why.empty()) session_.out().error(input->where() + ": " + why + "\n");
    }
}

}  // namespace brisk::ui
