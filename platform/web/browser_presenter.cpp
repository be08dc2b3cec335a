/*
 * Turns a dialog's state into JSON for a page and drives the dialog with the lines the page sends
 * back. run() sends the whole view once, then takes one line at a time, hands it to act_ and
 * answers with a fresh view until the dialog has ended or the page is gone. It can be entered
 * again from within act_ when an action opens a further dialog; open_ then points at the innermost
 * one and is put back on the way out.
 */
#include "browser_presenter.h"

#include "render/display_list.h"

namespace brisk::web {

using brisk::framework::ControlKind;
using brisk::framework::ControlState;
using brisk::framework::DialogSession;
using brisk::framework::DialogView;

namespace {

const char* kind_name(ControlKind kind) {
    switch (kind) {
    case ControlKind::Static:
        return "label";
    case ControlKind::GroupBox:
        return "group";
    case ControlKind::PushButton:
        return "button";
    case ControlKind::CheckBox:
        return "check";
    case ControlKind::RadioButton:
        return "radio";
    case ControlKind::Edit:
        return "edit";
    case ControlKind::ListBox:
        return "list";
    case ControlKind::Other:
        return "label";
    }
    // Catches a value that none of the cases names.
    return "label";
}

// The field() overloads write their own leading comma, so the object must already hold a member.
// message() writes "id" by hand first in the view and in each control for that reason.
void field(std::string& out, const char* key, int value) {
    out += ",\"";
    out += key;
    out += "\":";
    out += std::to_string(value);
}

void field(std::string& out, const char* key, bool value) {
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
}

// Callers wrap their text in std::string_view: a bare const char* would sooner convert to bool
// than to string_view and pick the overload above.
void field(std::string& out, const char* key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    render::json_string(out, value);
}

} // namespace

std::string BrowserPresenter::message(std::string_view state, const DialogView& view) {
    std::string out = "{\"type\":\"dialog\",\"state\":";
    render::json_string(out, state);
    out += ",\"view\":{\"id\":" + std::to_string(view.template_id);
    field(out, "caption", std::string_view(view.caption));
    field(out, "font", std::string_view(view.font_name));
    field(out, "fontSize", view.font_size);
    field(out, "width", view.width);
    field(out, "height", view.height);
    out += ",\"controls\":[";
    for (size_t i = 0; i < view.controls.size(); ++i) {
        const ControlState& c = view.controls[i];
        if (i) out += ',';
        out += "{\"id\":" + std::to_string(c.id);
        field(out, "kind", std::string_view(kind_name(c.kind)));
        field(out, "caption", std::string_view(framework::plain_caption(c.caption)));
        // The accelerator: the letter after a single '&'.
        for (size_t k = 0; k + 1 < c.caption.size(); ++k) {
            if (c.caption[k] != '&') continue;
            // A doubled ampersand is a literal one, so both are stepped over: in "Save && &Close"
            // the key found is "C".
            if (c.caption[k + 1] == '&') {
                ++k;
                continue;
            }
            field(out, "key", std::string_view(c.caption.data() + k + 1, 1));
            break;
        }
        // What an edit holds is content, so its ampersands go out untouched; other controls' text
        // is treated like a caption.
        field(out, "text",
              std::string_view(c.kind == ControlKind::Edit ? c.text
                                                           : framework::plain_caption(c.text)));
        field(out, "x", c.x);
        field(out, "y", c.y);
        field(out, "w", c.width);
        field(out, "h", c.height);
        if (c.kind == ControlKind::CheckBox || c.kind == ControlKind::RadioButton)
            field(out, "checked", c.check == BST_CHECKED);
        if (c.kind == ControlKind::ListBox) {
            out += ",\"items\":[";
            for (size_t k = 0; k < c.items.size(); ++k) {
                if (k) out += ',';
                render::json_string(out, c.items[k]);
            }
            out += ']';
            field(out, "selection", c.selection);
        }
        if (c.kind == ControlKind::Edit && c.text_limit > 0) field(out, "limit", c.text_limit);
        field(out, "enabled", c.enabled);
        field(out, "default", c.default_button);
        field(out, "group", c.group_start);
        out += '}';
    }
    out += "]}}";
    return out;
}

std::string BrowserPresenter::action_line(std::string_view action, std::string_view id,
                                          std::string_view value) {
    // Only these verbs pass. "text", "60810", "0.5" gives "text 60810 0.5", while "click", "1"
    // gives "click 1" whatever the value is.
    for (const char* known : {"click", "check", "uncheck", "text", "choose"})
        if (action == known) {
            std::string line(action);
            line += ' ';
            line += id;
            if (action == "text" || action == "choose") {
                line += ' ';
                line += value;
            }
            return line;
        }
    return "";
}

// The pointer is into the session that run() is working on, so it must not be kept past that call.
const DialogView* BrowserPresenter::open_view() const {
    return open_ && !open_->ended() ? &open_->view() : nullptr;
}

void BrowserPresenter::run(DialogSession& dialog) {
    // Kept on the stack, so dialogs nested to any depth unwind in order.
    DialogSession* outer = open_;
    open_ = &dialog;
    page_.send(message("open", dialog.view()));
    while (!dialog.ended()) {
        std::optional<std::string> line = page_.next_action();
        if (!line) {
            dialog.cancel();
            break;
        }
        // A blank line is no action: it gets neither an error nor an update.
        if (line->find_first_not_of(" \t") == std::string::npos) continue;
        std::string why = act_(dialog, *line);
        // A refused action is answered with the error and then with the view as well, which puts
        // the page back to what the dialog really holds.
        if (!why.empty()) {
            std::string out = "{\"type\":\"error\",\"text\":";
            render::json_string(out, why);
            page_.send(out + "}");
        }
        if (!dialog.ended()) page_.send(message("update", dialog.view()));
    }
    // Put back before "closed" is sent, so that open_view() no longer offers the ended dialog to a
    // page that attaches meanwhile.
    open_ = outer;
    page_.send("{\"type\":\"dialog\",\"state\":\"closed\"}");
    // A dialog that opened this one shows again.
    if (open_ && !open_->ended()) page_.send(message("open", open_->view()));
}

} // namespace brisk::web
