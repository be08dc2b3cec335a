// TCASE's dialog: five radio buttons, one per case option. The option
// itself lives in LastCaseOption, not in the dialog.
#pragma once

#include <afx.h>

namespace brisk::tools {

class cdialogcase : public CDialog {
    DECLARE_DYNAMIC(cdialogcase)

  public:
    static constexpr unsigned kTemplate = 60800;
    // Radio buttons in option order 1 to 5.
    static constexpr int kOptionButtons[5] = {60815, 60817, 60820, 60824, 60828};

    cdialogcase();
    ~cdialogcase() override;

    // DoModal's result is the chosen option (1 to 5), or 0 when nothing is
    // to be done.
    bool OnInitDialog() override;

  protected:
    void OnOK() override;
    // Cancel, from its button or from closing the dialog, ends it with 0.
    void OnCancel() override;
    void OnSentenceClicked();

    DECLARE_MESSAGE_MAP()
};

} // namespace brisk::tools
