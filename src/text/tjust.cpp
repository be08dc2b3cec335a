// TJUST: give texts a new justification without moving them.
#include "common/entity_helpers.h"
#include "common/command_frame.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <cmath>
#include <cstring>
#include <string>

namespace brisk::tools {

namespace {

constexpr unsigned kKeepPlaceMessage = 60948;
constexpr unsigned kSelectTextsMessage = 60898;

struct Justification {
    unsigned keyword;   // StringId of the keyword text
    int16_t horizontal; // group 72 of a single-line text
    int16_t vertical;   // group 73 of a TEXT, 74 of an attribute or its definition
    int16_t attachment; // group 71 of a paragraph text; the baseline counts as bottom
};

constexpr Justification kJustifications[] = {
    {60949, 0, 0, 7}, {60950, 1, 0, 8}, {60951, 4, 0, 5}, {60952, 2, 0, 9}, {60953, 0, 3, 1},
    {60954, 1, 3, 2}, {60955, 2, 3, 3}, {60956, 0, 2, 4}, {60957, 1, 2, 5}, {60958, 2, 2, 6},
    {60959, 0, 1, 7}, {60960, 1, 1, 8}, {60961, 2, 1, 9},
};
constexpr int kJustificationCount = sizeof kJustifications / sizeof kJustifications[0];

// The keyword of the last answer, shown as the default.
char LastJustification[256] = "";
bool JustificationFirstRun = true;

// The node of `code`, appended to the list when the entity lacks it.
ResultBuffer* ensure_node(ResultBuffer* list, int code) {
    if (ResultBuffer* node = node_of(list, code)) return node;
    ResultBuffer* last = list;
    while (last->next)
        last = last->next;
    last->next = sds_newrb(code);
    return last->next;
}

bool set_code(ResultBuffer* list, int code, int16_t value) {
    ResultBuffer* node = ensure_node(list, code);
    if (!node) return false;
    node->value.int16 = value;
    return true;
}

// Writes the codes, lets the host place the text anew, then moves the
// alignment point back by however far the insertion point went.
void justify_single_line(const EntityName entity, ResultBuffer* list, int vertical_code,
                         const Justification& j) {
    ResultBuffer* insertion = node_of(list, 10);
    if (!insertion) return;
    const double old_x = insertion->value.point[0], old_y = insertion->value.point[1];
    // Without an alignment point the host would place the text from the
    // origin; it starts where the text is.
    if (!node_of(list, 11)) {
        ResultBuffer* alignment = ensure_node(list, 11);
        if (!alignment) return;
        std::memcpy(alignment->value.point, insertion->value.point, sizeof(Point3));
    }
    if (!set_code(list, 72, j.horizontal) || !set_code(list, vertical_code, j.vertical)) return;
    if (sds_entmod(list) != HOST_OK) return;

    ResultBuffer* placed = sds_entget(entity);
    if (!placed) return;
    ResultBuffer* moved = node_of(placed, 10);
    double new_x = moved ? moved->value.point[0] : old_x;
    double new_y = moved ? moved->value.point[1] : old_y;
    for (ResultBuffer* node = placed; node; node = node->next) {
        if (node->type != 11) continue;
        node->value.point[0] += old_x - new_x;
        node->value.point[1] += old_y - new_y;
    }
    sds_entmod(placed);
    sds_relrb(placed);
}

// A paragraph text hangs from the point its attachment names: after the
// new attachment is written the insertion point moves so that the centre of
// what the text draws is where it was.
void justify_paragraph(const EntityName entity, ResultBuffer* list, const Justification& j) {
    ResultBuffer* insertion = node_of(list, 10);
    ResultBuffer* rotation_node = node_of(list, 50);
    if (!insertion) return;
    const double px = insertion->value.point[0], py = insertion->value.point[1];
    const double r = rotation_node ? rotation_node->value.real : 0.0;
    TextExtent before = measure_text_extent(entity, px, py, r);
    if (!set_code(list, 71, j.attachment) || sds_entmod(list) != HOST_OK) return;
    TextExtent after = measure_text_extent(entity, px, py, r);
    if (before.empty || after.empty) return;

    double du = (before.u_min + before.u_max - after.u_min - after.u_max) / 2;
    double dw = (before.w_min + before.w_max - after.w_min - after.w_max) / 2;
    ResultBuffer* placed = sds_entget(entity);
    if (!placed) return;
    if (ResultBuffer* moved = node_of(placed, 10)) {
        moved->value.point[0] += du * std::cos(r) - dw * std::sin(r);
        moved->value.point[1] += du * std::sin(r) + dw * std::cos(r);
        sds_entmod(placed);
    }
    sds_relrb(placed);
}

// Each type keeps its justification in its own groups: a TEXT in 72 and
// 73, an attribute or its definition in 72 and 74 (73 is its field
// length), a paragraph text in 71 (72 and 73 are its drawing direction and
// line spacing there).
void justify_in_place(const EntityName entity, const Justification& j) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return;
    const char* type = type_of(list);
    if (std::strcmp(type, "TEXT") == 0)
        justify_single_line(entity, list, 73, j);
    else if (std::strcmp(type, "ATTDEF") == 0 || std::strcmp(type, "ATTRIB") == 0)
        justify_single_line(entity, list, 74, j);
    else if (std::strcmp(type, "MTEXT") == 0)
        justify_paragraph(entity, list, j);
    sds_relrb(list);
}

} // namespace

int command_tjust() {
    ResourceText keywords[kJustificationCount];
    for (int i = 0; i < kJustificationCount; ++i)
        keywords[i] = load_text(kJustifications[i].keyword);
    if (JustificationFirstRun) {
        std::strcpy(LastJustification, keywords[0].text);
        JustificationFirstRun = false;
    }

    CommandFrame frame;
    frame.echo_off();
    PickFirstSelection selection({"TEXT", "MTEXT", "ATTDEF"});
    frame.begin_undo();
    if (!selection.complete(kSelectTextsMessage)) return frame.close();

    ResourceText message = load_text(kKeepPlaceMessage);
    sds_printf("%s", message.text);

    std::string prompt = "[";
    std::string list;
    for (int i = 0; i < kJustificationCount; ++i) {
        if (i > 0) {
            prompt += '/';
            list += ' ';
        }
        prompt += keywords[i].text;
        list += keywords[i].text;
    }
    prompt += "] <";
    prompt += LastJustification;
    prompt += ">:";
    // Prompts live in fixed 256-byte buffers, as every other prompt does.
    char shown[256];
    std::snprintf(shown, sizeof shown, "%s", prompt.c_str());

    char answer[256] = "";
    sds_initget(0, list.c_str());
    int status = sds_getkword(shown, answer);
    if (status == HOST_NONE) {
        std::strcpy(answer, LastJustification);
    } else if (status == HOST_OK) {
        std::strcpy(LastJustification, answer);
    } else {
        return frame.close();
    }

    Justification chosen = kJustifications[0];
    for (int i = 0; i < kJustificationCount; ++i) {
        // Later rows win when two keyword texts are the same.
        if (std::strcmp(answer, keywords[i].text) == 0) chosen = kJustifications[i];
    }

    int32_t count = selection.length();
    for (int32_t i = 0; i < count; ++i) {
        EntityName entity = {0, 0};
        if (sds_ssname(selection.set(), i, entity) == HOST_OK) justify_in_place(entity, chosen);
    }
    return frame.close();
}

} // namespace brisk::tools
