/*
 * Lets the user name a block by typing it, choosing it from a list or leaving the dialog to pick.
 * The list is filled from the drawing's block table, and a selection in it is copied to the edit
 * field, which is the only place OK reads. The name leaves the dialog through XrefBlockName.
 */
#include "dialogs/cdialogxref.h"

#include "blocks/block_references.h"
#include "common/entity_helpers.h"
#include "host/module_values.h"
#include "host/sds.h"

namespace brisk::tools {

void copy_selected_block_name(CDialog& dialog, int list_id, int edit_id) {
    LRESULT index = dialog.SendDlgItemMessage(list_id, LB_GETCURSEL);
    if (index == LB_ERR) return;
    char text[256] = "";
    LRESULT length = dialog.SendDlgItemMessage(list_id, LB_GETTEXTLEN, WPARAM(index));
    // The length leaves out the closing zero, so 255 characters still fit and 256 are refused; the
    // edit field then keeps its text.
    if (length == LB_ERR || length >= LRESULT(sizeof text)) return;
    dialog.SendDlgItemMessage(list_id, LB_GETTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
    SetWindowTextA(&dialog, edit_id, text);
}

void fill_block_names(CDialog& dialog, int list_id, int edit_id) {
    dialog.SendDlgItemMessage(list_id, LB_RESETCONTENT);
    int added = 0;
    // The 1 starts the table from its first record, the 0 goes on from there.
    for (ResultBuffer* record = sds_tblnext("block", 1); record; record = sds_tblnext("block", 0)) {
        ResultBuffer* name = nullptr;
        // Names beginning with '*' belong to anonymous and layout blocks.
        if (find_group_code(record, 2, &name) == HOST_OK && name->value.text &&
            name->value.text[0] != '*') {
            dialog.SendDlgItemMessage(list_id, LB_ADDSTRING, 0,
                                      reinterpret_cast<LPARAM>(name->value.text));
            ++added;
        }
        // `name` points into the record, so the record is released only after the list box has the
        // text.
        sds_relrb(record);
    }
    dialog.SendDlgItemMessage(list_id, LB_SETCURSEL, 0);
    // Setting the selection by message sends no LBN_SELCHANGE, so the edit field is filled here.
    if (added > 0) copy_selected_block_name(dialog, list_id, edit_id);
}

IMPLEMENT_DYNAMIC(Cdialogxref, CDialog)

BEGIN_MESSAGE_MAP(Cdialogxref, CDialog)
ON_BN_CLICKED(IDOK, OnOkClicked)
ON_EN_CHANGE(Cdialogxref::kBlockName, OnNameChanged)
ON_LBN_SELCHANGE(Cdialogxref::kBlockList, OnListChanged)
ON_BN_CLICKED(Cdialogxref::kPick, OnPickClicked)
ON_BN_CLICKED(IDCANCEL, OnCancelClicked)
END_MESSAGE_MAP()

Cdialogxref::Cdialogxref(CWnd* parent) : CDialog(kTemplate, parent) {}

Cdialogxref::~Cdialogxref() = default;

void Cdialogxref::DoDataExchange(CDataExchange*) {}

bool Cdialogxref::OnInitDialog() {
    SetWindowTextA(this, kNotFound, BlockNotFoundMessage);
    fill_block_names(*this, kBlockList, kBlockName);
    return true;
}

void Cdialogxref::OnOkClicked() {
    GetWindowTextA(this, kBlockName, XrefBlockName, sizeof XrefBlockName);
    EndDialog(IDOK);
    CDialog::OnOK();
}

void Cdialogxref::OnNameChanged() {}

void Cdialogxref::OnListChanged() {
    copy_selected_block_name(*this, kBlockList, kBlockName);
}

void Cdialogxref::OnPickClicked() {
    // The typed name is not stored on this way out; the caller learns of the pick from the result
    // alone.
    EndDialog(kPickResult);
}

void Cdialogxref::OnCancelClicked() {
    EndDialog(IDCANCEL);
    CDialog::OnCancel();
}

} // namespace brisk::tools
