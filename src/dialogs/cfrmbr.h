// BLOCKREPLACE's dialog, shown once per stage: first the block to be
// replaced, then the block that replaces it. Its values live in the
// module-wide Replace* variables, not in the dialog.
#pragma once

#include "host/sds.h"

#include <afx.h>

namespace brisk::tools {

// How many of the two blocks are chosen in the current call (0 or 1 while
// the dialog shows).
extern int32_t ReplaceStep;
extern char ReplaceTypedName[256]; // read from the edit box on OK, or picked
extern char ReplaceOldName[256];
extern char ReplaceNewName[256];

class CFrmBR : public CDialog {
    DECLARE_DYNAMIC(CFrmBR)

  public:
    static constexpr unsigned kTemplate = 60804;
    static constexpr int kPick = 60807;
    static constexpr int kBlockName = 60809;
    static constexpr int kBlockList = 60811;
    static constexpr int kStepPrompt = 60812;
    static constexpr int kNotFound = 60813;
    static constexpr int kPickResult = 3;

    explicit CFrmBR(CWnd* parent = nullptr);
    ~CFrmBR() override;

    bool OnInitDialog() override;
    // Run by the command after the dialog has closed.
    // Points every reference of ReplaceOldName at ReplaceNewName.
    virtual void ReplaceReferences();
    // True when a block named ReplaceTypedName exists (exact case); sets
    // BlockNotFoundMessage.
    virtual bool CheckTypedName();

  protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnListChanged();
    void OnPickClicked();
    void OnOkClicked();

    DECLARE_MESSAGE_MAP()

  private:
    char text_[256] = "";
    SelectionSet references_ = {0, 0};
    EntityName entity_ = {0, 0};
    int32_t count_ = 0;
};

} // namespace brisk::tools
