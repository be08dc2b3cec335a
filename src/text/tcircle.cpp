// TCIRCLE: frame texts, paragraph texts and attribute definitions with a
// circle, a rectangle or a slot, fitted to where the host draws each text
// with a margin in proportion to its height.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace brisk::tools {

namespace {

constexpr unsigned kSelectMessage = 60849;
constexpr unsigned kMarginPrompt = 60850;
constexpr unsigned kShapePrompt = 60851;
constexpr unsigned kCircle = 60852;
constexpr unsigned kRectangle = 60853;
constexpr unsigned kSlot = 60854;
constexpr unsigned kCommonSize = 60855;
constexpr unsigned kFittedSize = 60856;
constexpr unsigned kCommonHeight = 60857;
constexpr unsigned kCommonWidth = 60858;
constexpr unsigned kCommonBoth = 60859;
constexpr unsigned kSizePromptBefore = 60860;
constexpr unsigned kSizePromptAfter = 60861;
constexpr unsigned kDimensionPromptBefore = 60862;
constexpr unsigned kDimensionPromptAfter = 60863;

// Remembered for the life of the module.
double MarginFactor = 0.35;
char ShapeKeyword[256] = "";
char SizeKeyword[256] = "";
char DimensionKeyword[256] = "";
bool KeywordDefaultsPending = true;

// Copies into a 256-byte buffer, cut at 255 characters.
void copy_text(char* target, std::string_view source) {
    size_t n = std::min<size_t>(source.size(), 255);
    std::memcpy(target, source.data(), n);
    target[n] = 0;
}

bool same(const char* answer, unsigned id) {
    return std::strcmp(answer, load_text(id).text) == 0;
}

std::string keyword_list(std::initializer_list<unsigned> ids) {
    std::string list;
    for (unsigned id : ids) {
        if (!list.empty()) list += ' ';
        list += load_text(id).text;
    }
    return list;
}

// Enter takes the stored default, a typed answer replaces it at once; any
// other status ends the dialogue as a cancel does.
bool ask_keyword(const std::string& prompt_text, std::initializer_list<unsigned> keywords,
                 char* stored, char* answer) {
    ResourceText prompt;
    copy_text(prompt.text, prompt_text + stored + ">:");
    std::string list = keyword_list(keywords);
    char typed[256] = "";
    sds_initget(0, list.c_str());
    int status = sds_getkword(prompt.text, typed);
    if (status == HOST_NONE) {
        copy_text(answer, stored);
    } else if (status == HOST_OK) {
        copy_text(stored, typed);
        copy_text(answer, typed);
    } else {
        return false;
    }
    return true;
}

bool ask_margin(double& answer) {
    char shown[256] = "";
    if (sds_rtos(MarginFactor, -1, -1, shown) != HOST_OK) shown[0] = 0;
    ResourceText prompt;
    copy_text(prompt.text, std::string(load_text(kMarginPrompt).text) + shown + ">:");
    double typed = 0;
    int status = sds_getreal(prompt.text, &typed);
    if (status == HOST_NONE) {
        answer = MarginFactor;
    } else if (status == HOST_OK) {
        MarginFactor = typed;
        answer = typed;
    } else {
        return false;
    }
    return true;
}

struct Dialogue {
    double factor = 0;
    char shape[256] = "";
    char size[256] = "";
    char dimension[256] = "";
};

bool ask_dialogue(Dialogue& d) {
    if (!ask_margin(d.factor)) return false;
    if (!ask_keyword(load_text(kShapePrompt).text, {kCircle, kSlot, kRectangle}, ShapeKeyword,
                     d.shape))
        return false;
    std::string size_prompt =
        std::string(load_text(kSizePromptBefore).text) + d.shape + load_text(kSizePromptAfter).text;
    if (!ask_keyword(size_prompt, {kFittedSize, kCommonSize}, SizeKeyword, d.size)) return false;
    if (same(d.size, kCommonSize) && !same(d.shape, kCircle)) {
        std::string dimension_prompt = std::string(load_text(kDimensionPromptBefore).text) +
                                       d.shape + load_text(kDimensionPromptAfter).text;
        if (!ask_keyword(dimension_prompt, {kCommonHeight, kCommonWidth, kCommonBoth},
                         DimensionKeyword, d.dimension))
            return false;
    }
    return true;
}

// One text as measured in its own frame.
struct Measured {
    double rotation = 0;
    double z = 0;          // elevation of the insertion point
    double cx = 0, cy = 0; // centre of the drawn extent, world
    double width = 0, height = 0;
    double margin = 0;
};

bool is_text_type(const char* type) {
    return std::strcmp(type, "TEXT") == 0 || std::strcmp(type, "MTEXT") == 0 ||
           std::strcmp(type, "ATTDEF") == 0;
}

enum class Measure { Done, Skipped, NoExtent };

// A paragraph text keeps its rotation in its direction (11) as well as in
// 50; the direction is the one the host draws by.
Measure measure(const EntityName entity, double factor, Measured& m) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return Measure::Skipped;
    const char* type = type_of(list);
    ResultBuffer* insertion = node_of(list, 10);
    if (!is_text_type(type) || !insertion) {
        sds_relrb(list);
        return Measure::Skipped;
    }
    const double px = insertion->value.point[0], py = insertion->value.point[1];
    m.z = insertion->value.point[2];
    ResultBuffer* rotation = node_of(list, 50);
    m.rotation = rotation ? rotation->value.real : 0.0;
    if (std::strcmp(type, "MTEXT") == 0) {
        if (ResultBuffer* direction = node_of(list, 11)) {
            double dx = direction->value.point[0], dy = direction->value.point[1];
            if (std::hypot(dx, dy) > 0) m.rotation = std::atan2(dy, dx);
        }
    }
    ResultBuffer* height = node_of(list, 40);
    m.margin = (height ? height->value.real : 0.0) * factor;
    sds_relrb(list);
    if (!std::isfinite(m.rotation)) m.rotation = 0;

