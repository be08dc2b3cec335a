// TXT2MTXT: join single-line texts into one paragraph text that starts
// where the highest text is, then delete the texts.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "common/paragraph_text.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

namespace brisk::tools {

namespace {

constexpr unsigned kSelectMessage = 60841;
// A text without group 62 is coloured by layer.
constexpr int kByLayer = 256;

// One source text as read from the drawing.
struct SourceText {
    EntityName name = {0, 0};
    double x = 0, y = 0, z = 0;
    double rotation = 0; // radians
    double height = 0;
    int colour = kByLayer;
    std::string text;
    std::string style;
    std::string layer;
};

bool read_text(const EntityName name, SourceText& out) {
    ResultBuffer* list = sds_entget(name);
    if (!list) return false;
    bool usable = std::strcmp(type_of(list), "TEXT") == 0;
    if (usable) {
        out.name[0] = name[0];
        out.name[1] = name[1];
        if (const ResultBuffer* n = node_of(list, 10)) {
            out.x = n->value.point[0];
            out.y = n->value.point[1];
            out.z = n->value.point[2];
        }
        if (const ResultBuffer* n = node_of(list, 50)) out.rotation = n->value.real;
        if (const ResultBuffer* n = node_of(list, 40)) out.height = n->value.real;
        if (const ResultBuffer* n = node_of(list, 62)) out.colour = n->value.int16;
        if (const ResultBuffer* n = node_of(list, 1); n && n->value.text) out.text = n->value.text;
        if (const ResultBuffer* n = node_of(list, 8); n && n->value.text) out.layer = n->value.text;
        if (const ResultBuffer* n = node_of(list, 7); n && n->value.text)
            out.style = n->value.text;
        else
            out.style = "Standard";
    }
    sds_relrb(list);
    return usable;
}

// The font file (group 3) of a text style; false when the style is unknown.
bool style_font(const std::string& style, std::string& font) {
    ResultBuffer* record = sds_tblsearch("STYLE", style.c_str(), 0);
    if (!record) return false;
    const ResultBuffer* n = node_of(record, 3);
    font = n && n->value.text ? n->value.text : "";
    sds_relrb(record);
    return true;
}

// Angles that name the same direction.
bool same_direction(double a, double b) {
    constexpr double kTurn = 2 * std::numbers::pi;
    double d = std::fmod(std::fabs(a - b), kTurn);
    return std::min(d, kTurn - d) <= 1e-9;
}

// A height as the shortest decimal that reads back as the same number, so
// the code means the same whatever units the drawing shows.
std::string decimal(double value) {
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (error != std::errc()) {
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        return buffer;
    }
    return std::string(buffer, end);
}

// The characters a paragraph reads as codes are doubled so they show as typed.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '{' || c == '}') out += '\\';
        out += c;
    }
    return out;
}

ResultBuffer* append(ResultBuffer*& tail, int code) {
    ResultBuffer* node = sds_newrb(code);
    if (!node) return nullptr;
    tail->next = node;
    tail = node;
    return node;
}

struct Paragraph {
    double x = 0, y = 0, z = 0;
    double rotation = 0;
    double width = 0;
    double height = 0;
    std::string style;
    std::string layer; // the top text's: the paragraph stays where the texts were
    int colour = kByLayer;
    std::string contents;
};

// Makes the paragraph text; false when the host refused it.
bool make_paragraph(const Paragraph& p) {
    ResultBuffer* head = sds_newrb(0);
    if (!head) return false;
    head->value.text = host_copy("MTEXT");
    ResultBuffer* tail = head;
    bool made = head->value.text != nullptr;
    if (ResultBuffer* n = append(tail, 10)) {
        n->value.point[0] = p.x;
        n->value.point[1] = p.y;
        n->value.point[2] = p.z;
    } else {
        made = false;
    }
    // The contents go here, cut into pieces below.
    if (ResultBuffer* n = append(tail, 1))
        made = made && (n->value.text = host_copy("")) != nullptr;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 50))
        n->value.real = p.rotation;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 41))
        n->value.real = p.width;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 40))
        n->value.real = p.height;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 7))
        made = made && (n->value.text = host_copy(p.style.c_str())) != nullptr;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 71)) // top left
        n->value.int16 = 1;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 72))
        n->value.int16 = 5;
    else
        made = false;
    if (ResultBuffer* n = append(tail, 62))
        n->value.int16 = static_cast<int16_t>(p.colour);
    else
        made = false;
    if (!p.layer.empty()) {
        if (ResultBuffer* n = append(tail, 8))
            made = made && (n->value.text = host_copy(p.layer.c_str())) != nullptr;
        else
            made = false;
    }
    made = made && set_paragraph_contents(head, p.contents);
    made = made && sds_entmake(head) == HOST_OK;
    sds_relrb(head);
    return made;
}

} // namespace

