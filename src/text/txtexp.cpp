// TXTEXP: replace texts by polylines that trace how the host draws them.
// Paragraph texts are first broken into single-line texts by the host's
// explode command. The texts themselves are deleted.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/sds.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace brisk::tools {

namespace {

constexpr unsigned kSelectMessage = 60888;

using Name = std::array<int32_t, 2>;

bool same(const EntityName a, const EntityName b) {
    return a[0] == b[0] && a[1] == b[1];
}

// World to current UCS, read once per call: sds_trans of the origin and of
// the three axes gives the whole (affine) map, so every display point need
// not go through the host.
struct UcsMap {
    double origin[3] = {0, 0, 0};
    double axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // image of world x, y, z

    void apply(const double* p, double* out) const {
        for (int i = 0; i < 3; ++i)
            out[i] = origin[i] + p[0] * axis[0][i] + p[1] * axis[1][i] + p[2] * axis[2][i];
    }
};

UcsMap read_ucs_map() {
    UcsMap map;
    ResultBuffer world{};
    world.type = VT_SHORT;
    world.value.int16 = 0;
    ResultBuffer ucs{};
    ucs.type = VT_SHORT;
    ucs.value.int16 = 1;
    UcsMap found;
    Point3 zero = {0, 0, 0};
    if (sds_trans(zero, &world, &ucs, 0, found.origin) != HOST_OK) return map;
    for (int i = 0; i < 3; ++i) {
        Point3 unit = {0, 0, 0};
        unit[i] = 1;
        if (sds_trans(unit, &world, &ucs, 1, found.axis[i]) != HOST_OK) return map;
    }
    return found;
}

// The host's explode, on one paragraph text. What it made is read from the
// drawing itself (everything after the last entity before the explode),
// and only once the paragraph is gone: a failed explode makes nothing of
// ours, whatever the previous selection still holds.
void explode_paragraph(const EntityName paragraph, std::vector<Name>& made, int& failed) {
    EntityName last = {0, 0};
    bool has_last = sds_entlast(last) == HOST_OK;
    sds_sssetfirst(nullptr, nullptr);
    sds_command(VT_STRING, "_.explode", VT_ENTITY, paragraph, VT_NONE);
    if (ResultBuffer* still = sds_entget(paragraph)) {
        sds_relrb(still);
        ++failed;
        return;
    }
    EntityName current = {0, 0};
    if (has_last) {
        current[0] = last[0];
        current[1] = last[1];
    } else if (sds_entnext(nullptr, current) == HOST_OK) {
        made.push_back({current[0], current[1]});
    } else {
        return;
    }
    EntityName next = {0, 0};
    while (sds_entnext(current, next) == HOST_OK) {
        made.push_back({next[0], next[1]});
        current[0] = next[0];
        current[1] = next[1];
    }
}

// The text's own layer, colour, linetype and lineweight for the polyline
// just drawn; what the text leaves to its layer, the polyline does too. The
// polyline is written back only when one of them differs.
void take_properties(const EntityName polyline, ResultBuffer* text) {
    ResultBuffer* list = sds_entget(polyline);
    if (!list) return;
    bool changed = false;
    auto set_text = [&](ResultBuffer* node, const char* wanted) {
        if (node->value.text && std::strcmp(node->value.text, wanted) == 0) return;
        set_node_text(node, wanted);
        changed = true;
    };
    auto set_short = [&](ResultBuffer* node, int16_t wanted) {
        if (node->value.int16 == wanted) return;
        node->value.int16 = wanted;
        changed = true;
    };

    const ResultBuffer* text_layer = node_of(text, 8);
    if (ResultBuffer* layer = node_of(list, 8); layer && text_layer && text_layer->value.text)
        set_text(layer, text_layer->value.text);

    const ResultBuffer* text_colour = node_of(text, 62);
    const int16_t colour = text_colour ? text_colour->value.int16 : int16_t(256);
    if (ResultBuffer* node = node_of(list, 62)) {
        set_short(node, colour);
    } else if (colour != 256) {
        if (ResultBuffer* added = sds_newrb(62)) {
            added->value.int16 = colour;
            ResultBuffer* tail = list;
            while (tail->next)
                tail = tail->next;
            tail->next = added;
            changed = true;
        }
    }

    if (ResultBuffer* linetype = node_of(list, 6)) {
        const ResultBuffer* own = node_of(text, 6);
        set_text(linetype, own && own->value.text ? own->value.text : "BYLAYER");
    }
    if (ResultBuffer* weight = node_of(list, 370)) {
        const ResultBuffer* own = node_of(text, 370);
        set_short(weight, own ? own->value.int16 : int16_t(-1));
    }
    if (changed) sds_entmod(list);
    sds_relrb(list);
}

struct Tally {
    int untraced = 0;    // texts whose drawing could not be read
    int undeleted = 0;   // texts traced but not deleted
    int unexploded = 0;  // paragraph texts the host did not explode
    int lost_pieces = 0; // polylines the host did not draw
};

// One polyline through the record's points, in the UCS. Outline contours
// are closed; their repeated last point is left to the close.
void trace_record(const DisplayObject* record, const UcsMap& ucs, ResultBuffer* text,
                  Tally& tally) {
    std::vector<std::array<double, 3>> points;
    for (int i = 0; record->points && i < record->count; ++i) {
        std::array<double, 3> p;
        ucs.apply(record->points[i], p.data());
        // The polyline lies in the UCS plane: a point on the last one there
        // would only be refused.
        if (!points.empty() && points.back()[0] == p[0] && points.back()[1] == p[1]) continue;
        points.push_back(p);
    }
    bool closed = record->kind == 1;
    if (closed && points.size() > 1 && points.back()[0] == points.front()[0] &&
        points.back()[1] == points.front()[1])
        points.pop_back();
    if (closed && points.size() < 3) closed = false;

    EntityName before = {0, 0};
    sds_entlast(before);
    // A refused answer ends the host's command: send nothing more to it.
    bool sent = sds_command(VT_STRING, "_.pline", VT_NONE) == HOST_OK;
    for (size_t i = 0; sent && i < points.size(); ++i)
        sent = sds_command(VT_POINT3D, points[i].data(), VT_NONE) == HOST_OK;
    if (sent) sds_command(VT_STRING, closed ? "_c" : "", VT_NONE);

    EntityName made = {0, 0};
    if (points.size() < 2) return; // a dot or nothing: the host draws no polyline
    if (sds_entlast(made) != HOST_OK || same(made, before)) {
        ++tally.lost_pieces;
        return;
    }
    take_properties(made, text);
}

// Traces one single-line text and deletes it.
void explode_text(const EntityName entity, ResultBuffer* text, const UcsMap& ucs, Tally& tally) {
    DisplayObject* records = nullptr;
    if (sds_dispobjs(entity, &records, 0) != HOST_OK) {
        if (records) sds_freedispobjs(records);
        ++tally.untraced;
        return;
    }
    for (const DisplayObject* record = records; record; record = record->next)
        trace_record(record, ucs, text, tally);
    if (sds_entdel(entity) != HOST_OK) ++tally.undeleted;
    if (records) sds_freedispobjs(records);
    sds_command(VT_STRING, "_redraw", VT_NONE);
}

void report(int count, const char* one, const char* many) {
    if (count == 0) return;
    char line[256];
    if (count == 1)
        std::snprintf(line, sizeof line, "%s\n", one);
    else
        std::snprintf(line, sizeof line, many, count);
    sds_printf("%s", line);
}

} // namespace

