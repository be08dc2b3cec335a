// Modal dialogs driven by a presenter: message-map dispatch, radio groups,
// control messages and how a dialog ends.
#include "framework/presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace fw = brisk::framework;
namespace fs = std::filesystem;

namespace {

// Runs CDialog subclasses through DoModal with a presenter in place of a screen: a
// ScriptedPresenter gets the DialogSession and clicks, checks, chooses and types as a user would.
// The fixture writes this text to a temporary folder, loads it as a library and makes it the
// current resource handle, which is where dialog 500 is found. DoModal runs OnInitDialog first,
// then the presenter unless the dialog has already ended, and returns the result the dialog ended
// with. Handlers push their names to the journal, which the tests compare with the expected order.
const char* kDialogs = R"rc(
#define IDC_ALPHA 510
500 DIALOGEX 0, 0, 200, 150
CAPTION "Test Dialog"
FONT 8, "MS Shell Dlg"
BEGIN
    AUTORADIOBUTTON "&Alpha", IDC_ALPHA, 5, 5, 50, 10, WS_GROUP
    AUTORADIOBUTTON "Beta", 511, 5, 20, 50, 10
    AUTORADIOBUTTON "Gamma", 512, 5, 35, 50, 10
    AUTORADIOBUTTON "Red", 520, 60, 5, 50, 10, WS_GROUP
    AUTORADIOBUTTON "Green", 521, 60, 20, 50, 10
    RADIOBUTTON     "Manual", 522, 60, 35, 50, 10, WS_GROUP
    AUTOCHECKBOX    "&Keep", 530, 120, 5, 50, 10, WS_GROUP
    EDITTEXT        540, 5, 50, 100, 14
    LISTBOX         550, 5, 70, 100, 40
    LISTBOX         551, 110, 70, 80, 40, LBS_SORT
    PUSHBUTTON      "Pick", 560, 5, 120, 40, 14
    PUSHBUTTON      "Off", 561, 50, 120, 40, 14, WS_DISABLED
    DEFPUSHBUTTON   "OK", IDOK, 100, 120, 40, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 150, 120, 40, 14
END
)rc";

// Shared by all dialogs in a test; SetUp empties it, so a test sees just its own entries.
std::vector<std::string> journal; // handlers called, in order

// Handles buttons 560 and 530 through its message map and OK through a virtual override. A test
// sets on_init to fill or probe the controls from inside OnInitDialog, when they already exist.
class BaseDialog : public CDialog {
  public:
    BaseDialog() : CDialog(500) {}
    std::function<void(BaseDialog&)> on_init;
    std::string name_at_ok;
    DECLARE_DYNAMIC(BaseDialog)

  protected:
    bool OnInitDialog() override {
        journal.push_back("init");
        if (on_init) on_init(*this);
        return true;
    }
    void OnOK() override {
        journal.push_back("base:OnOK");
        // The text must be fetched before CDialog::OnOK ends the dialog, because a closed dialog
        // answers with an empty string.
        name_at_ok = GetDlgItemText(540);
        CDialog::OnOK();
    }
    void OnPickBase() { journal.push_back("base:pick"); }
    void OnKeepBase() { journal.push_back("base:keep"); }
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(BaseDialog, CDialog)
BEGIN_MESSAGE_MAP(BaseDialog, CDialog)
ON_BN_CLICKED(560, OnPickBase)
ON_BN_CLICKED(530, OnKeepBase)
END_MESSAGE_MAP()

class DerivedDialog : public BaseDialog {
  public:
    DECLARE_DYNAMIC(DerivedDialog)

