/*
 * Turns the text of a paper size and of a plot scale into numbers, finds how many millimetres a
 * drawing unit stands for, and writes prepared pages to a PDF through cairo. The two parsers
 * return nullopt for bad input and put a message for the user into `why`. The writer returns its
 * error as text, empty on success. It paints each page from its ready paint list, then adds the
 * searchable text under the same transform.
 */
#include "pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace brisk::render {

namespace {

struct NamedPaper {
    const char* name;
    double w, h; // portrait, millimetres
};

// Names are matched without regard to case. Each entry must have its shorter side first, since a
// landscape request is met by swapping the sides.
constexpr NamedPaper kPapers[] = {
    {"A0", 841, 1189},         {"A1", 594, 841},         {"A2", 420, 594},
    {"A3", 297, 420},          {"A4", 210, 297},         {"A5", 148, 210},
    {"A6", 105, 148},          {"B3", 353, 500},         {"B4", 250, 353},
    {"B5", 176, 250},          {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6},
    {"Tabloid", 279.4, 431.8}, {"Ledger", 279.4, 431.8}, {"ANSI-A", 215.9, 279.4},
    {"ANSI-B", 279.4, 431.8},  {"ANSI-C", 431.8, 558.8}, {"ANSI-D", 558.8, 863.6},
    {"ANSI-E", 863.6, 1117.6}, {"ARCH-A", 228.6, 304.8}, {"ARCH-B", 304.8, 457.2},
    {"ARCH-C", 457.2, 609.6},  {"ARCH-D", 609.6, 914.4}, {"ARCH-E", 914.4, 1219.2},
};

// The error text in parse_paper spells this limit out, so change both together.
constexpr double kMaxPaperMm = 10000;

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char for bytes
    // above 127.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// The length test comes first because the unsigned subtraction would wrap for a short `s`.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The whole string must be consumed, so "12a" fails, and so do "inf", "nan" and values that
// overflow. Signs and exponents pass; callers check the range.
bool number(const std::string& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == 0 && std::isfinite(out);
}

std::string paper_names() {
    std::string s;
    for (const NamedPaper& p : kPapers)
        s += (s.empty() ? "" : ", ") + std::string(p.name);
    return s;
}

} // namespace

// "A4-landscape" gives 297 x 210 mm, and "11x17in" gives 279.4 x 431.8 mm. `why` is set only on
// failure.
std::optional<RenderOptions::Paper> parse_paper(const std::string& text, std::string& why) {
    std::string t = lower(text);
    RenderOptions::Paper paper;
    int turn = 0; // 1 portrait, 2 landscape
    // The suffix has to go first, so that the name lookup and the unit test below see the bare
    // size.
    if (ends_with(t, "-landscape")) {
        turn = 2;
        t.resize(t.size() - 10);
    } else if (ends_with(t, "-portrait")) {
        turn = 1;
        t.resize(t.size() - 9);
    }
    bool found = false;
    for (const NamedPaper& p : kPapers)
        if (lower(p.name) == t) {
            paper.width_mm = p.w;
            paper.height_mm = p.h;
            found = true;
        }
    if (!found) {
        double unit = 0;
        if (ends_with(t, "mm"))
            unit = 1, t.resize(t.size() - 2);
        else if (ends_with(t, "in"))
            unit = 25.4, t.resize(t.size() - 2);
        auto x = t.find('x');
        double w = 0, h = 0;
        // A zero unit means that neither "mm" nor "in" ended the text.
        if (unit == 0 || x == std::string::npos || !number(t.substr(0, x), w) ||
            !number(t.substr(x + 1), h)) {
            why = "--paper " + text + ": expected a paper name (" + paper_names() +
                  ", with -landscape or -portrait if wanted) or WxHmm or WxHin";
            return std::nullopt;
        }
        paper.width_mm = w * unit;
        paper.height_mm = h * unit;
        paper.oriented = true;
        // Written as a negated conjunction so that a NaN would fail too; a product that overflowed
        // to infinity fails the upper limit.
        if (!(paper.width_mm >= 1 && paper.height_mm >= 1 && paper.width_mm <= kMaxPaperMm &&
              paper.height_mm <= kMaxPaperMm)) {
            why = "--paper " + text + ": each side must be 1 to 10000 mm";
            return std::nullopt;
        }
        if (turn) {
            why = "--paper " + text + ": a paper given as WxH has its orientation already";
            return std::nullopt;
        }
        return paper;
    }
    // Without a suffix a named paper keeps the default of `oriented`, and its sides stay portrait.
    if (turn) {
        paper.oriented = true;
        if (turn == 2) std::swap(paper.width_mm, paper.height_mm);
    }
    return paper;
}

