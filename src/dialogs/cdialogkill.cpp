/*
 * Moves the duplicate finder's settings between OverkillSettings and the dialog's controls.
 * Opening the dialog fills the controls from the settings; OK reads them back, runs the finder and
 * then closes. The tolerance is typed as free text, so it goes through a tolerant number reader
 * and a lower limit before it is stored.
 */
#include "dialogs/cdialogkill.h"

#include "edit/duplicate_finder.h"
#include "host/sds.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace brisk::tools {

namespace {

constexpr double kLeastTolerance = 1e-08;

struct CheckBox {
    int id;
    unsigned char OverkillOptions::*field;
};

// Filling and reading the dialog both walk this table, so a new option needs its row here and no
// other code in either place.
constexpr CheckBox kCheckBoxes[] = {
    {Cdialogkill::kIgnoreLayer, &OverkillOptions::ignoreLayer},
    {Cdialogkill::kIgnoreLinetype, &OverkillOptions::ignoreLinetype},
    {Cdialogkill::kIgnoreColor, &OverkillOptions::ignoreColor},
    {Cdialogkill::kIgnoreLineweight, &OverkillOptions::ignoreLineweight},
    {Cdialogkill::kIgnorePlotStyle, &OverkillOptions::ignorePlotStyle},
    {Cdialogkill::kSplitPolylines, &OverkillOptions::splitPolylines},
    {Cdialogkill::kRemoveOverlaps, &OverkillOptions::removeOverlaps},
    {Cdialogkill::kCombineOverlaps, &OverkillOptions::combineOverlaps},
};

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

double read_leading_decimal(const char* text) {
    if (!text) return 0;
    const char* p = text;
    // The cast matters: isspace is undefined for negative values, which a plain char above 127 can
    // have.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    std::string mantissa;
    if (*p == '+' || *p == '-') mantissa += *p++;
    bool digits = false;
    while (is_digit(*p))
        mantissa += *p++, digits = true;
    if (*p == '.') {
        mantissa += *p++;
        while (is_digit(*p))
            mantissa += *p++, digits = true;
    }
    // A lone sign or point, as in "-" or ".", is no number.
    if (!digits) return 0;
    // An exponent counts only when digits follow it.
    std::string exponent;
    // "2e" and "2e+" therefore read as 2, while "2e-3" gives the exponent "-3".
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-') ++q;
        if (is_digit(*q)) {
            if (p[1] == '-') exponent += '-';
            while (is_digit(*q))
                exponent += *q++;
        }
    }
    // from_chars takes no plus sign.
    auto parse = [](std::string text, double& value) {
        if (!text.empty() && text[0] == '+') text.erase(0, 1);
        return std::from_chars(text.data(), text.data() + text.size(), value).ec;
    };
    std::string number = exponent.empty() ? mantissa : mantissa + "e" + exponent;
    double value = 0;
    std::errc error = parse(number, value);
    if (error == std::errc()) return value;
    if (error != std::errc::result_out_of_range) return 0;
    // Out of range: too small reads as nothing, too large as the largest
    // number there is.
    double m = 0, e = 0;
    if (parse(mantissa, m) != std::errc() || m == 0) return 0;
    // An exponent too large for a double itself becomes 1e9 with its sign, which outweighs the
    // logarithm of any finite mantissa.
    if (!exponent.empty() && parse(exponent, e) != std::errc()) e = exponent[0] == '-' ? -1e9 : 1e9;
    // The sum is the size of the number in powers of ten: 1e400 gives 0 + 400 and reads as the
    // largest double, 1e-400 gives 0 - 400 and reads as 0.
    if (std::log10(std::fabs(m)) + e < 0) return 0;
    double huge = std::numeric_limits<double>::max();
    return m < 0 ? -huge : huge;
}

IMPLEMENT_DYNAMIC(Cdialogkill, CDialog)

BEGIN_MESSAGE_MAP(Cdialogkill, CDialog)
ON_BN_CLICKED(Cdialogkill::kHelp, OnHelpClicked)
ON_BN_CLICKED(IDOK, OnOkClicked)
ON_EN_CHANGE(Cdialogkill::kTolerance, OnToleranceChanged)
END_MESSAGE_MAP()

Cdialogkill::Cdialogkill(CWnd* parent) : CDialog(kTemplate, parent) {}

Cdialogkill::~Cdialogkill() = default;

void Cdialogkill::DoDataExchange(CDataExchange*) {}

bool Cdialogkill::OnInitDialog() {
    char text[256] = "";
    sds_rtos(OverkillSettings.tolerance, -1, 10, text);
    SetWindowTextA(this, kTolerance, text);
    for (const CheckBox& box : kCheckBoxes)
        SendDlgItemMessage(box.id, BM_SETCHECK,
                           OverkillSettings.*box.field ? BST_CHECKED : BST_UNCHECKED);
    return true;
}

void Cdialogkill::OnOkClicked() {
    char text[256] = "";
    GetWindowTextA(this, kTolerance, text, sizeof text);
    double tolerance = read_leading_decimal(text);
    // Zero, a negative number or text that is no number all end up as kLeastTolerance, so the
    // stored tolerance stays above zero.
    OverkillSettings.tolerance = tolerance > kLeastTolerance ? tolerance : kLeastTolerance;
    for (const CheckBox& box : kCheckBoxes)
        OverkillSettings.*box.field = SendDlgItemMessage(box.id, BM_GETCHECK) != 0 ? 1 : 0;
    // The finder takes no arguments, so the settings have to be stored before this call.
    find_duplicates();
    CDialog::OnOK();
}

void Cdialogkill::OnHelpClicked() {}

void Cdialogkill::OnToleranceChanged() {}

} // namespace brisk::tools
