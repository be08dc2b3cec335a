// The dialog framework and resource loading that the module is written
// against: modal dialogs with message maps, run-time class information,
// controls addressed by ID, and string loading from the current resource
// handle. How a dialog is shown is the host's business (see presenter.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// ---- resources -------------------------------------------------------------

struct ResourceLibrary;  // a loaded resource script (opaque to the module)
typedef ResourceLibrary* HINSTANCE;

// Loads a resource library by file name ("vexares.dll"). Only the
// installation's resource folder is searched; names with a directory part are
// refused. Returns null when the library is missing or broken.
HINSTANCE AfxLoadLibrary(const char* file_name);
// Releases a library. A released handle, also one still set as a resource
// handle, is never used again: strings and dialogs are then simply missing.
bool AfxFreeLibrary(HINSTANCE library);

// Per-module framework state: the module keeps one and makes it current.
// There is one current state for the process (module and host take turns,
// never run at once); before any is set it is the host's own.
struct AFX_MODULE_STATE {
    HINSTANCE resource_handle = nullptr;
};
AFX_MODULE_STATE* AfxGetModuleState();
// Makes `state` current (null: the host's own again); returns the one before.
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* state);
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE library);

// Copies string `id` of the current resource handle into `buffer` (cut to
// size - 1 characters). Returns the length copied, 0 when there is no such
// string or no resource handle.
int AfxLoadString(unsigned id, char* buffer, int size);

// ---- messages --------------------------------------------------------------

typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;

enum : unsigned {
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_COMMAND = 0x0111,
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    EM_LIMITTEXT = 0x00C5,
    LB_ADDSTRING = 0x0180,
    LB_INSERTSTRING = 0x0181,
    LB_DELETESTRING = 0x0182,
    LB_RESETCONTENT = 0x0184,
    LB_SETCURSEL = 0x0186,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B,
    LB_FINDSTRINGEXACT = 0x01A2,
};

enum : int {
    BST_UNCHECKED = 0,
    BST_CHECKED = 1,
    LB_ERR = -1,
    IDOK = 1,
    IDCANCEL = 2,
};

// Notification codes carried in the high word of WM_COMMAND's WPARAM.
enum : unsigned {
    BN_CLICKED = 0,
    EN_CHANGE = 0x0300,
    LBN_SELCHANGE = 1,
    LBN_DBLCLK = 2,
};

// ---- run-time class information --------------------------------------------

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;
    bool IsDerivedFrom(const CRuntimeClass* base) const;
};

#define DECLARE_DYNAMIC(class_name)                                                               \
  public:                                                                                         \
    static const CRuntimeClass class##class_name;                                                 \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                                  \
    const CRuntimeClass class_name::class##class_name = {#class_name,                             \
                                                         &base_name::class##base_name};           \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return &class##class_name; }

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// ---- windows and dialogs ---------------------------------------------------

class CWnd;
class CDialog;
struct DialogState;  // controls and their values while a dialog is open

// Handler of one message-map entry: a member function with no arguments.
typedef void (CWnd::*AFX_PMSG)();

struct AFX_MSGMAP_ENTRY {
    unsigned message;   // WM_COMMAND, or 0 ends the map
    unsigned code;      // notification code (BN_CLICKED, EN_CHANGE, LBN_SELCHANGE)
    int id;             // control ID
    AFX_PMSG handler;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                                                     \
  protected:                                                                                      \
    static const AFX_MSGMAP* GetThisMessageMap();                                                 \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(the_class, base_class)                                                  \
    const AFX_MSGMAP* the_class::GetMessageMap() const { return GetThisMessageMap(); }            \
    const AFX_MSGMAP* the_class::GetThisMessageMap() {                                            \
        typedef the_class ThisClass;                                                              \
        typedef base_class TheBaseClass;                                                          \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define ON_COMMAND_CODE(code, id, member)                                                         \
    {WM_COMMAND, (code), (id), static_cast<AFX_PMSG>(&ThisClass::member)},
#define ON_BN_CLICKED(id, member) ON_COMMAND_CODE(BN_CLICKED, id, member)
#define ON_COMMAND(id, member) ON_COMMAND_CODE(BN_CLICKED, id, member)
#define ON_EN_CHANGE(id, member) ON_COMMAND_CODE(EN_CHANGE, id, member)
#define ON_LBN_SELCHANGE(id, member) ON_COMMAND_CODE(LBN_SELCHANGE, id, member)
#define ON_LBN_DBLCLK(id, member) ON_COMMAND_CODE(LBN_DBLCLK, id, member)

#define END_MESSAGE_MAP()                                                                         \
    {0, 0, 0, nullptr}                                                                            \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                    \
    return &map;                                                                                  \
    }

class CDataExchange {};

class CWnd {
  public:
    CWnd();
    virtual ~CWnd();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    static const CRuntimeClass classCWnd;
    bool IsKindOf(const CRuntimeClass* type) const;

    // Controls of an open dialog, by ID. They answer nothing (0, empty) when
    // no dialog is open, the ID is unknown or the control does not know the
    // message. WM_SETTEXT on an edit box sends EN_CHANGE, as on the platform;
    // BM_SETCHECK and LB_SETCURSEL send nothing. WM_GETTEXT: wparam is the
    // buffer size. LB_GETTEXT copies into a buffer of LB_GETTEXTLEN + 1
    // bytes; entries hold at most 255 characters.
    LRESULT SendDlgItemMessage(int id, unsigned message, WPARAM wparam = 0, LPARAM lparam = 0);
    void SetDlgItemText(int id, const char* text);
    int GetDlgItemText(int id, char* buffer, int size) const;
    std::string GetDlgItemText(int id) const;
    unsigned IsDlgButtonChecked(int id) const;
    void CheckDlgButton(int id, unsigned state);
    void CheckRadioButton(int first_id, int last_id, int checked_id);

    // Dispatches WM_COMMAND through the message map, most derived class
    // first, entries in the order declared. Returns true when handled.
    bool OnCommand(WPARAM wparam, LPARAM lparam);

  protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();
    DialogState* dialog_state_ = nullptr;
    friend class CDialog;
};

class CDialog : public CWnd {
  public:
    explicit CDialog(unsigned template_id, CWnd* parent = nullptr);
    ~CDialog() override;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const CRuntimeClass classCDialog;

    // Loads the template from the current resource handle, builds its
    // controls, runs OnInitDialog and hands the dialog to the host's
    // presenter until EndDialog (presenter.h). Returns the EndDialog result,
    // or -1 when the template cannot be loaded or no presenter is installed
    // (brisk::framework::last_dialog_error() says which).
    virtual intptr_t DoModal();
    virtual bool OnInitDialog();  // DoDataExchange; true
    virtual void OnOK();          // DoDataExchange, then EndDialog(IDOK)
    virtual void OnCancel();      // EndDialog(IDCANCEL)
    virtual void DoDataExchange(CDataExchange* exchange);
    // Closes the dialog once the current handler returns; the last call's
    // result is the one DoModal returns.
    void EndDialog(int result);

    unsigned template_id() const { return template_id_; }

  protected:
    const AFX_MSGMAP* GetMessageMap() const override;
    static const AFX_MSGMAP* GetThisMessageMap();

  private:
    unsigned template_id_;
};

// Window-text helpers with the platform's names.
void SetWindowTextA(CWnd* dialog, int id, const char* text);
int GetWindowTextA(const CWnd* dialog, int id, char* buffer, int size);