int command_txtexp() {
    CommandFrame frame;
    query_pick_first();
    PickFirstSelection selection({"TEXT", "MTEXT"});
    bool selected = selection.complete(kSelectMessage);
    frame.begin_undo();
    if (!selected) return frame.close();

    std::vector<Name> work;
    int32_t count = selection.length();
    for (int32_t i = 0; i < count; ++i) {
        EntityName member = {0, 0};
        if (sds_ssname(selection.set(), i, member) == HOST_OK)
            work.push_back({member[0], member[1]});
    }

    Tally tally;
    const size_t selected_count = work.size();
    for (size_t i = 0; i < selected_count; ++i) {
        ResultBuffer* list = sds_entget(work[i].data());
        if (!list) continue;
        bool paragraph = std::strcmp(type_of(list), "MTEXT") == 0;
        sds_relrb(list);
        // A copy: the list grows while the explode's pieces are added.
        const Name name = work[i];
        if (paragraph) explode_paragraph(name.data(), work, tally.unexploded);
    }

    const UcsMap ucs = read_ucs_map();
    for (const Name& name : work) {
        ResultBuffer* list = sds_entget(name.data());
        if (!list) continue;
        if (std::strcmp(type_of(list), "TEXT") == 0) explode_text(name.data(), list, ucs, tally);
        sds_relrb(list);
    }

    report(tally.unexploded, "A paragraph text could not be exploded; it was left as it was.",
           "%d paragraph texts could not be exploded; they were left as they were.\n");
    report(tally.untraced, "The host could not say how a text is drawn; it was left as it was.",
           "The host could not say how %d texts are drawn; they were left as they were.\n");
    report(tally.lost_pieces, "One stroke of the texts could not be drawn as a polyline.",
           "%d strokes of the texts could not be drawn as polylines.\n");
    report(tally.undeleted, "A traced text could not be deleted.",
           "%d traced texts could not be deleted.\n");
    return frame.close();
}

} // namespace brisk::tools