// Returns paper length over real length: "1:100" gives 0.01. Zero is kept for "fit", so a quotient
// that underflows to zero is refused like one that overflows.
std::optional<double> parse_plot_scale(const std::string& text, std::string& why) {
    if (lower(text) == "fit") return 0.0;
    auto sep = text.find_first_of(":/");
    double a = 0, b = 0;
    if (sep == std::string::npos || !number(text.substr(0, sep), a) ||
        !number(text.substr(sep + 1), b) || !(a > 0) || !(b > 0) || !std::isfinite(a / b) ||
        !(a / b > 0)) {
        why = "--scale " + text +
              ": expected paper:real with two positive numbers, e.g. 1:100, "
              "or fit";
        return std::nullopt;
    }
    return a / b;
}

// Millimetres per drawing unit. A missing, non-integer or out-of-range $INSUNITS counts as 1.
double insunits_mm(const drawing::Drawing& d) {
    // Indexed by the $INSUNITS code, so the order is fixed: code 1 (inches) gives 25.4, code 6
    // (metres) gives 1000.
    static const double kMm[] = {1,
                                 25.4,
                                 304.8,
                                 1609344,
                                 1,
                                 10,
                                 1000,
                                 1e6,
                                 25.4e-6,
                                 0.0254,
                                 914.4,
                                 1e-7,
                                 1e-6,
                                 1e-3,
                                 100,
                                 1e4,
                                 1e5,
                                 1e12,
                                 1.495978707e14,
                                 9.4607304725808e18,
                                 3.0856775814914e19,
                                 304.8006096};
    const drawing::GroupList* v = d.header_var("$INSUNITS");
    if (!v || v->empty() || !(*v)[0].is_integer()) return 1;
    int64_t u = (*v)[0].integer();
    if (u < 0 || u >= int64_t(std::size(kMm))) return 1;
    return kMm[u];
}

// Each page needs a non-null list and a nonzero width and height, as these are dereferenced and
// divided by.
std::string write_pdf(const std::string& path, const std::vector<PdfPage>& pages,
                      const std::string& title) {
    if (pages.empty()) return "no page to write";
    const PdfPage& first = pages.front();
    cairo_surface_t* surface =
        cairo_pdf_surface_create(path.c_str(), first.width_pt, first.height_pt);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        std::string why = cairo_status_to_string(cairo_surface_status(surface));
        cairo_surface_destroy(surface);
        return why;
    }
    if (!title.empty())
        cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "brisk");
    for (const PdfPage& page : pages) {
        // Pages may differ in size, and cairo wants the size set before anything is drawn on the
        // page.
        cairo_pdf_surface_set_size(surface, page.width_pt, page.height_pt);
        cairo_t* cr = cairo_create(surface);
        // Maps the view's device units to points: a page 2000 units wide on 500 pt is scaled by
        // 0.25. paint() expects device units as its user space.
        cairo_scale(cr, page.width_pt / page.width, page.height_pt / page.height);
        paint(cr, *page.list, 0, page.height);
        show_searchable_text(cr, page.texts, page.view);
        cairo_show_page(cr);
        cairo_destroy(cr);
    }
    // Finishing writes out the rest of the file, so the status is read after it to catch late
    // write errors, and before the surface is destroyed.
    cairo_surface_finish(surface);
    cairo_status_t st = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    return st == CAIRO_STATUS_SUCCESS ? "" : cairo_status_to_string(st);
}

} // namespace brisk::render
