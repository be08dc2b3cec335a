// BLOCKTOXREF's dialog: the block to convert, from the drawing's block list,
// typed, or picked in the drawing (result 3). The name lives in
// XrefBlockName, the message it shows in BlockNotFoundMessage.
#pragma once

#include <afx.h>

namespace brisk::tools {

class Cdialogxref : public CDialog {
    DECLARE_DYNAMIC(Cdialogxref)

  public:
    static constexpr unsigned kTemplate = 60805;
    static constexpr int kPick = 60807;
    static constexpr int kBlockName = 60809;
    static constexpr int kBlockList = 60811;
    static constexpr int kNotFound = 60813;
    // DoModal results besides IDOK and IDCANCEL.
    static constexpr int kPickResult = 3;

    explicit Cdialogxref(CWnd* parent = nullptr);
    ~Cdialogxref() override;

    bool OnInitDialog() override;

  protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnOkClicked();
    void OnNameChanged();
    void OnListChanged();
    void OnPickClicked();
    void OnCancelClicked();

    DECLARE_MESSAGE_MAP()
};

// What both block dialogs do with their list box and edit box: fill the list
// with the drawing's block names that do not begin with "*", select the first
// and copy it into the edit box; and copy the selected entry on a change.
void fill_block_names(CDialog& dialog, int list_id, int edit_id);
void copy_selected_block_name(CDialog& dialog, int list_id, int edit_id);

} // namespace brisk::tools
