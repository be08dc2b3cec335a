/*
 * Answers four known dialogs by asking questions on the command line. answer_from_prompts() picks
 * a routine by the dialog's template number; the routine asks through ask() or ask_keyword(),
 * takes its defaults from the dialog's current view and puts the answers into the dialog's
 * controls. It returns true to have the dialog accepted and false to have it cancelled, which is
 * what Esc or the end of the input leads to at every question. What the dialog refuses is printed
 * by report() and does not stop the routine.
 */
#include "prompted_dialogs.h"

#include "commands/input.h"

#include <optional>
#include <string>
#include <vector>

namespace brisk::ui {

using brisk::framework::ControlKind;
using brisk::framework::ControlState;
using brisk::framework::DialogSession;
using brisk::framework::DialogView;

namespace {
constexpr unsigned kCaseDialog = 60800, kReplaceDialog = 60804, kXrefDialog = 60805,
                   kOverkillDialog = 60806;
constexpr int kBlockName = 60809, kTolerance = 60810, kBlockList = 60811, kStepPrompt = 60812,
              kNotFound = 60813, kPickReference = 60807;

// Ties a keyword the user may type to the control it works. Prompts and keyword matching are built
// from these tables, and answers are compared with `keyword` by ==, so the spelling here is the
// one that counts.
struct Choice {
    std::string_view keyword;
    int control;
};
constexpr Choice kCases[] = {
    {"Sentence", 60815}, {"Lower", 60817}, {"Upper", 60820}, {"Title", 60824}, {"Toggle", 60828},
};
constexpr Choice kIgnored[] = {
    {"LAyer", 60822}, {"LType", 60826}, {"Color", 60830}, {"LWeight", 60832}, {"PlotStyle", 60834},
};
// The option prompt in overkill_dialog() spells these keywords out again, in its text and in its
// match list; a new entry has to be added there too.
constexpr Choice kOverkillOptions[] = {
    {"Plines", 60836},
    {"Overlaps", 60838},
    {"Combine", 60840},
};

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// One answer, or nothing when the user pressed Esc or the input ended.
std::optional<std::string> ask(commands::Session& s, const std::string& prompt) {
    commands::UserInput* in = s.input();
    // A session without an input is treated like one whose input has ended, so callers have one
    // case to handle.
    if (!in) return std::nullopt;
    std::optional<std::string> line = in->read(prompt);
    if (!line || trimmed(*line) == "^C") return std::nullopt;
    return trimmed(*line);
}

// A keyword of `list`, or the default on Enter; asks again after others.
std::optional<std::string> ask_keyword(commands::Session& s, const std::string& prompt,
                                       const std::string& list, const std::string& fallback) {
    for (;;) {
        std::optional<std::string> a = ask(s, prompt);
        if (!a) return std::nullopt;
        // The default is returned unmatched, so it must be spelled just as in `list`: callers
        // compare the result with ==.
        if (a->empty()) return fallback;
        if (std::optional<std::string> k = commands::match_keyword(*a, list)) return k;
        s.out().print("Invalid option keyword.\n");
    }
}

bool checked(const DialogView& v, int id) {
    const ControlState* c = v.find(id);
    // Only BST_CHECKED counts; a box in the indeterminate state, or a control that is not there,
    // reads as off.
    return c && c->check == BST_CHECKED;
}

std::string text_of(const DialogView& v, int id) {
    const ControlState* c = v.find(id);
    return c ? c->text : "";
}

// The keywords parted by blanks, the form given to match_keyword(): "Sentence Lower Upper Title
// Toggle" for kCases.
template <size_t N> std::string keyword_list(const Choice (&choices)[N]) {
    std::string list;
    for (const Choice& c : choices)
        list.append(list.empty() ? "" : " ").append(c.keyword);
    return list;
}

// The keywords parted by slashes, for showing in a prompt. Inside square brackets this is also the
// form from which completions() offers words at a terminal.
template <size_t N> std::string shown_list(const Choice (&choices)[N]) {
    std::string list;
    for (const Choice& c : choices)
        list.append(list.empty() ? "" : "/").append(c.keyword);
    return list;
}

void report(commands::Session& s, DialogSession& d, bool done) {
    if (!done) s.out().error(d.last_error() + "\n");
}

bool case_dialog(commands::Session& s, DialogSession& d) {
    // Stands as the default only when no case button is checked in the dialog.
    std::string current = "Title";
    for (const Choice& c : kCases)
        if (checked(d.view(), c.control)) current = std::string(c.keyword);
    std::optional<std::string> k = ask_keyword(
        s, "Enter case [" + shown_list(kCases) + "] <" + current + ">: ", keyword_list(kCases),
        current);
    if (!k) return false;
    for (const Choice& c : kCases)
        if (c.keyword == *k) report(s, d, d.check(c.control, true));
    return true;
}

bool overkill_dialog(commands::Session& s, DialogSession& d) {
    // Each change goes into the dialog at once, so the next round's defaults show it. Esc at any
    // question, even after several changes, returns false and so cancels the whole dialog.
    for (;;) {
        std::optional<std::string> k = ask_keyword(
            s, "Enter an option to change [Done/Tolerance/Ignore/Plines/Overlaps/Combine] <Done>: ",
            "Done Tolerance Ignore Plines Overlaps Combine", "Done");
        if (!k) return false;
        if (*k == "Done") return true;
        if (*k == "Tolerance") {
            std::optional<std::string> t =
                ask(s, "Specify tolerance <" + text_of(d.view(), kTolerance) + ">: ");
            if (!t) return false;
            if (!t->empty()) report(s, d, d.set_text(kTolerance, *t));
        } else if (*k == "Ignore") {
            std::string now;
            for (const Choice& c : kIgnored)
                if (checked(d.view(), c.control))
                    now.append(now.empty() ? "" : ",").append(c.keyword);
            std::optional<std::string> list =
                ask(s, "Ignore differences in (comma list of " + shown_list(kIgnored) +
                           ", or None) <" + (now.empty() ? std::string("None") : now) + ">: ");
            if (!list) return false;
            // Enter keeps the boxes as they are. Clearing them takes "None", which adds nothing to
            // `on` and so leaves every box unwanted.
            if (list->empty()) continue;
            std::vector<int> on;
            bool ok = true;
            // Position size() + 1 marks the end, so the part after the last comma is still read,
            // even when empty. "Color,,LType" gives "Color", "" and "LType", and the empty one is
            // skipped.
            for (size_t at = 0; at <= list->size();) {
                size_t comma = list->find(',', at);
                std::string word = trimmed(
                    list->substr(at, comma == std::string::npos ? std::string::npos : comma - at));
                at = comma == std::string::npos ? list->size() + 1 : comma + 1;
                if (word.empty() || drawing::iequals(word, "None")) continue;
                std::optional<std::string> m =
                    commands::match_keyword(word, keyword_list(kIgnored));
                if (!m) {
                    s.out().print("Unknown property \"" + word + "\".\n");
                    ok = false;
                    break;
                }
                for (const Choice& c : kIgnored)
                    if (c.keyword == *m) on.push_back(c.control);
            }
            // No box has been touched yet, so one unknown word drops the whole answer. This goes
            // back to the option prompt, not to the question about properties.
            if (!ok) continue;
            for (const Choice& c : kIgnored) {
                // The answer replaces the set rather than adding to it. With Color and LType
                // checked, "Color,LWeight" unchecks LType, checks LWeight and leaves Color alone,
                // as only boxes that differ are worked.
                bool want = std::find(on.begin(), on.end(), c.control) != on.end();
                if (want != checked(d.view(), c.control)) report(s, d, d.check(c.control, want));
            }
        } else {
            for (const Choice& c : kOverkillOptions) {
                if (c.keyword != *k) continue;
                const ControlState* box = d.view().find(c.control);
                // The question uses the box's own caption, or the keyword if the dialog has no
                // such control.
                std::string label = box ? brisk::framework::plain_caption(box->caption) : *k;
                std::string now = checked(d.view(), c.control) ? "Yes" : "No";
                std::optional<std::string> yn =
                    ask_keyword(s, label + "? [Yes/No] <" + now + ">: ", "Yes No", now);
                if (!yn) return false;
                if ((*yn == "Yes") != checked(d.view(), c.control))
                    report(s, d, d.check(c.control, *yn == "Yes"));
            }
        }
    }
}

// The block dialogs: a name typed, "?" for the list, or Enter to pick a
// reference in the drawing.
bool block_dialog(commands::Session& s, DialogSession& d) {
    // Any message the dialog holds in this control is shown before the question, as the user does
    // not see the dialog itself.
    std::string why = trimmed(text_of(d.view(), kNotFound));
    if (!why.empty()) s.out().print(why + "\n");
    std::string step = trimmed(text_of(d.view(), kStepPrompt));
    // With no step text, the first static control that has a caption supplies the question.
    if (step.empty()) {
        for (const ControlState& c : d.view().controls)
            if (c.kind == ControlKind::Static && !c.caption.empty()) {
                step = brisk::framework::plain_caption(c.caption);
                break;
            }
    }
    // The prompt adds its own ending, so colons and blanks at the end go first: "Block name:" is
    // asked as "Block name (? lists, ...".
    while (!step.empty() && (step.back() == ':' || step.back() == ' '))
        step.pop_back();
    for (;;) {
        std::optional<std::string> name = ask(s, step + " (? lists, Enter picks a reference): ");
        if (!name) return false;
        if (name->empty()) {
            report(s, d, d.click(kPickReference));
            return true;
        }
        if (*name == "?") {
            // If the dialog has no such list, the heading is printed alone; either way the name is
            // asked for again.
            const ControlState* list = d.view().find(kBlockList);
            std::string text = "Blocks:";
            if (list)
                for (const std::string& item : list->items)
                    text += " " + item;
            s.out().print(text + "\n");
            continue;
        }
        report(s, d, d.set_text(kBlockName, *name));
        return true;
    }
}
} // namespace

void answer_from_prompts(commands::Session& session, DialogSession& dialog) {
    unsigned id = dialog.view().template_id;
    bool answered = false;
    if (id == kCaseDialog)
        answered = case_dialog(session, dialog);
    else if (id == kOverkillDialog)
        answered = overkill_dialog(session, dialog);
    else if (id == kReplaceDialog || id == kXrefDialog)
        answered = block_dialog(session, dialog);
    else
        session.out().error("this dialog has no command-line form; it is cancelled\n");
    // A click made by the routine, such as the one on kPickReference, may already have ended the
    // dialog; it must then get neither OK nor cancel. A dialog of unknown template leaves
    // `answered` false and is cancelled here.
    if (!dialog.ended()) {
        if (answered)
            dialog.click(1); // OK
        else
            dialog.cancel();
    }
}

} // namespace brisk::ui