  protected:
    void OnPickFirst() {
        journal.push_back("derived:pick1");
        // Ends the dialog from inside a click handler, so DoModal returns 3 and OnOK is not
        // involved.
        EndDialog(3);
    }
    void OnPickSecond() { journal.push_back("derived:pick2"); }
    void OnListChange() {
        // The block dialogs' way: the chosen entry goes into the edit box.
        char text[256] = "";
        auto index = SendDlgItemMessage(550, LB_GETCURSEL);
        // LB_GETTEXT is not told the buffer size, so text has to hold the longest entry and its
        // terminator.
        SendDlgItemMessage(550, LB_GETTEXT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(text));
        // Setting the text runs OnEditChange before this call returns, which is why the edit entry
        // stands ahead of "derived:list" in the journal.
        SetWindowTextA(this, 540, text);
        journal.push_back("derived:list");
    }
    void OnEditChange() { journal.push_back("derived:edit " + GetDlgItemText(540)); }
    void OnCancelHere() {
        journal.push_back("derived:cancel");
        // The value 7 differs from IDCANCEL, so a test can tell this handler from the framework's
        // own cancel.
        EndDialog(7);
    }
    DECLARE_MESSAGE_MAP()
};

// The base named here is what IsKindOf and m_pBaseClass follow, and the one named in
// BEGIN_MESSAGE_MAP is where lookup goes on. Button 530 has no entry in this map, so its click
// reaches BaseDialog.
IMPLEMENT_DYNAMIC(DerivedDialog, BaseDialog)
BEGIN_MESSAGE_MAP(DerivedDialog, BaseDialog)
ON_BN_CLICKED(560, OnPickFirst)
ON_BN_CLICKED(560, OnPickSecond)
ON_LBN_SELCHANGE(550, OnListChange)
ON_EN_CHANGE(540, OnEditChange)
ON_BN_CLICKED(IDCANCEL, OnCancelHere)
END_MESSAGE_MAP()

class ScriptedPresenter : public fw::DialogPresenter {
  public:
    // If left empty, run() returns at once and leaves the dialog open, which DoModal then turns
    // into a cancel.
    std::function<void(fw::DialogSession&)> script;
    int runs = 0;
    void run(fw::DialogSession& session) override {
        // Counted even without a script, so a test can show that the presenter was not asked at
        // all.
        ++runs;
        if (script) script(session);
    }
};

// Swaps several process-wide settings for its own: the resource folder, the module state and the
// presenter. TearDown puts the first two back and clears the third, since these would otherwise
// point at a deleted folder or at members of a destroyed fixture.
class DialogTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/brisk-dlg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "dialogs.rc") << kDialogs;
        saved_dir_ = fw::resource_directory();
        fw::set_resource_directory(root_.string());
        // The file on disk is dialogs.rc; the loader is asked for the .dll name and finds the .rc
        // file of the same stem.
        library_ = AfxLoadLibrary("dialogs.dll");
        ASSERT_NE(library_, nullptr) << fw::last_resource_error();
        // The state is switched before the handle is set, so the handle lands in state_ and the
        // previous state stays untouched.
        saved_state_ = AfxSetModuleState(&state_);
        AfxSetResourceHandle(library_);
        fw::set_dialog_presenter(&presenter_);
        journal.clear();
    }
    void TearDown() override {
        fw::set_dialog_presenter(nullptr);
        AfxSetModuleState(saved_state_);
        // By now state_, which holds this handle, is no longer the current state.
        AfxFreeLibrary(library_);
        fw::set_resource_directory(saved_dir_);
        fs::remove_all(root_);
    }

    // Looks a control up afresh on each call. A missing one is reported as a failure, and the
    // static blank state is returned so that the caller can still read a field without following a
    // null pointer.
    const fw::ControlState& control(const fw::DialogSession& s, int id) {
        const fw::ControlState* c = s.view().find(id);
        EXPECT_NE(c, nullptr) << id;
        static fw::ControlState none;
        return c ? *c : none;
    }

    fs::path root_;
    std::string saved_dir_;
    HINSTANCE library_ = nullptr;
    AFX_MODULE_STATE state_;
    AFX_MODULE_STATE* saved_state_ = nullptr;
    ScriptedPresenter presenter_;
};

