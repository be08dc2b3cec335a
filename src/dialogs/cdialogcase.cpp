/*
 * Offers the case options with the last one used already checked, and hands the choice back as
 * DoModal's result. LastCaseOption carries it from one showing to the next; OK without a checked
 * button ends with 0 and leaves it alone.
 */
#include "dialogs/cdialogcase.h"

#include "text/tcase.h"

namespace brisk::tools {

IMPLEMENT_DYNAMIC(cdialogcase, CDialog)

BEGIN_MESSAGE_MAP(cdialogcase, CDialog)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
ON_BN_CLICKED(60815, OnSentenceClicked)
END_MESSAGE_MAP()

cdialogcase::cdialogcase() : CDialog(kTemplate, nullptr) {}

cdialogcase::~cdialogcase() = default;

bool cdialogcase::OnInitDialog() {
    // Options count from 1 and the array from 0; a value out of range checks no button.
    if (LastCaseOption >= CASE_SENTENCE && LastCaseOption <= CASE_TOGGLE)
        SendDlgItemMessage(kOptionButtons[LastCaseOption - 1], BM_SETCHECK, BST_CHECKED);
    return true;
}

void cdialogcase::OnOK() {
    int result = 0;
    for (int option = CASE_SENTENCE; option <= CASE_TOGGLE; ++option) {
        if (SendDlgItemMessage(kOptionButtons[option - 1], BM_GETCHECK) == BST_CHECKED)
            result = option;
    }
    if (result != 0) LastCaseOption = result;
    EndDialog(result);
}

void cdialogcase::OnCancel() {
    EndDialog(0);
}

void cdialogcase::OnSentenceClicked() {}

} // namespace brisk::tools