    TextExtent extent = measure_text_extent(entity, px, py, m.rotation);
    if (extent.empty) return Measure::NoExtent;
    m.width = extent.width();
    m.height = extent.height();
    // The frame sits on what the text draws, descenders and attachment
    // included, not on the insertion point.
    double cu = (extent.u_min + extent.u_max) / 2 - px;
    double cw = (extent.w_min + extent.w_max) / 2 - py;
    double c = std::cos(m.rotation), s = std::sin(m.rotation);
    m.cx = px + cu * c - cw * s;
    m.cy = py + cu * s + cw * c;
    return Measure::Done;
}

// Host commands read points in the current UCS. The UCS stays put while
// the frames are drawn, so its axes are asked for once: a point of the UCS
// is its origin plus the world point's coordinates along the three axes.
class UcsFromWorld {
  public:
    UcsFromWorld() {
        ResultBuffer from{}, to{};
        from.type = VT_SHORT;
        from.value.int16 = 0;
        to.type = VT_SHORT;
        to.value.int16 = 1;
        const Point3 origin = {0, 0, 0}, unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        if (sds_trans(origin, &from, &to, 0, origin_) != HOST_OK) return;
        for (int i = 0; i < 3; ++i)
            if (sds_trans(unit[i], &from, &to, 1, axis_[i]) != HOST_OK) return;
        valid_ = true;
    }

    void operator()(double x, double y, double z, Point3 out) const {
        if (!valid_) {
            out[0] = x, out[1] = y, out[2] = z;
            return;
        }
        for (int k = 0; k < 3; ++k)
            out[k] = origin_[k] + x * axis_[0][k] + y * axis_[1][k] + z * axis_[2][k];
    }

