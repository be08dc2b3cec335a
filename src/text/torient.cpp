// TORIENT: give texts, paragraph texts, attribute definitions and the
// attributes of block references one rotation, each turned about the
// centre of its drawn extent.
#include "common/entity_helpers.h"
#include "common/pick_first.h"
#include "common/command_frame.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <cmath>
#include <cstring>

namespace brisk::tools {

namespace {

constexpr unsigned kSelectMessage = 60886;
constexpr unsigned kAnglePrompt = 60887;

bool is_null(const int32_t* name) {
    return name[0] == 0 && name[1] == 0;
}

bool is_type(const ResultBuffer* list, const char* type) {
    return std::strcmp(type_of(list), type) == 0;
}

// Block references count only when they carry attributes.
ResultBuffer* build_filter() {
    const int OP = -4;
    return sds_buildlist(OP, "<OR", VT_ENTTYPE, "TEXT", VT_ENTTYPE, "MTEXT", OP, "<AND", VT_ENTTYPE,
                         "INSERT", 66, 1, OP, "AND>", VT_ENTTYPE, "ATTDEF", OP, "OR>", 0);
}

// Pre-selected texts only; block references come in by the prompt alone.
bool select_targets(const ResultBuffer* filter, SelectionSet set) {
    SelectionSet first = {0, 0};
    if (sds_ssget("I", nullptr, nullptr, filter, first) != HOST_OK) first[0] = first[1] = 0;
    SelectionSet kept = {0, 0};
    if (sds_ssadd(nullptr, nullptr, kept) != HOST_OK) kept[0] = kept[1] = 0;
    int32_t count = 0;
    if (!is_null(first) && sds_sslength(first, &count) == HOST_OK) {
        for (int32_t i = 0; i < count; ++i) {
            EntityName member = {0, 0};
            if (sds_ssname(first, i, member) != HOST_OK) continue;
            ResultBuffer* list = sds_entget(member);
            if (!list) continue;
            if ((is_type(list, "TEXT") || is_type(list, "MTEXT") || is_type(list, "ATTDEF")) &&
                !is_null(kept))
                sds_ssadd(member, kept, kept);
            sds_relrb(list);
        }
    }
    if (!is_null(first)) sds_ssfree(first);
    set[0] = kept[0];
    set[1] = kept[1];
    if (!is_null(set)) sds_sssetfirst(set, set);

    count = 0;
    if (!is_null(set)) sds_sslength(set, &count);
    if (count > 0) return true;

    sds_sssetfirst(nullptr, nullptr);
    ResourceText message = load_text(kSelectMessage);
    sds_printf("%s", message.text);
    SelectionSet chosen = {0, 0};
    if (sds_ssget(nullptr, nullptr, nullptr, filter, chosen) != HOST_OK || is_null(chosen))
        return false;
    if (!is_null(set)) sds_ssfree(set);
    set[0] = chosen[0];
    set[1] = chosen[1];
    return true;
}

struct Turn {
    double angle = 0;  // the one new rotation, radians
    int no_extent = 0; // texts left alone because they show nothing to measure
};

// Turns the text whose data list is `list` to the new angle about the
// centre of its extent and writes it back. Only groups 10 and 50 change.
bool turn_text(const EntityName entity, ResultBuffer* list, Turn& turn) {
    ResultBuffer* insertion = node_of(list, 10);
    ResultBuffer* rotation_node = node_of(list, 50);
    if (!insertion) return false;
    const double px = insertion->value.point[0], py = insertion->value.point[1];
    const double r = rotation_node ? rotation_node->value.real : 0.0;
    const double a = turn.angle;
    bool paragraph = is_type(list, "MTEXT");

    TextExtent extent = measure_text_extent(entity, px, py, r);
    double w = extent.width(), h = extent.height();
    if (extent.empty || (w <= 0 && h <= 0)) {
        ++turn.no_extent;
        return false;
    }

    double nx = 0, ny = 0;
    if (paragraph) {
        // A paragraph text hangs from whichever point its attachment names,
        // so it turns about the centre of what it draws: that centre, taken
        // from the insertion point along and across the text, is turned to
        // the new angle and the insertion point follows.
        double cu = (extent.u_min + extent.u_max) / 2 - px;
        double cw = (extent.w_min + extent.w_max) / 2 - py;
        double cx = px + cu * std::cos(r) - cw * std::sin(r);
        double cy = py + cu * std::sin(r) + cw * std::cos(r);
        nx = cx - (cu * std::cos(a) - cw * std::sin(a));
        ny = cy - (cu * std::sin(a) + cw * std::cos(a));
    } else {
        // A box of no width is a vertical stroke: its diagonal is upright.
        double b = std::atan2(h, w);
        double d = std::sqrt((w * w + h * h) * 0.25);
        double cx = px + d * std::cos(r + b), cy = py + d * std::sin(r + b);
        nx = cx - d * std::cos(a + b);
        ny = cy - d * std::sin(a + b);
    }

    insertion->value.point[0] += nx - px;
    insertion->value.point[1] += ny - py;
    if (rotation_node) rotation_node->value.real = a;
    return sds_entmod(list) == HOST_OK;
}

// Steps through a block reference's attributes up to its SEQEND.
void turn_attributes(const EntityName reference, Turn& turn) {
    EntityName current = {reference[0], reference[1]};
    for (;;) {
        EntityName next = {0, 0};
        if (sds_entnext(current, next) != HOST_OK) return;
        ResultBuffer* list = sds_entget(next);
        if (!list) return;
        bool end = is_type(list, "SEQEND");
        if (!end && turn_text(next, list, turn)) sds_entupd(next);
        sds_relrb(list);
        if (end) return;
        current[0] = next[0];
        current[1] = next[1];
    }
}

bool carries_attributes(ResultBuffer* list) {
    ResultBuffer* follows = node_of(list, 66);
    return is_type(list, "INSERT") && follows && follows->value.int16 == 1;
}

} // namespace

int command_torient() {
    CommandFrame frame;
    query_pick_first();

    ResultBuffer* filter = build_filter();
    SelectionSet set = {0, 0};
    bool selected = select_targets(filter, set);
    if (filter) sds_relrb(filter);

    Turn turn;
    bool angle_given = false;
    if (selected) {
        ResourceText prompt = load_text(kAnglePrompt);
        angle_given = sds_getangle(nullptr, prompt.text, &turn.angle) == HOST_OK;
    }

    frame.begin_undo();
    if (angle_given) {
        int32_t count = 0;
        sds_sslength(set, &count);
        for (int32_t i = 0; i < count; ++i) {
            EntityName member = {0, 0};
            if (sds_ssname(set, i, member) != HOST_OK) continue;
            ResultBuffer* list = sds_entget(member);
            if (!list) continue;
            if (carries_attributes(list)) turn_attributes(member, turn);
            sds_relrb(list);
        }
        for (int32_t i = 0; i < count; ++i) {
            EntityName member = {0, 0};
            if (sds_ssname(set, i, member) != HOST_OK) continue;
            ResultBuffer* list = sds_entget(member);
            if (!list) continue;
            if (!is_type(list, "INSERT")) turn_text(member, list, turn);
            sds_relrb(list);
        }
        if (turn.no_extent > 0) report_no_extent(turn.no_extent);
    }
    return frame.close();
}

} // namespace brisk::tools