TEST_F(DialogTest, MostDerivedMapFirstThenBaseMapsThenFramework) {
    DerivedDialog dialog;
    presenter_.script = [&](fw::DialogSession& s) {
        EXPECT_EQ(s.view().caption, "Test Dialog");
        EXPECT_TRUE(s.click(530)); // only the base map handles it
        EXPECT_EQ(control(s, 530).check, BST_CHECKED);
        EXPECT_TRUE(s.click(IDOK)); // no map entry: the framework's OnOK, as overridden
        EXPECT_TRUE(s.ended());
        EXPECT_EQ(s.result(), IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(journal, (std::vector<std::string>{"init", "base:keep", "base:OnOK"}));
}

TEST_F(DialogTest, FirstEntryDeclaredForAControlWins) {
    DerivedDialog dialog;
    presenter_.script = [&](fw::DialogSession& s) {
        EXPECT_TRUE(s.click(560));
        EXPECT_TRUE(s.ended());
        // Once ended, the session turns further input down and says why, so the OK click adds
        // nothing to the journal.
        EXPECT_FALSE(s.click(IDOK));
        EXPECT_NE(s.last_error().find("closed"), std::string::npos);
    };
    EXPECT_EQ(dialog.DoModal(), 3);
    // Three handlers are mapped to 560 over the two classes, yet one click runs just the first in
    // the derived map: neither "derived:pick2" nor "base:pick" appears.
    EXPECT_EQ(journal, (std::vector<std::string>{"init", "derived:pick1"}));
}

// WS_GROUP starts a new radio group, so 510 to 512 belong together, 520 and 521 form the next
// group, and 522 stands alone.
TEST_F(DialogTest, AutoRadioButtonsOfOneGroupExcludeEachOther) {
    BaseDialog dialog;
    dialog.on_init = [](BaseDialog& d) {
        d.CheckDlgButton(510, BST_CHECKED);
        d.SendDlgItemMessage(520, BM_SETCHECK, BST_CHECKED);
    };
    presenter_.script = [&](fw::DialogSession& s) {
        EXPECT_TRUE(s.check(511, true));
        EXPECT_EQ(control(s, 510).check, BST_UNCHECKED);
        EXPECT_EQ(control(s, 511).check, BST_CHECKED);
        EXPECT_EQ(control(s, 520).check, BST_CHECKED); // another group

        EXPECT_TRUE(s.check(521, true));
        EXPECT_EQ(control(s, 520).check, BST_UNCHECKED);
        EXPECT_EQ(control(s, 511).check, BST_CHECKED);

        EXPECT_FALSE(s.check(511, false)); // a radio button is left by checking another
        EXPECT_EQ(control(s, 511).check, BST_CHECKED);

        EXPECT_TRUE(s.check(522, true)); // not automatic: its handler would check it
        EXPECT_EQ(control(s, 522).check, BST_UNCHECKED);

        EXPECT_TRUE(s.check(530, true));
        EXPECT_TRUE(s.check(530, true)); // already checked: no second click
        EXPECT_EQ(control(s, 530).check, BST_CHECKED);
        EXPECT_TRUE(s.check(530, false));
        EXPECT_EQ(control(s, 530).check, BST_UNCHECKED);
        s.click(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // Three check calls on 530 make two clicks, on and off, because the repeated "on" finds the
    // box already checked.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "base:keep"), 2);
}

TEST_F(DialogTest, ListChoiceAndEditReachTheHandlers) {
    DerivedDialog dialog;
    dialog.on_init = [](BaseDialog& d) {
        d.SendDlgItemMessage(550, LB_RESETCONTENT);
        for (const char* name : {"Door", "Window", "Wall"})
            d.SendDlgItemMessage(550, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // Selecting by message does not notify the dialog: the journal has no "derived:list" from
        // this line, in contrast to the presenter's choose().
        d.SendDlgItemMessage(550, LB_SETCURSEL, 0);
    };
    presenter_.script = [&](fw::DialogSession& s) {
        EXPECT_EQ(control(s, 550).items, (std::vector<std::string>{"Door", "Window", "Wall"}));
        EXPECT_EQ(control(s, 550).selection, 0);
        EXPECT_TRUE(s.choose(550, 2));
        EXPECT_EQ(control(s, 540).text, "Wall");
        EXPECT_TRUE(s.set_text(540, "Roof"));
        s.click(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name_at_ok, "Roof");
    // The choice of "Wall" gives two entries, the edit change nested inside the list change, and
    // typing "Roof" gives one more.
    EXPECT_EQ(journal, (std::vector<std::string>{"init", "derived:edit Wall", "derived:list",
                                                 "derived:edit Roof", "base:OnOK"}));
}

TEST_F(DialogTest, PresenterThatLeavesTheDialogOpenCancelsIt) {
    DerivedDialog derived; // handles IDCANCEL itself
    // No script is set, so the presenter returns with the dialog still open. The cancel that
    // follows goes through the message map like a click on IDCANCEL and ends in OnCancelHere.
    EXPECT_EQ(derived.DoModal(), 7);
    EXPECT_EQ(journal.back(), "derived:cancel");

    BaseDialog base; // the framework's OnCancel
    EXPECT_EQ(base.DoModal(), IDCANCEL);

    presenter_.script = [](fw::DialogSession& s) { s.cancel(); };
    BaseDialog escaped;
    EXPECT_EQ(escaped.DoModal(), IDCANCEL);

    // The exception does not leave DoModal: the dialog is cancelled and the message is kept for
    // last_dialog_error().
    presenter_.script = [](fw::DialogSession&) { throw std::runtime_error("terminal closed"); };
    BaseDialog broken;
    EXPECT_EQ(broken.DoModal(), IDCANCEL);
    EXPECT_NE(fw::last_dialog_error().find("terminal closed"), std::string::npos);
}

TEST_F(DialogTest, DialogThatCannotOpenReturnsMinusOne) {
    // kDialogs has no template 999. The override would write to the journal, so the empty journal
    // at the end shows that opening failed before OnInitDialog.
    struct Missing : CDialog {
        Missing() : CDialog(999) {}
        bool OnInitDialog() override {
            journal.push_back("init");
            return true;
        }
    } missing;
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_NE(fw::last_dialog_error().find("999"), std::string::npos);

    fw::set_dialog_presenter(nullptr);
    BaseDialog no_presenter;
    EXPECT_EQ(no_presenter.DoModal(), -1);
    // Put back so that the missing library is the one thing wrong in the next case.
    fw::set_dialog_presenter(&presenter_);

    AfxSetResourceHandle(nullptr);
    BaseDialog no_library;
    EXPECT_EQ(no_library.DoModal(), -1);
    EXPECT_NE(fw::last_dialog_error().find("no resource library"), std::string::npos);

    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(presenter_.runs, 0);
}

TEST_F(DialogTest, ControlMessages) {
    BaseDialog dialog;
    // The messages are tried from inside OnInitDialog because the controls answer only while the
    // dialog is open.
    dialog.on_init = [](BaseDialog& d) {
        // Covers messages that need no text as well as those that pass a string or a buffer in the
        // last parameter. The raw result comes back, so it can be compared with LB_ERR.
        auto send = [&](int id, unsigned msg, WPARAM w = 0, const char* text = nullptr) {
            return d.SendDlgItemMessage(id, msg, w, reinterpret_cast<LPARAM>(text));
        };
        EXPECT_EQ(send(550, LB_GETCOUNT), 0);
        EXPECT_EQ(send(550, LB_GETCURSEL), LB_ERR);
        EXPECT_EQ(send(550, LB_SETCURSEL, 0), LB_ERR); // empty list
        EXPECT_EQ(send(550, LB_ADDSTRING, 0, "Door"), 0);
        EXPECT_EQ(send(550, LB_ADDSTRING, 0, "Window"), 1);
        EXPECT_EQ(send(550, LB_ADDSTRING, 0, "door"), 2);
        // The three entries have indexes 0 to 2, so 5 is refused and there is still no selection.
        EXPECT_EQ(send(550, LB_SETCURSEL, 5), LB_ERR);
        EXPECT_EQ(send(550, LB_GETCURSEL), LB_ERR);
        EXPECT_EQ(send(550, LB_SETCURSEL, 1), 1);
        EXPECT_EQ(send(550, LB_GETTEXTLEN, 1), 6);
        char text[32] = "";
        // Lengths count the characters without the terminator, hence 6 for "Window".
        EXPECT_EQ(send(550, LB_GETTEXT, 1, text), 6);
        EXPECT_STREQ(text, "Window");
        EXPECT_EQ(send(550, LB_GETTEXT, 9, text), LB_ERR);
        // Exact match ignores case and searches after the start index, wrapping round.
        EXPECT_EQ(send(550, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "DOOR"), 0);
        // The list is Door, Window, door. A search from 0 begins at 1 and finds index 2; one from
        // 2 passes the end and finds index 0.
        EXPECT_EQ(send(550, LB_FINDSTRINGEXACT, 0, "door"), 2);
        EXPECT_EQ(send(550, LB_FINDSTRINGEXACT, 2, "door"), 0);
        // "Doo" begins two of the entries, but the whole text has to match.
        EXPECT_EQ(send(550, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), "Doo"), LB_ERR);
        // The result is the number of entries left, 3 - 1 = 2, and not an index.
        EXPECT_EQ(send(550, LB_DELETESTRING, 0), 2);
        EXPECT_EQ(send(550, LB_GETCURSEL), 0); // the selection moves with its entry
        // Index -1 clears the selection. LB_ERR is the normal answer here, so callers cannot take
        // it as a failure.
        EXPECT_EQ(send(550, LB_SETCURSEL, static_cast<WPARAM>(-1)), LB_ERR);
        EXPECT_EQ(send(550, LB_GETCURSEL), LB_ERR);
        send(550, LB_RESETCONTENT);
        EXPECT_EQ(send(550, LB_GETCOUNT), 0);

        for (const char* s : {"b", "C", "a"})
            send(551, LB_ADDSTRING, 0, s); // sorted box
        EXPECT_EQ(send(551, LB_GETTEXT, 0, text), 1);
        EXPECT_STREQ(text, "a");
        // The order ignores case: a, b, C. Sorting by byte values would put "C" first, since
        // capitals come before small letters in ASCII.
        EXPECT_EQ(send(551, LB_GETTEXT, 2, text), 1);
        EXPECT_STREQ(text, "C");

        d.SetDlgItemText(540, "Hello world");
        EXPECT_EQ(send(540, WM_GETTEXTLENGTH), 11);
        // Six bytes hold five characters and the terminator, so "Hello world" is cut to "Hello"
        // and the result counts what was copied, not the full 11.
        char small[6];
        EXPECT_EQ(send(540, WM_GETTEXT, sizeof small, small), 5);
        EXPECT_STREQ(small, "Hello");
        EXPECT_EQ(GetWindowTextA(&d, 540, text, sizeof text), 11);

        EXPECT_EQ(send(540, BM_GETCHECK), 0);       // an edit box has no check
        EXPECT_EQ(send(540, LB_GETCOUNT), 0);       // nor items
        EXPECT_EQ(send(4242, WM_GETTEXTLENGTH), 0); // no such control
        EXPECT_EQ(d.IsDlgButtonChecked(4242), 0u);

        // The first two numbers are the range of buttons to clear and the third is the one to
        // check.
        d.CheckRadioButton(510, 512, 512);
        EXPECT_EQ(d.IsDlgButtonChecked(512), 1u);
        EXPECT_EQ(d.IsDlgButtonChecked(510), 0u);
        d.EndDialog(5); // ends before the presenter is asked
    };
    EXPECT_EQ(dialog.DoModal(), 5);
    EXPECT_EQ(presenter_.runs, 0);
    // Closed: the controls answer nothing.
    EXPECT_EQ(dialog.SendDlgItemMessage(550, LB_GETCOUNT), 0);
    EXPECT_EQ(dialog.GetDlgItemText(540), "");
}

TEST_F(DialogTest, EditLimitAppliesToTheUser) {
    BaseDialog dialog;
    dialog.on_init = [](BaseDialog& d) { d.SendDlgItemMessage(540, EM_LIMITTEXT, 4); };
    presenter_.script = [&](fw::DialogSession& s) {
        // Text beyond the limit is cut and not refused, so the call still succeeds.
        EXPECT_TRUE(s.set_text(540, "abcdefgh"));
        EXPECT_EQ(control(s, 540).text, "abcd");
        s.click(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.name_at_ok, "abcd");
}

// One action the session must turn down, with a part of the text expected in last_error().
struct Refused {
    const char* what;
    std::function<bool(fw::DialogSession&)> action;
    const char* message;
};

TEST_F(DialogTest, SessionRefusesWhatTheDialogCannotDo) {
    // The cases lean on the template: 561 is created disabled, and list 550 is never filled here,
    // so even item 0 is out of range.
    const Refused cases[] = {
        {"unknown control", [](fw::DialogSession& s) { return s.click(4242); }, "no control 4242"},
        {"static id", [](fw::DialogSession& s) { return s.click(-1); }, "no control -1"},
        {"text into a button", [](fw::DialogSession& s) { return s.set_text(560, "x"); },
         "not an edit box"},
        {"check an edit", [](fw::DialogSession& s) { return s.check(540, true); },
         "not a check box"},
        {"choose in an edit", [](fw::DialogSession& s) { return s.choose(540, 0); },
         "not a list box"},
        {"item out of range", [](fw::DialogSession& s) { return s.choose(550, 0); }, "no item 0"},
        {"disabled button", [](fw::DialogSession& s) { return s.click(561); }, "disabled"},
        {"click an edit", [](fw::DialogSession& s) { return s.click(540); }, "cannot be clicked"},
    };
    DerivedDialog dialog;
    presenter_.script = [&](fw::DialogSession& s) {
        for (const Refused& r : cases) {
            // Adds the name of the case to a failure message, since all cases share the same
            // lines.
            SCOPED_TRACE(r.what);
            EXPECT_FALSE(r.action(s));
            EXPECT_NE(s.last_error().find(r.message), std::string::npos) << s.last_error();
            EXPECT_FALSE(s.ended());
        }
        s.click(IDOK);
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // None of the eight refused actions reached a handler, and the dialog could still be closed
    // with OK.
    EXPECT_EQ(journal, (std::vector<std::string>{"init", "base:OnOK"}));
}

TEST(RuntimeClass, NamesAndDerivation) {
    DerivedDialog derived;
    BaseDialog base;
    EXPECT_STREQ(derived.GetRuntimeClass()->m_lpszClassName, "DerivedDialog");
    EXPECT_STREQ(derived.GetRuntimeClass()->m_pBaseClass->m_lpszClassName, "BaseDialog");
    EXPECT_STREQ(RUNTIME_CLASS(CDialog)->m_lpszClassName, "CDialog");
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(BaseDialog)));
    EXPECT_TRUE(derived.IsKindOf(RUNTIME_CLASS(CWnd)));
    EXPECT_FALSE(base.IsKindOf(RUNTIME_CLASS(DerivedDialog)));
    // DerivedDialog has no constructor of its own, so the number comes from BaseDialog.
    EXPECT_EQ(derived.template_id(), 500u);
}

TEST(FindControl, ByNumberCaptionOrButtonName) {
    fw::DialogView view;
    fw::ControlState alpha;
    alpha.id = 510;
    alpha.caption = "&Alpha && Omega";
    fw::ControlState label;
    label.id = -1;
    label.caption = "Label";
    fw::ControlState ok;
    ok.id = IDOK;
    ok.caption = "Accept";
    view.controls = {alpha, label, ok};
    // A single & marks the shortcut letter and is dropped, while && stands for one real &.
    EXPECT_EQ(fw::plain_caption("&Alpha && Omega"), "Alpha & Omega");
    EXPECT_EQ(fw::find_control(view, "510"), 510);
    EXPECT_EQ(fw::find_control(view, " alpha & omega "), 510);
    // No caption here reads "OK"; the match comes from the standard name of button IDOK.
    EXPECT_EQ(fw::find_control(view, "OK"), IDOK);
    EXPECT_EQ(fw::find_control(view, "accept"), IDOK);
    EXPECT_EQ(fw::find_control(view, "Cancel"), std::nullopt); // no button 2 here
    EXPECT_EQ(fw::find_control(view, "Label"), std::nullopt);  // unnamed statics are not targets
    // The label does have id -1, but that number is not accepted as a target either.
    EXPECT_EQ(fw::find_control(view, "-1"), std::nullopt);
    EXPECT_EQ(fw::find_control(view, "511"), std::nullopt);
    EXPECT_EQ(fw::find_control(view, ""), std::nullopt);
}

} // namespace