  private:
    Point3 origin_ = {0, 0, 0};
    Point3 axis_[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool valid_ = false;
};

enum class Shape { Circle, Rectangle, Slot };

void draw_frame(const UcsFromWorld& to_ucs, Shape shape, const Measured& m, double a, double b) {
    const double c = std::cos(m.rotation), s = std::sin(m.rotation);
    auto corner = [&](double dx, double dy, Point3 out) {
        to_ucs(m.cx + dx * c - dy * s, m.cy + dx * s + dy * c, m.z, out);
    };
    if (shape == Shape::Circle) {
        double r = std::sqrt(a * a + b * b);
        Point3 centre, edge;
        to_ucs(m.cx, m.cy, m.z, centre);
        to_ucs(m.cx - r, m.cy, m.z, edge);
        sds_command(VT_STRING, "_circle", VT_POINT3D, centre, VT_POINT3D, edge, VT_NONE);
        return;
    }
    Point3 v1, v2, v3, v4;
    corner(a, b, v1);
    corner(-a, b, v2);
    corner(-a, -b, v3);
    corner(a, -b, v4);
    if (shape == Shape::Rectangle)
        sds_command(VT_STRING, "_pline", VT_POINT3D, v1, VT_POINT3D, v2, VT_POINT3D, v3, VT_POINT3D,
                    v4, VT_POINT3D, v1, VT_STRING, "", VT_NONE);
    else
        sds_command(VT_STRING, "_pline", VT_POINT3D, v1, VT_POINT3D, v2, VT_STRING, "_A",
                    VT_POINT3D, v3, VT_STRING, "_LI", VT_POINT3D, v4, VT_STRING, "_A", VT_POINT3D,
                    v1, VT_STRING, "", VT_NONE);
}

void report_unframed(int no_extent, int no_size) {
    char line[256];
    int total = no_extent + no_size;
    std::snprintf(line, sizeof line,
                  "%d %s no frame: %d with no extent to measure, %d whose frame would have no "
                  "size (check the margin factor).\n",
                  total, total == 1 ? "text got" : "texts got", no_extent, no_size);
    sds_printf("%s", line);
}

void draw_frames(const int32_t* set, int32_t count, const Dialogue& d) {
    Shape shape = same(d.shape, kCircle) ? Shape::Circle
                  : same(d.shape, kSlot) ? Shape::Slot
                                         : Shape::Rectangle;
    const bool common = same(d.size, kCommonSize);
    const bool common_width = same(d.dimension, kCommonWidth) || same(d.dimension, kCommonBoth);
    const bool common_height = same(d.dimension, kCommonHeight) || same(d.dimension, kCommonBoth);

    // The common size, from the largest framed width and height.
    double max_w = 0, max_h = 0;
    bool first = true;
    // Only a common size needs every text measured beforehand.
    for (int32_t i = 0; common && i < count; ++i) {
        EntityName entity = {0, 0};
        Measured m;
        if (sds_ssname(set, i, entity) != HOST_OK) continue;
        if (measure(entity, d.factor, m) != Measure::Done) continue;
        double w = m.width + 2 * m.margin, h = m.height + 2 * m.margin;
        if (first || w > max_w) max_w = w;
        if (first || h > max_h) max_h = h;
        first = false;
    }

    const UcsFromWorld to_ucs;
    int no_extent = 0, no_size = 0;
    for (int32_t i = 0; i < count; ++i) {
        EntityName entity = {0, 0};
        Measured m;
        if (sds_ssname(set, i, entity) != HOST_OK) continue;
        Measure result = measure(entity, d.factor, m);
        if (result == Measure::Skipped) continue;
        if (result == Measure::NoExtent) {
            ++no_extent;
            continue;
        }
        double a = m.width / 2 + m.margin, b = m.height / 2 + m.margin;
        if (common && shape == Shape::Circle) {
            a = max_w / 2;
            b = max_h / 2;
        } else if (common) {
            if (common_width) a = max_w / 2;
            if (common_height) b = max_h / 2;
        }
        // A frame of no size would leave the host command waiting for a
        // better answer, and the next frame's points would go to it.
        if (!(a > 0) || !(b > 0) || !std::isfinite(a) || !std::isfinite(b)) {
            ++no_size;
            continue;
        }
        draw_frame(to_ucs, shape, m, a, b);
    }
    if (no_extent + no_size > 0) report_unframed(no_extent, no_size);
}

} // namespace

int command_tcircle() {
    if (KeywordDefaultsPending) {
        load_text(kRectangle, ShapeKeyword, sizeof ShapeKeyword);
        load_text(kFittedSize, SizeKeyword, sizeof SizeKeyword);
        load_text(kCommonBoth, DimensionKeyword, sizeof DimensionKeyword);
        KeywordDefaultsPending = false;
    }
    CommandFrame frame;
    PickFirstSelection selection({"TEXT", "MTEXT", "ATTDEF"});
    bool selected = selection.complete(kSelectMessage);

    Dialogue dialogue;
    bool answered = selected && ask_dialogue(dialogue);

    frame.begin_undo();
    if (answered) draw_frames(selection.set(), selection.length(), dialogue);
    return frame.close();
}

} // namespace brisk::tools