int command_txt2mtxt() {
    CommandFrame frame;
    PickFirstSelection selection({"TEXT"});
    if (!selection.complete(kSelectMessage)) return frame.close(); // no undo group
    frame.open();

    // Only the texts are used; anything else the set holds is passed over.
    std::vector<SourceText> texts;
    int32_t length = selection.length();
    for (int32_t i = 0; i < length; ++i) {
        EntityName name = {0, 0};
        if (sds_ssname(selection.set(), i, name) != HOST_OK) continue;
        SourceText t;
        if (read_text(name, t)) texts.push_back(std::move(t));
    }
    if (texts.empty()) return frame.close();

    // The highest text leads; the first one wins a tie, as it does below.
    std::stable_sort(texts.begin(), texts.end(),
                     [](const SourceText& a, const SourceText& b) { return a.y > b.y; });
    const SourceText& top = texts.front();

    // A paragraph has one direction: texts at another angle stay as they are.
    size_t left_out = 0;
    std::vector<const SourceText*> joined;
    for (const SourceText& t : texts) {
        if (same_direction(t.rotation, top.rotation))
            joined.push_back(&t);
        else
            ++left_out;
    }
    if (left_out) {
        char line[256];
        if (left_out == 1)
            std::snprintf(line, sizeof line,
                          "1 text at another rotation than the highest text was left out.\n");
        else
            std::snprintf(line, sizeof line,
                          "%zu texts at another rotation than the highest text were left out.\n",
                          left_out);
        sds_printf("%s", line);
    }

    Paragraph p;
    p.x = top.x - top.height * std::sin(top.rotation);
    p.y = top.y + top.height * std::cos(top.rotation);
    p.z = top.z;
    p.rotation = top.rotation;
    p.height = top.height;
    p.style = top.style;
    p.colour = top.colour;
    p.layer = top.layer;

    // The reference width: how far the texts reach along the top baseline.
    bool measured = false;
    double u_min = 0, u_max = 0;
    for (const SourceText* t : joined) {
        TextExtent e = measure_text_extent(t->name, top.x, top.y, top.rotation);
        if (e.empty) continue;
        if (!measured || e.u_min < u_min) u_min = e.u_min;
        if (!measured || e.u_max > u_max) u_max = e.u_max;
        measured = true;
    }
    p.width = measured ? u_max - u_min : 0;

    double height = top.height;
    int colour = top.colour;
    std::string font;
    bool font_known = style_font(top.style, font);
    p.contents = escaped(top.text);
    for (size_t i = 1; i < joined.size(); ++i) {
        const SourceText& t = *joined[i];
        p.contents += ' ';
        if (t.height != height) {
            height = t.height;
            p.contents += "\\H" + decimal(height) + ";";
        }
        if (t.colour != colour) {
            colour = t.colour;
            p.contents += "\\C" + std::to_string(colour) + ";";
        }
        std::string its_font;
        if (style_font(t.style, its_font) && (!font_known || its_font != font)) {
            font = its_font;
            font_known = true;
            p.contents += "\\F" + font + "|c0;";
        }
        p.contents += escaped(t.text);
    }

    // The texts go only once the paragraph stands in their place.
    if (!make_paragraph(p)) {
        sds_printf("%s",
                   "The paragraph text could not be made; the texts were left as they were.\n");
        return frame.close();
    }
    for (const SourceText* t : joined)
        sds_entdel(t->name);
    return frame.close();
}

} // namespace brisk::tools
