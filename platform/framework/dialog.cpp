// Windows, modal dialogs, message maps and the controls of an open dialog.
#include "framework_internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

using brisk::framework::ControlKind;
using brisk::framework::ControlState;
using brisk::framework::DialogView;

namespace {

// Longer list box items are cut when they are added or inserted: a 300-character string is stored
// as its first 255.
constexpr size_t kMaxItemLength = 255;

// Packs the id into the low 16 bits and the notification code into the next 16, the layout
// CWnd::OnCommand takes apart. The masks keep a negative id out of the code half: id -1 becomes
// 0xFFFF. Id 5 with code 2 gives 0x20005.
WPARAM command_wparam(int id, unsigned code) {
    return static_cast<WPARAM>((static_cast<unsigned>(id) & 0xFFFFu) | ((code & 0xFFFFu) << 16));
}

// The first match wins, so controls that share an id resolve to the earliest one. The result
// points into the view's vector and lasts only while that vector is not resized; DoModal fills it
// completely before it attaches the state. A null state, meaning no open dialog, gives null.
ControlState* find_control_state(DialogState* state, int id) {
    if (!state) return nullptr;
    for (ControlState& c : state->view.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// `c` must point into this state's own control vector, since the index is a plain pointer
// difference.
size_t index_of(const DialogState& state, const ControlState* c) {
    return static_cast<size_t>(c - state.view.controls.data());
}

// The run of controls that share a group with control `index`: from the
// last group start at or before it up to the next group start.
std::pair<size_t, size_t> group_of(const DialogState& state, size_t index) {
    const auto& cs = state.view.controls;
    size_t first = index;
    // Stopping at index 0 keeps the walk inside the vector even when no control carries a group
    // start.
    while (first > 0 && !cs[first].group_start)
        --first;
    // Starts one past `index` so that a control which itself opens a group does not end that group
    // at once. The range is half open: with group starts at 0, 3 and 7, index 3 and index 5 both
    // give {3, 7}.
    size_t last = index + 1;
    while (last < cs.size() && !cs[last].group_start)
        ++last;
    return {first, last};
}

// Turns a template control into its live state. `first` marks the first control of the template,
// which opens a group even without WS_GROUP. The check, items, selection and text limit keep their
// defaults, so a control starts unchecked, empty, unselected and unlimited.
ControlState make_control(const brisk::resources::DialogControl& c, bool first) {
    using brisk::resources::ControlType;
    namespace st = brisk::resources::style;
    ControlState s;
    s.id = c.id;
    switch (c.type()) {
    case ControlType::Static:
        s.kind = ControlKind::Static;
        break;
    case ControlType::GroupBox:
        s.kind = ControlKind::GroupBox;
        break;
    case ControlType::PushButton:
        s.kind = ControlKind::PushButton;
        break;
    // Shares the PushButton kind with plain buttons, so a click treats both alike; only the flag
    // tells them apart.
    case ControlType::DefPushButton:
        s.kind = ControlKind::PushButton;
        s.default_button = true;
        break;
    case ControlType::CheckBox:
        s.kind = ControlKind::CheckBox;
        break;
    case ControlType::AutoCheckBox:
        s.kind = ControlKind::CheckBox;
        // This flag decides who changes the check on a click: Session::press does it for automatic
        // buttons, while the others leave it to their handler.
        s.automatic = true;
        break;
    case ControlType::RadioButton:
        s.kind = ControlKind::RadioButton;
        break;
    case ControlType::AutoRadioButton:
        s.kind = ControlKind::RadioButton;
        s.automatic = true;
        break;
    case ControlType::Edit:
        s.kind = ControlKind::Edit;
        break;
    case ControlType::ListBox:
        s.kind = ControlKind::ListBox;
        break;
    case ControlType::ComboBox:
    case ControlType::Other:
        // Combo boxes get no list behaviour: the LB_ messages answer only for the ListBox kind,
        // and Session::click refuses this one.
        s.kind = ControlKind::Other;
        break;
    }
    // The caption keeps the template's wording while WM_SETTEXT changes only `text`, so
    // find_control still finds a relabelled button under its first caption.
    s.caption = c.text;
    s.text = c.text;
    s.group_start = first || (c.style & st::WS_GROUP);
    s.style = c.style;
    s.x = c.x;
    s.y = c.y;
    s.width = c.width;
    s.height = c.height;
    s.enabled = !(c.style & st::WS_DISABLED);
    return s;
}

// Copies at most size - 1 bytes, adds the terminator and returns the count without it: "Cancel"
// into a buffer of 4 stores "Can" and returns 3.
int copy_text(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool equal_no_case(std::string_view a, std::string_view b) {
    // Sizes are compared first because this form of std::equal would read past the end of a
    // shorter `b`. The casts matter too: std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

// ---- run-time class information -------------------------------------------

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* base) const {
    // Starts at this class, so a class counts as derived from itself. Classes are told apart by
    // the address of their CRuntimeClass object, not by name.
    for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
        if (c == base) return true;
    return false;
}

// The null base ends the walk in IsDerivedFrom.
const CRuntimeClass CWnd::classCWnd = {"CWnd", nullptr};
const CRuntimeClass CDialog::classCDialog = {"CDialog", &CWnd::classCWnd};

// ---- CWnd -----------------------------------------------------------------

CWnd::CWnd() = default;
CWnd::~CWnd() = default;

const CRuntimeClass* CWnd::GetRuntimeClass() const {
    return &classCWnd;
}

bool CWnd::IsKindOf(const CRuntimeClass* type) const {
    return GetRuntimeClass()->IsDerivedFrom(type);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The entry with message 0 ends the table for OnCommand's inner loop, and the null base
    // function below ends the chain of maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

// Delivers one notification by searching the object's message map and then each base map in turn.
// The first matching entry wins, so a derived dialog's own entry for IDOK hides the one in
// CDialog. The result tells whether a handler ran.
bool CWnd::OnCommand(WPARAM wparam, LPARAM) {
    unsigned id = static_cast<unsigned>(wparam & 0xFFFFu);
    unsigned code = static_cast<unsigned>((wparam >> 16) & 0xFFFFu);
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->message != 0; ++e) {
            // The entry's id is masked the same way as the packed one, so an entry with a negative
            // id can still match.
            if (e->message == WM_COMMAND && e->code == code &&
                (static_cast<unsigned>(e->id) & 0xFFFFu) == id && e->handler) {
                (this->*(e->handler))();
                return true;
            }
        }
    }
    return false;
}

// Applies a message directly to the control's state in the open dialog; with no dialog open or an
// unknown id it returns 0. The first switch takes messages for several kinds of control, the
// second the LB_ messages, which get through only for list boxes.
LRESULT CWnd::SendDlgItemMessage(int id, unsigned message, WPARAM wparam, LPARAM lparam) {
    ControlState* c = find_control_state(dialog_state_, id);
    if (!c) return 0;
    // The same lparam is text to read for some messages and a buffer to fill for others, so both
    // views are prepared here.
    const char* in_text = reinterpret_cast<const char*>(lparam);
    char* out_text = reinterpret_cast<char*>(lparam);
    const bool is_list = c->kind == ControlKind::ListBox;
    const bool is_button = c->kind == ControlKind::CheckBox || c->kind == ControlKind::RadioButton;
    switch (message) {
    case WM_SETTEXT:
        c->text = in_text ? in_text : "";
        if (c->kind == ControlKind::Edit) {
            // The platform reports programmatic changes of a single-line edit too.
            DialogState* state = dialog_state_;
            // Marks this control's EN_CHANGE as being delivered. A handler that sets the same edit
            // box again still changes its text but causes no nested notification, which would
            // otherwise recurse without end. Setting a different edit box from that handler does
            // notify.
            auto key = std::make_pair(id, static_cast<unsigned>(EN_CHANGE));
            if (!state->notifying.count(key)) {
                state->notifying.insert(key);
                OnCommand(command_wparam(id, EN_CHANGE), 0);
                state->notifying.erase(key);
            }
        }
        return 1;
    case WM_GETTEXT:
        return copy_text(c->text, out_text, static_cast<size_t>(wparam));
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(c->text.size());
    case EM_LIMITTEXT:
        // The limit binds only what the user types through Session::set_text; WM_SETTEXT above can
        // store longer text.
        if (c->kind == ControlKind::Edit) c->text_limit = static_cast<int>(wparam);
        return 0;
    case BM_GETCHECK:
        return is_button ? c->check : 0;
    case BM_SETCHECK:
        // Only stores the value: no BN_CLICKED is sent and the other radio buttons of the group
        // stay as they are.
        if (is_button) c->check = static_cast<int>(wparam);
        return 0;
    default:
        break;
    }
    if (!is_list) return 0;
    auto count = static_cast<LRESULT>(c->items.size());
    // Accepts 0 to count - 1, so an empty list has no valid index.
    auto valid = [&](WPARAM index) {
        return static_cast<LRESULT>(index) >= 0 && static_cast<LRESULT>(index) < count;
    };
    switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        std::string item = in_text ? in_text : "";
        if (item.size() > kMaxItemLength) item.resize(kMaxItemLength);
        size_t at = c->items.size();
        if (message == LB_INSERTSTRING) {
            auto wanted = static_cast<LRESULT>(wparam);
            // An index equal to the count appends, and so does a negative one. In a list of three
            // items, 3 and -1 both append while 4 fails.
            if (wanted > count) return LB_ERR;
            if (wanted >= 0) at = static_cast<size_t>(wanted);
        } else if (c->style & brisk::resources::style::LBS_SORT) {
            // Case-blind order, with a new item placed after its equals: adding "b" to "a", "B",
            // "c" gives position 2. The binary search relies on the items already being in this
            // order.
            at = static_cast<size_t>(
                std::upper_bound(c->items.begin(), c->items.end(), item,
                                 [](const std::string& a, const std::string& b) {
                                     return std::lexicographical_compare(
                                         a.begin(), a.end(), b.begin(), b.end(),
                                         [](char x, char y) {
                                             return std::tolower(static_cast<unsigned char>(x)) <
                                                    std::tolower(static_cast<unsigned char>(y));
                                         });
                                 }) -
                c->items.begin());
        }
        c->items.insert(c->items.begin() + static_cast<std::ptrdiff_t>(at), item);
        // Keeps the same item selected when the new one lands at or before it: selection 2 with an
        // insert at 2 becomes 3. A selection of -1 is below every position and stays.
        if (c->selection >= static_cast<int>(at)) ++c->selection;
        return static_cast<LRESULT>(at);
    }
    case LB_DELETESTRING:
        if (!valid(wparam)) return LB_ERR;
        c->items.erase(c->items.begin() + static_cast<std::ptrdiff_t>(wparam));
        // Deleting the selected item clears the selection, and deleting an earlier one shifts it
        // down: with selection 3, removing item 1 leaves 2.
        if (c->selection == static_cast<int>(wparam))
            c->selection = -1;
        else if (c->selection > static_cast<int>(wparam))
            --c->selection;
        return static_cast<LRESULT>(c->items.size());
    case LB_RESETCONTENT:
        c->items.clear();
        c->selection = -1;
        return 0;
    case LB_SETCURSEL:
        // Index -1 clears the selection and still returns LB_ERR, as Win32 list boxes do, so
        // callers cannot read that result as a failure.
        if (static_cast<LRESULT>(wparam) == -1 || static_cast<intptr_t>(wparam) == -1) {
            c->selection = -1;
            return LB_ERR;
        }
        if (!valid(wparam)) return LB_ERR;
        c->selection = static_cast<int>(wparam);
        return c->selection;
    case LB_GETCURSEL:
        return c->selection;
    case LB_GETTEXT:
        if (!valid(wparam)) return LB_ERR;
        if (!out_text) return LB_ERR;
        // The message carries no buffer size, so the caller's buffer must hold the whole item and
        // a terminator; LB_GETTEXTLEN gives the length without it.
        return copy_text(c->items[wparam], out_text, c->items[wparam].size() + 1);
    case LB_GETTEXTLEN:
        if (!valid(wparam)) return LB_ERR;
        return static_cast<LRESULT>(c->items[wparam].size());
    case LB_GETCOUNT:
        return count;
    case LB_FINDSTRINGEXACT: {
        // An empty list has to leave here, because the search below takes a remainder by `count`.
        if (!in_text || count == 0) return LB_ERR;
        // Searches after `wparam` and wraps round; -1 starts at the top.
        LRESULT start = static_cast<LRESULT>(wparam);
        if (start < -1 || start >= count) start = -1;
        for (LRESULT k = 1; k <= count; ++k) {
            // With three items and start 1 the order is 2, 0, 1, so the start item is tried last;
            // start -1 gives 0, 1, 2.
            LRESULT i = (start + k) % count;
            if (equal_no_case(c->items[static_cast<size_t>(i)], in_text)) return i;
        }
        return LB_ERR;
    }
    default:
        return 0;
    }
}

// Goes through WM_SETTEXT, so setting an edit box also sends EN_CHANGE to the dialog's handlers.
// Null text counts as empty.
void CWnd::SetDlgItemText(int id, const char* text) {
    SendDlgItemMessage(id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
}

int CWnd::GetDlgItemText(int id, char* buffer, int size) const {
    if (!buffer || size <= 0) return 0;
    // Ends the buffer before the lookup, so the caller can read it as an empty string when no such
    // control exists.
    buffer[0] = '\0';
    const ControlState* c = find_control_state(dialog_state_, id);
    return c ? copy_text(c->text, buffer, static_cast<size_t>(size)) : 0;
}

// A missing control and an empty one both give an empty string.
std::string CWnd::GetDlgItemText(int id) const {
    const ControlState* c = find_control_state(dialog_state_, id);
    return c ? c->text : std::string();
}

unsigned CWnd::IsDlgButtonChecked(int id) const {
    const ControlState* c = find_control_state(dialog_state_, id);
    // Other kinds of control and unknown ids read as unchecked.
    if (!c || (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)) return 0;
    return static_cast<unsigned>(c->check);
}

void CWnd::CheckDlgButton(int id, unsigned state) {
    SendDlgItemMessage(id, BM_SETCHECK, state, 0);
}

// Works by id range, not by group, and sends no notification. If `checked_id` lies outside the
// range, every radio button inside it ends up unchecked.
void CWnd::CheckRadioButton(int first_id, int last_id, int checked_id) {
    if (!dialog_state_) return;
    for (ControlState& c : dialog_state_->view.controls)
        if (c.kind == ControlKind::RadioButton && c.id >= first_id && c.id <= last_id)
            c.check = c.id == checked_id ? BST_CHECKED : BST_UNCHECKED;
}

void SetWindowTextA(CWnd* dialog, int id, const char* text) {
    if (dialog) dialog->SetDlgItemText(id, text);
}

int GetWindowTextA(const CWnd* dialog, int id, char* buffer, int size) {
    return dialog ? dialog->GetDlgItemText(id, buffer, size) : 0;
}

// ---- the session a presenter drives ---------------------------------------

namespace {

// Plays the user's part in an open dialog. Each action on a control first passes usable(), then
// changes the control's state, and then sends the notification through the dialog's message map,
// so handlers see the new state. It only refers to the dialog and its state and must not outlive
// the DoModal call that owns them.
class Session final : public brisk::framework::DialogSession {
  public:
    Session(CDialog& dialog, DialogState& state) : dialog_(dialog), state_(state) {}

    const DialogView& view() const override { return state_.view; }
    bool ended() const override { return state_.ended; }
    int result() const override { return state_.result; }
    const std::string& last_error() const override { return error_; }

    bool check(int id, bool on) override {
        ControlState* c = usable(id);
        if (!c) return false;
        if (c->kind != ControlKind::CheckBox && c->kind != ControlKind::RadioButton)
            return refuse(c, "is not a check box or radio button");
        // A user cannot uncheck a radio button, and pressing one that is already checked still
        // sends BN_CLICKED.
        if (c->kind == ControlKind::RadioButton) {
            if (!on) return refuse(c, "is a radio button: check another button of its group");
            return press(c);
        }
        // Any check other than BST_UNCHECKED counts as on. A box already as wanted must not be
        // pressed, since the press would toggle it away.
        if ((c->check != BST_UNCHECKED) == on) return true;
        return press(c);
    }

    bool set_text(int id, const std::string& text) override {
        ControlState* c = usable(id);
        if (!c) return false;
        if (c->kind != ControlKind::Edit) return refuse(c, "is not an edit box");
        if (c->style & brisk::resources::style::ES_READONLY) return refuse(c, "is read-only");
        std::string value = text;
        // A limit of 0 means none; with a limit of 3, "hello" is stored as "hel".
        if (c->text_limit > 0 && value.size() > static_cast<size_t>(c->text_limit))
            value.resize(static_cast<size_t>(c->text_limit));
        // Stored before the notification so that an EN_CHANGE handler reads the new text.
        c->text = value;
        notify(id, EN_CHANGE);
        return true;
    }

    bool choose(int id, int item) override {
        ControlState* c = usable(id);
        if (!c) return false;
        if (c->kind != ControlKind::ListBox) return refuse(c, "is not a list box");
        if (item < 0 || item >= static_cast<int>(c->items.size()))
            return refuse(c, "has no item " + std::to_string(item) + " (it holds " +
                                 std::to_string(c->items.size()) + ")");
        c->selection = item;
        // Without LBS_NOTIFY the selection changes silently, and the action still succeeds.
        if (c->style & brisk::resources::style::LBS_NOTIFY) notify(id, LBN_SELCHANGE);
        return true;
    }

    bool click(int id) override {
        ControlState* c = usable(id);
        if (!c) return false;
        switch (c->kind) {
        case ControlKind::PushButton:
            // Success means the click was delivered, whether or not a handler took it.
            notify(id, BN_CLICKED);
            return true;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return press(c);
        default:
            return refuse(c, "cannot be clicked");
        }
    }

    void cancel() override {
        error_.clear();
        // Skips usable(), so Esc works even when the dialog has no Cancel button or a disabled
        // one.
        if (!state_.ended) notify(IDCANCEL, BN_CLICKED);
    }

  private:
    // The gate for every action that names a control. It clears the previous error first, and a
    // null result means error_ holds the reason.
    ControlState* usable(int id) {
        error_.clear();
        if (state_.ended) {
            error_ = "the dialog is closed";
            return nullptr;
        }
        ControlState* c = find_control_state(&state_, id);
        // Id -1 is shared by unnamed controls, so it cannot address a single one.
        if (!c || id == -1) {
            error_ = "dialog " + std::to_string(state_.view.template_id) + " has no control " +
                     std::to_string(id);
            return nullptr;
        }
        if (!c->enabled) {
            refuse(c, "is disabled");
            return nullptr;
        }
        return c;
    }

    // Returns false so that an action can record the reason and fail in one statement. A message
    // reads like "control 12 (Save) is disabled".
    bool refuse(const ControlState* c, const std::string& why) {
        std::string name = brisk::framework::plain_caption(c->caption);
        error_ = "control " + std::to_string(c->id) + (name.empty() ? "" : " (" + name + ")") +
                 " " + why;
        return false;
    }

    // A user's click on a check box or radio button.
    bool press(ControlState* c) {
        if (c->automatic) {
            if (c->kind == ControlKind::RadioButton) {
                // The loop clears the pressed button along with the rest of its group, so it has
                // to be checked afterwards. Other kinds of control in the group are skipped.
                auto [first, last] = group_of(state_, index_of(state_, c));
                for (size_t i = first; i < last; ++i)
                    if (state_.view.controls[i].kind == ControlKind::RadioButton)
                        state_.view.controls[i].check = BST_UNCHECKED;
                c->check = BST_CHECKED;
            } else {
                // Toggles between two states, so any other check value goes to unchecked.
                c->check = c->check == BST_UNCHECKED ? BST_CHECKED : BST_UNCHECKED;
            }
        }
        notify(c->id, BN_CLICKED);
        return true;
    }

    // The result of OnCommand is dropped, as a notification without a handler is normal.
    void notify(int id, unsigned code) { dialog_.OnCommand(command_wparam(id, code), 0); }

    CDialog& dialog_;
    DialogState& state_;
    std::string error_;
};

} // namespace

// ---- CDialog --------------------------------------------------------------

CDialog::CDialog(unsigned template_id, CWnd*) : template_id_(template_id) {}
CDialog::~CDialog() = default;

const CRuntimeClass* CDialog::GetRuntimeClass() const {
    return &classCDialog;
}

// These entries are the fallback for derived dialogs: IDOK and IDCANCEL arrive here when no map
// nearer the object's class handles them.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

intptr_t CDialog::DoModal() {
    using namespace brisk::framework;
    // dialog_state_ is set only while DoModal runs, so this refuses opening the same object twice.
    // A handler may still open another dialog object.
    if (dialog_state_) {
        detail::set_dialog_error("dialog " + std::to_string(template_id_) + " is already open");
        return -1;
    }
    std::string why;
    // The template is a copy, so freeing the library while the dialog is open does not affect it.
    auto tmpl = detail::find_dialog_template(AfxGetResourceHandle(), template_id_, why);
    if (!tmpl) {
        detail::set_dialog_error(why);
        return -1;
    }
    DialogPresenter* presenter = dialog_presenter();
    if (!presenter) {
        detail::set_dialog_error("dialog " + std::to_string(template_id_) +
                                 ": the host shows no dialogs");
        return -1;
    }
    detail::set_dialog_error("");

    DialogState state;
    state.view.template_id = template_id_;
    state.view.caption = tmpl->caption;
    state.view.font_name = tmpl->font_name;
    state.view.font_size = tmpl->font_size;
    state.view.width = tmpl->width;
    state.view.height = tmpl->height;
    for (const auto& c : tmpl->controls)
        state.view.controls.push_back(make_control(c, state.view.controls.empty()));

    // Detach the controls on every way out, exceptions from handlers included.
    struct Attach {
        CDialog& dialog;
        Attach(CDialog& d, DialogState& s) : dialog(d) { dialog.dialog_state_ = &s; }
        ~Attach() { dialog.dialog_state_ = nullptr; }
    } attach(*this, state);

    // Runs with the controls attached, so it can fill them before the presenter sees the view. If
    // it ends the dialog, the presenter is never run.
    OnInitDialog();
    if (!state.ended) {
        Session session(*this, state);
        try {
            // A std::exception from the presenter, or from a handler it sets off, is recorded and
            // the dialog then closes as cancelled, unless it had already ended and keeps its
            // result. Other exceptions pass on to the caller.
            presenter->run(session);
        } catch (const std::exception& e) {
            detail::set_dialog_error("dialog " + std::to_string(template_id_) + ": " + e.what());
        }
        if (!state.ended) session.cancel();
    }
    // A derived dialog may handle IDCANCEL without ending, so the result is forced here.
    if (!state.ended) EndDialog(IDCANCEL);
    return state.result;
}

bool CDialog::OnInitDialog() {
    CDataExchange exchange;
    DoDataExchange(&exchange);
    return true;
}

// Exchanges data before ending, which OnCancel does not do.
void CDialog::OnOK() {
    CDataExchange exchange;
    DoDataExchange(&exchange);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Does nothing by default; OnInitDialog and OnOK both call it, so a derived dialog's exchange runs
// at opening and on OK.
void CDialog::DoDataExchange(CDataExchange*) {}

// Only records the result. The calling handler runs on to its end with the controls still
// attached, and a later call replaces the result. Without an open dialog it does nothing.
void CDialog::EndDialog(int result) {
    if (!dialog_state_) return;
    dialog_state_->ended = true;
    dialog_state_->result = result;
}

// ---- host-side helpers ----------------------------------------------------

namespace brisk::framework {

const char* to_string(ControlKind kind) {
    switch (kind) {
    case ControlKind::Static:
        return "text";
    case ControlKind::GroupBox:
        return "group";
    case ControlKind::PushButton:
        return "button";
    case ControlKind::CheckBox:
        return "check box";
    case ControlKind::RadioButton:
        return "radio button";
    case ControlKind::Edit:
        return "edit box";
    case ControlKind::ListBox:
        return "list box";
    case ControlKind::Other:
        return "other";
    }
    // Reached only for a value outside the enumeration.
    return "other";
}

const ControlState* DialogView::find(int id) const {
    for (const ControlState& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

std::string plain_caption(std::string_view caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // Steps over the second '&' of a pair so that it is not read as a new mark: "Save &&
            // E&xit" becomes "Save & Exit".
            if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += caption[i];
    }
    return out;
}

// Tries a number first, then captions in template order, and last the fixed names OK and Cancel.
std::optional<int> find_control(const DialogView& view, std::string_view name) {
    auto trimmed = name;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front())))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back())))
        trimmed.remove_suffix(1);
    if (trimmed.empty()) return std::nullopt;
    int number = 0;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), number);
    // The whole name must be numeric: "12" is an id, while "12 items" goes on to the captions. A
    // number without a matching control ends the search here.
    if (ec == std::errc() && end == trimmed.data() + trimmed.size()) {
        if (number != -1 && view.find(number)) return number;
        return std::nullopt;
    }
    for (const ControlState& c : view.controls)
        if (c.id != -1 && equal_no_case(plain_caption(c.caption), trimmed)) return c.id;
    // Reached only when no caption matched, so these names still work for buttons labelled
    // otherwise.
    if (equal_no_case(trimmed, "OK") && view.find(IDOK)) return IDOK;
    if (equal_no_case(trimmed, "Cancel") && view.find(IDCANCEL)) return IDCANCEL;
    return std::nullopt;
}

} // namespace brisk::framework
