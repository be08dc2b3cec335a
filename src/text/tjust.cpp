// TJUST: give texts a new justification without moving them.
#include "common/command_frame.h"
#include "common/pick_first.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"

#include <cstring>
#include <string>

namespace brisk::tools {

namespace {

constexpr unsigned kKeepPlaceMessage = 60948;
constexpr unsigned kSelectTextsMessage = 60898;

struct Justification {
    unsigned keyword;   // StringId of the keyword text
    int16_t horizontal; // group 72
    int16_t vertical;   // group 73
};

constexpr Justification kJustifications[] = {
    {60949, 0, 0}, {60950, 1, 0}, {60951, 4, 0}, {60952, 2, 0}, {60953, 0, 3},
    {60954, 1, 3}, {60955, 2, 3}, {60956, 0, 2}, {60957, 1, 2}, {60958, 2, 2},
    {60959, 0, 1}, {60960, 1, 1}, {60961, 2, 1},
};
constexpr int kJustificationCount = sizeof kJustifications / sizeof kJustifications[0];

// The keyword of the last answer, shown as the default.
char LastJustification[256] = "";
bool JustificationFirstRun = true;

bool insertion_point(const EntityName entity, double& x, double& y) {
    ResultBuffer* list = sds_entget(entity);
    if (!list) return false;
    bool found = false;
    for (const ResultBuffer* node = list; node && !found; node = node->next) {
        if (node->type != 10) continue;
        x = node->value.point[0];
        y = node->value.point[1];
        found = true;
    }
    sds_relrb(list);
    return found;
}

// Writes the codes, lets the host place the text anew, then moves the
// alignment point back by however far the insertion point went.
void justify_in_place(const EntityName entity, int16_t horizontal, int16_t vertical) {
    double old_x = 0, old_y = 0;
    if (!insertion_point(entity, old_x, old_y)) return;

    ResultBuffer* list = sds_entget(entity);
    if (!list) return;
    for (ResultBuffer* node = list; node; node = node->next) {
        if (node->type == 72) node->value.int16 = horizontal;
        if (node->type == 73) node->value.int16 = vertical;
    }
    sds_entmod(list);
    sds_relrb(list);

    list = sds_entget(entity);
    if (!list) return;
    double new_x = old_x, new_y = old_y;
    for (const ResultBuffer* node = list; node; node = node->next) {
        if (node->type != 10) continue;
        new_x = node->value.point[0];
        new_y = node->value.point[1];
        break;
    }
    for (ResultBuffer* node = list; node; node = node->next) {
        if (node->type != 11) continue;
        node->value.point[0] += old_x - new_x;
        node->value.point[1] += old_y - new_y;
    }
    sds_entmod(list);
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

    int16_t horizontal = 0, vertical = 0;
    for (int i = 0; i < kJustificationCount; ++i) {
        // Later rows win when two keyword texts are the same.
        if (std::strcmp(answer, keywords[i].text) != 0) continue;
        horizontal = kJustifications[i].horizontal;
        vertical = kJustifications[i].vertical;
    }

    int32_t count = selection.length();
    for (int32_t i = 0; i < count; ++i) {
        EntityName entity = {0, 0};
        if (sds_ssname(selection.set(), i, entity) == HOST_OK)
            justify_in_place(entity, horizontal, vertical);
    }
    return frame.close();
}

} // namespace brisk::tools
