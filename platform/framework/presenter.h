// The host's side of the dialog framework: where the resource library lives,
// and how an open modal dialog is shown to the user.
//
// CDialog::DoModal (afx.h) loads its template from the current resource
// handle, builds the controls' state, runs OnInitDialog and then hands a
// DialogSession to the installed DialogPresenter. The presenter shows the
// dialog (a text form, script actions, ...) and acts for the user through the
// session: every action changes the controls the way a real dialog would and
// delivers the notification to the dialog's message map. The dialog is closed
// when a handler calls EndDialog; the session's actions are refused after
// that. If run() returns while the dialog is still open, DoModal treats it as
// Esc (IDCANCEL through the message map, and EndDialog(IDCANCEL) if nothing
// ended it).
//
// run() is called on the thread that called DoModal (the module's thread,
// while the host waits for the module); message handlers may call sds_
// services from inside the session's actions.
#pragma once

#include "afx.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::framework {

enum class ControlKind {
    Static,
    GroupBox,
    PushButton,
    CheckBox,
    RadioButton,
    Edit,
    ListBox,
    Other
};
const char* to_string(ControlKind kind);

struct ControlState {
    int id = -1; // -1 for unnamed static texts and group boxes
    ControlKind kind = ControlKind::Other;
    bool automatic = false;      // auto check box / auto radio button: a click changes the check
    bool default_button = false; // DEFPUSHBUTTON: what Enter presses
    std::string caption;         // as the template wrote it, '&' marks included (see plain_caption)
    std::string text;         // window text now: label of a button or static, contents of an edit
    bool group_start = false; // first control of a group (WS_GROUP, or the first control)
    unsigned style = 0;
    int x = 0, y = 0, width = 0, height = 0; // dialog units, for presenters that lay it out
    int check = BST_UNCHECKED;               // check boxes and radio buttons
    std::vector<std::string> items;          // list boxes
    int selection = -1;                      // list boxes; -1 when nothing is selected
    bool enabled = true;
    int text_limit = 0; // edit boxes: most characters the user may type, 0 for no limit
};

struct DialogView {
    unsigned template_id = 0;
    std::string caption;
    std::string font_name;
    int font_size = 0;
    int width = 0, height = 0;
    std::vector<ControlState> controls; // in template order (tab and group order)

    const ControlState* find(int id) const;
};

// What a presenter may do while the dialog is open. Every action returns
// false, changes nothing and leaves a reason in last_error() when it cannot
// be done (no such control, wrong kind, disabled, dialog closed, ...).
class DialogSession {
  public:
    virtual ~DialogSession() = default;
    virtual const DialogView& view() const = 0; // live: reflects every change

    // The user checks or unchecks a check box or checks a radio button. An
    // auto radio button clears the other radio buttons of its group; an auto
    // check box takes the new state. BN_CLICKED then goes to the message map.
    // Non-auto buttons only report the click; their handler sets the check.
    // Checking a box that is already in that state does nothing.
    virtual bool check(int id, bool on) = 0;
    // Replaces an edit box's text (cut to its limit); EN_CHANGE to the map.
    virtual bool set_text(int id, const std::string& text) = 0;
    // Selects list item `item` (0-based); LBN_SELCHANGE to the map.
    virtual bool choose(int id, int item) = 0;
    // Clicks a button: BN_CLICKED to the map. IDOK and IDCANCEL that the
    // dialog's own map does not handle go to OnOK and OnCancel.
    virtual bool click(int id) = 0;
    // Esc or closing the window: IDCANCEL through the message map.
    virtual void cancel() = 0;

    virtual bool ended() const = 0;
    virtual int result() const = 0; // the EndDialog value once ended
    virtual const std::string& last_error() const = 0;
};

class DialogPresenter {
  public:
    virtual ~DialogPresenter() = default;
    virtual void run(DialogSession& session) = 0;
};

// The host installs one presenter (null removes it; DoModal then fails with -1).
void set_dialog_presenter(DialogPresenter* presenter);
DialogPresenter* dialog_presenter();

// The folder that holds the resource scripts (share/brisk/resources). It must
// be an absolute path: library names are never looked up anywhere else.
void set_resource_directory(const std::string& directory);
std::string resource_directory();

// Why the last AfxLoadLibrary failed ("resource file /x/vexares.rc: line 12:
// ..."); empty after a load that worked.
std::string last_resource_error();
// Why the last DoModal returned -1; empty after a dialog that opened.
std::string last_dialog_error();

// Caption without the '&' that marks the keyboard shortcut ("&&" is one '&').
std::string plain_caption(std::string_view caption);
// A control named the way a user would: its number, "OK", "Cancel", or its
// caption (without '&', case ignored). Nothing when no control matches.
std::optional<int> find_control(const DialogView& view, std::string_view name);

} // namespace brisk::framework
