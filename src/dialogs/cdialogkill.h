// OVERKILL's dialog: the tolerance and the options of the duplicate finder.
// The values live in OverkillSettings; OK stores them and runs the finder
// while the dialog is still open.
#pragma once

#include <afx.h>

namespace brisk::tools {

class Cdialogkill : public CDialog {
    DECLARE_DYNAMIC(Cdialogkill)

  public:
    static constexpr unsigned kTemplate = 60806;
    static constexpr int kTolerance = 60810;
    static constexpr int kHelp = 60821;
    // Check boxes in the order they are filled and read.
    static constexpr int kIgnoreLayer = 60822;
    static constexpr int kIgnoreLinetype = 60826;
    static constexpr int kIgnoreColor = 60830;
    static constexpr int kIgnoreLineweight = 60832;
    static constexpr int kIgnorePlotStyle = 60834;
    static constexpr int kSplitPolylines = 60836;
    static constexpr int kRemoveOverlaps = 60838;
    static constexpr int kCombineOverlaps = 60840;

    explicit Cdialogkill(CWnd* parent = nullptr);
    ~Cdialogkill() override;

    bool OnInitDialog() override;

  protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnHelpClicked();
    void OnOkClicked();
    void OnToleranceChanged();

    DECLARE_MESSAGE_MAP()
};

// The leading decimal number of `text` (blanks skipped; sign, digits, point,
// exponent), or 0 when it does not start with one.
double read_leading_decimal(const char* text);

} // namespace brisk::tools
