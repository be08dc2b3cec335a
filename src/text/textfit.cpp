// TEXTFIT: stretch or squeeze a single-line text so that it covers a given
// length along its own direction, by its width factor alone.
#include "common/entity_helpers.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"
#include "text/text_extent.h"

#include <cmath>
#include <cstring>

namespace brisk::tools {

namespace {

constexpr unsigned kSelectPrompt = 60879;
constexpr unsigned kStartKeyword = 60880;
constexpr unsigned kLengthPrompt = 60881;
constexpr unsigned kStartPointPrompt = 60882;
constexpr unsigned kLengthFromStartPrompt = 60883;
constexpr unsigned kNotTextMessage = 60884;
constexpr unsigned kNothingMessage = 60885;

void print_text(unsigned id) {
    ResourceText message = load_text(id);
    sds_printf("%s", message.text);
}

void set_short(const char* name, int16_t value) {
    ResultBuffer v{};
    v.type = VT_SHORT;
    v.value.int16 = value;
    sds_setvar(name, &v);
}

void set_real(const char* name, double value) {
    ResultBuffer v{};
    v.type = VT_REAL;
    v.value.real = value;
    sds_setvar(name, &v);
}

// The one entity of the pick-first selection, if it holds exactly one.
bool single_pick_first(EntityName entity) {
    ResultBuffer* gripped = nullptr;
    ResultBuffer* pickfirst = nullptr;
    bool found = false;
    if (sds_ssgetfirst(&gripped, &pickfirst) == HOST_OK && pickfirst) {
        int32_t length = 0;
        if (sds_sslength(pickfirst->value.name, &length) == HOST_OK && length == 1)
            found = sds_ssname(pickfirst->value.name, 0, entity) == HOST_OK;
    }
    if (gripped) sds_relrb(gripped);
    if (pickfirst) sds_relrb(pickfirst);
    return found;
}

int16_t int16_of(ResultBuffer* list, int code) {
    ResultBuffer* node = node_of(list, code);
    return node ? node->value.int16 : 0;
}

// Moves the alignment point so that the host, placing the text from it,
// puts the start of the baseline at `start`.
void start_at(const EntityName entity, const Point3 start) {
    ResultBuffer* placed = sds_entget(entity);
    if (!placed) return;
    ResultBuffer* insertion = node_of(placed, 10);
    ResultBuffer* alignment = node_of(placed, 11);
    if (insertion && alignment) {
        double shift[3];
        for (int i = 0; i < 3; ++i)
            shift[i] = start[i] - insertion->value.point[i];
        if (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) {
            for (int i = 0; i < 3; ++i)
                alignment->value.point[i] += shift[i];
            sds_entmod(placed);
        }
    }
    sds_relrb(placed);
}

// Asks for the length and fits the text to it. The list is the text's own
// and is written back on success.
void fit_text(const EntityName entity, ResultBuffer* list) {
    ResultBuffer* insertion = node_of(list, 10);
    ResultBuffer* alignment = node_of(list, 11);
    ResultBuffer* rotation_node = node_of(list, 50);
    ResultBuffer* width_node = node_of(list, 41);
    Point3 start = {0, 0, 0};
    if (insertion) std::memcpy(start, insertion->value.point, sizeof start);
    double rotation = rotation_node ? rotation_node->value.real : 0.0;
    double width_factor = width_node ? width_node->value.real : 1.0;

    // The pointer moves along the text's direction while the user answers.
    set_short("orthomode", 1);
    set_real("snapang", rotation);

    ResourceText keywords = load_text(kStartKeyword);
    ResourceText prompt = load_text(kLengthPrompt);
    double length = 0;
    bool new_start = false;
    sds_initget(0, keywords.text);
    if (sds_getdist(start, prompt.text, &length) != HOST_OK) {
        prompt = load_text(kStartPointPrompt);
        if (sds_getpoint(nullptr, prompt.text, start) != HOST_OK) return;
        prompt = load_text(kLengthFromStartPrompt);
        if (sds_getdist(start, prompt.text, &length) != HOST_OK) return;
        new_start = true;
    }

    TextExtent extent = measure_text_extent(entity, start[0], start[1], rotation);
    if (extent.empty || !(extent.width() > 0)) {
        report_no_extent(1);
        return;
    }
    double stretch = length / extent.width();
    if (width_node) width_node->value.real = stretch * width_factor;
    int16_t horizontal = int16_of(list, 72);
    // Aligned (3) and Fit (5) texts run from their insertion point to their
    // alignment point, and the host sizes them from the two: the run
    // stretches with the width factor.
    if ((horizontal == 3 || horizontal == 5) && insertion && alignment) {
        for (int i = 0; i < 3; ++i)
            alignment->value.point[i] =
                start[i] + (alignment->value.point[i] - insertion->value.point[i]) * stretch;
    }
    if (insertion) std::memcpy(insertion->value.point, start, sizeof start);
    if (sds_entmod(list) != HOST_OK) return;
    // A text that the host places from its alignment point starts at the
    // point picked only once that point follows.
    if (new_start) start_at(entity, start);
}

} // namespace

int command_textfit() {
    ResultBuffer snapang{}, orthomode{}, cmdecho{};
    bool saved_snapang = sds_getvar("snapang", &snapang) == HOST_OK;
    bool saved_orthomode = sds_getvar("orthomode", &orthomode) == HOST_OK;
    bool saved_cmdecho = sds_getvar("cmdecho", &cmdecho) == HOST_OK;
    EntityName entity = {0, 0};
    bool picked = single_pick_first(entity);

    set_short("cmdecho", 0);
    sds_command(VT_STRING, "_undo", VT_STRING, "_be", VT_NONE);

    if (!picked) {
        ResourceText prompt = load_text(kSelectPrompt);
        Point3 pick = {0, 0, 0};
        picked = sds_entsel(prompt.text, entity, pick) == HOST_OK;
    }
    ResultBuffer* list = picked ? sds_entget(entity) : nullptr;
    if (!list) {
        print_text(kNothingMessage);
    } else {
        ResultBuffer* type = node_of(list, 0);
        if (!type || !type->value.text || std::strcmp(type->value.text, "TEXT") != 0)
            print_text(kNotTextMessage);
        else
            fit_text(entity, list);
        sds_relrb(list);
    }

    if (saved_snapang) sds_setvar("snapang", &snapang);
    if (saved_orthomode) sds_setvar("orthomode", &orthomode);
    // Echo comes back only after the undo group is closed, or the host
    // would show its UNDO prompt.
    sds_command(VT_STRING, "_undo", VT_STRING, "_e", VT_NONE);
    if (saved_cmdecho) sds_setvar("cmdecho", &cmdecho);
    return HOST_OK;
}

} // namespace brisk::tools
