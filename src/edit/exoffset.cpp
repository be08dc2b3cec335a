// EXOFFSET: offsets by a remembered distance or through points, one object
// after another; a multiple mode that offsets each result again, undo of the
// last offset, and options for the distance, the results' layer and the
// host's gap type. The host's OFFSET makes every offset.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "host/commands.h"
#include "host/resources.h"
#include "host/sds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brisk::tools {

namespace {

// Asks for a distance once, then alternates between picking an object and picking a side, and
// hands each offset to the host command. The source travels as the pick-first selection, so it
// must be set again before each prompt and each offset. Distance zero stands for through mode
// everywhere, and the distance and layer choice are shared globals that outlive a call. Each
// successful offset leaves one undo mark in the drawing and one remembered source in the call
// object; these two stacks must stay level, or undo would return to the wrong state.
enum : unsigned {
    kUndoKeyword = 60905,
    kThroughKeyword = 60930,
    kDistancePrompt = 60931,
    kCurrentKeyword = 60932,
    kSourceKeyword = 60933,
    kObjectPrompt = 60934,
    kOptionsKeyword = 60935,
    kSidePrompt = 60936,
    kMultipleKeyword = 60937,
    kThroughPrompt = 60938,
    kDistanceKeyword = 60939,
    kLayerKeyword = 60940,
    kGapKeyword = 60941,
    kOptionsPrompt = 60942,
    kLayerPrompt = 60943,
    kGapExtend = 60945,
    kGapFillet = 60946,
    kGapChamfer = 60947,
};

// Settings kept for as long as the module is loaded.
double ExoffsetDefaultDistance = 12.0; // 0: through mode
// The distance in use, zero for through mode. It is set from the prompt before any offset is made,
// so on the first call Enter turns this 0 into the default 12.
double ExoffsetDistance = 0.0;
// Holds the keyword's own text, not an index, because the offset step compares it with the loaded
// resource string.
char ExoffsetLayerOption[256] = "";
unsigned char ExoffsetFirstCall = 1;

std::string text(unsigned id) {
    return load_text(id).text;
}

// An empty resource string matches nothing; otherwise a string that failed to load would equal an
// empty answer and select its option.
bool is(const char* typed, unsigned id) {
    std::string k = text(id);
    return !k.empty() && k == typed;
}

// The callers pass names with an underscore and a dot, so the host takes the English, built-in
// command even when it is localised or the command is redefined.
void send(const char* a, const char* b) {
    sds_command(VT_STRING, a, VT_STRING, b, VT_NONE);
}

// The name is cleared first, so a failed lookup yields the null name 0,0 and not whatever the
// caller's variable held.
void last_entity(EntityName name) {
    name[0] = name[1] = 0;
    sds_entlast(name);
}

// Whether the last pick found nothing under the pick box (ERRNO 7), as
// opposed to Enter.
bool missed() {
    ResultBuffer e{};
    return sds_getvar("ERRNO", &e) == HOST_OK && e.type == VT_SHORT && e.value.int16 == 7;
}

bool same(const EntityName a, const EntityName b) {
    return a[0] == b[0] && a[1] == b[1];
}

// Makes `entity` the pick-first selection, alone. The host keeps using the
// set, so the one before is let go only now.
class Pickfirst {
  public:
    ~Pickfirst() { release(); }
    void make(const EntityName entity) {
        release();
        sds_ssadd(entity, nullptr, set_);
        sds_sssetfirst(set_, set_);
    }

  private:
    void release() {
        // Only a set that exists is freed; zeroing the name afterwards keeps the destructor from
        // freeing it twice.
        if (set_[0] || set_[1]) sds_ssfree(set_);
        set_[0] = set_[1] = 0;
    }
    SelectionSet set_ = {0, 0};
};

// The distance prompt; false (and nothing changed) when it was not answered.
bool ask_distance() {
    std::string through = text(kThroughKeyword);
    // Bits 2 and 4 refuse zero and negative distances, so zero can only come from the through
    // keyword. Enter stays allowed and arrives as HOST_NONE.
    sds_initget(6, through.c_str());
    char shown[64] = "";
    if (ExoffsetDefaultDistance == 0)
        std::snprintf(shown, sizeof shown, "%s", through.c_str());
    else
        sds_rtos(ExoffsetDefaultDistance, -1, -1, shown);
    std::string prompt = text(kDistancePrompt) + " <" + shown + ">:";
    double typed = ExoffsetDistance;
    int rc = sds_getdist(nullptr, prompt.c_str(), &typed);
    if (rc == HOST_OK) {
        ExoffsetDistance = typed;
        ExoffsetDefaultDistance = typed;
        return true;
    }
    if (rc == HOST_KEYWORD) {
        ExoffsetDistance = 0;
        ExoffsetDefaultDistance = 0;
        return true;
    }
    // Enter accepts the value shown in the brackets. If that is the through keyword, the default
    // is 0 and through mode stays on.
    if (rc == HOST_NONE) {
        ExoffsetDistance = ExoffsetDefaultDistance;
        return true;
    }
    return false;
}

void exoffset_options() {
    for (;;) {
        std::string keys =
            text(kDistanceKeyword) + " " + text(kLayerKeyword) + " " + text(kGapKeyword);
        // Keywords apply to the next input call only, so they are set again on each round. Enter
        // or Esc at this prompt leaves the loop.
        sds_initget(0, keys.c_str());
        std::string prompt = text(kOptionsPrompt) + " [" + text(kDistanceKeyword) + "/" +
                             text(kLayerKeyword) + "/" + text(kGapKeyword) + "]:";
        char answer[256] = "";
        if (sds_getkword(prompt.c_str(), answer) != HOST_OK) return;
        if (is(answer, kDistanceKeyword)) {
            ask_distance();
        } else if (is(answer, kLayerKeyword)) {
            std::string lk = text(kSourceKeyword) + " " + text(kCurrentKeyword);
            sds_initget(0, lk.c_str());
            std::string lp = text(kLayerPrompt) + " [" + text(kSourceKeyword) + "/" +
                             text(kCurrentKeyword) + "] <" + ExoffsetLayerOption + ">:";
            char layer[256] = "";
            if (sds_getkword(lp.c_str(), layer) == HOST_OK)
                std::snprintf(ExoffsetLayerOption, sizeof ExoffsetLayerOption, "%s", layer);
        } else if (is(answer, kGapKeyword)) {
            ResultBuffer g{};
            int gap = 0;
            if (sds_getvar("OFFSETGAPTYPE", &g) == HOST_OK && g.type == VT_SHORT)
                gap = std::clamp<int>(g.value.int16, 0, 2);
            const unsigned kinds[3] = {kGapExtend, kGapFillet, kGapChamfer};
            std::string gk = text(kinds[0]) + " " + text(kinds[1]) + " " + text(kinds[2]);
            sds_initget(0, gk.c_str());
            std::string gp = text(kGapKeyword) + " [" + text(kinds[0]) + "/" + text(kinds[1]) +
                             "/" + text(kinds[2]) + "] <" + text(kinds[gap]) + ">:";
            char kind[256] = "";
            if (sds_getkword(gp.c_str(), kind) == HOST_OK)
                for (int k = 0; k < 3; ++k)
                    if (is(kind, kinds[k])) {
                        ResultBuffer v{};
                        v.type = VT_SHORT;
                        // The position in the array is the value stored, so the order of kinds
                        // must match the host's numbering: picking the second name writes 1.
                        v.value.int16 = static_cast<int16_t>(k);
                        sds_setvar("OFFSETGAPTYPE", &v);
                    }
        }
    }
}

// Gives `entity` the current layer.
void to_current_layer(const EntityName entity) {
    ResultBuffer clayer{};
    if (sds_getvar("CLAYER", &clayer) != HOST_OK || clayer.type != VT_STRING) return;
    std::string layer = clayer.value.text ? clayer.value.text : "";
    // The host allocated this string for the caller; it is copied above and freed here, before any
    // of the later returns.
    if (clayer.value.text) sds_free(clayer.value.text);
    ResultBuffer* list = sds_entget(entity);
    if (!list) return;
    // Group 8 of an entity's data list holds its layer name.
    if (ResultBuffer* node = node_of(list, 8)) {
        set_node_text(node, layer);
        sds_entmod(list);
    }
    sds_relrb(list);
}

class OffsetCall {
  public:
    void run(EntityName preselected, bool has_preselected);

  private:
    // One offset of the source towards `p`; true when it made something.
    bool offset_once(const Point3 p);
    // Takes back the last offset; the source goes back to what it was made from.
    void undo();
    void multiple();
    std::string side_prompt(bool with_multiple) const;

    // The object the next offset starts from. In multiple mode it moves on to each new result.
    EntityName source_ = {0, 0};
    Pickfirst pickfirst_;
    // Stored as pairs because an EntityName is an array, which a vector cannot hold as an element.
    std::vector<std::pair<int64_t, int64_t>> sources_; // of each offset still undoable
};

bool OffsetCall::offset_once(const Point3 p) {
    EntityName before = {0, 0};
    last_entity(before);
    // The mark comes before the offset and the layer change, so one step back to it removes both.
    send("_.undo", "_m");
    // The offset commands below name no object; they rely on the source being selected here.
    pickfirst_.make(source_);
    if (ExoffsetDistance != 0)
        sds_command(VT_STRING, "_.offset", VT_REAL, ExoffsetDistance, VT_POINT3D, p, VT_STRING, "",
                    VT_NONE);
    else
        sds_command(VT_STRING, "_.offset", VT_STRING, "Through", VT_POINT3D, p, VT_STRING, "",
                    VT_NONE);
    EntityName after = {0, 0};
    last_entity(after);
    // No new last entity means the offset failed. Going back to the mark removes it again, so
    // marks and remembered sources stay equal in number.
    if (same(after, before)) {
        send("_.undo", "_b");
        return false;
    }
    sources_.push_back({source_[0], source_[1]});
    if (std::strcmp(ExoffsetLayerOption, text(kCurrentKeyword).c_str()) == 0) {
        // Every entity the offset made, not only the last.
        EntityName e = {before[0], before[1]};
        EntityName next = {0, 0};
        while (sds_entnext(e, next) == HOST_OK) {
            to_current_layer(next);
            // The walk starts just after the entity that was last before the offset and ends at
            // the new last one, so older entities are not visited.
            if (same(next, after)) break;
            e[0] = next[0];
            e[1] = next[1];
        }
    }
    return true;
}

void OffsetCall::undo() {
    // With nothing remembered there is no mark of this call left, and going back would reach into
    // earlier work.
    if (sources_.empty()) return;
    send("_.undo", "_b");
    // In multiple mode, offsetting A to B and B to C remembers A, B while C is the source. One
    // undo removes C and makes B the source again, a second removes B and returns to A.
    source_[0] = sources_.back().first;
    source_[1] = sources_.back().second;
    sources_.pop_back();
}

// Built anew for each prompt, because the options can switch between a distance and through mode
// in between.
std::string OffsetCall::side_prompt(bool with_multiple) const {
    std::string p = text(ExoffsetDistance != 0 ? kSidePrompt : kThroughPrompt) + " [";
    if (with_multiple) p += text(kMultipleKeyword) + "/";
    return p + text(kOptionsKeyword) + "/" + text(kUndoKeyword) + "]:";
}

void OffsetCall::multiple() {
    for (;;) {
        pickfirst_.make(source_);
        std::string keys = text(kOptionsKeyword) + " " + text(kUndoKeyword);
        sds_initget(0, keys.c_str());
        Point3 p = {0, 0, 0};
        int rc = sds_getpoint(nullptr, side_prompt(false).c_str(), p);
        if (rc == HOST_OK) {
            // The source advances only when something was made; after a failed offset the same
            // object is asked about again.
            if (offset_once(p)) last_entity(source_);
            continue;
        }
        if (rc != HOST_KEYWORD) return;
        char typed[256] = "";
        // The prompt only reports that a keyword was given; its text has to be fetched here,
        // before another prompt replaces it.
        sds_getinput(typed);
        if (is(typed, kOptionsKeyword))
            exoffset_options();
        else if (is(typed, kUndoKeyword))
            undo();
    }
}

void OffsetCall::run(EntityName preselected, bool has_preselected) {
    if (!ask_distance()) return;
    for (;;) {
        // The object.
        if (has_preselected) {
            // The preselected object serves the first round only; later rounds ask for one.
            has_preselected = false;
            source_[0] = preselected[0];
            source_[1] = preselected[1];
        } else {
            std::string keys = text(kOptionsKeyword) + " " + text(kUndoKeyword);
            sds_initget(0, keys.c_str());
            std::string prompt = text(kObjectPrompt) + " [" + text(kOptionsKeyword) + "/" +
                                 text(kUndoKeyword) + "]:";
            Point3 pick = {0, 0, 0};
            EntityName picked = {0, 0};
            int rc = sds_entsel(prompt.c_str(), picked, pick);
            if (rc == HOST_KEYWORD) {
                char typed[256] = "";
                sds_getinput(typed);
                if (is(typed, kOptionsKeyword))
                    exoffset_options();
                else if (is(typed, kUndoKeyword))
                    undo();
                continue;
            }
            if (rc == HOST_ERROR && missed()) continue; // a miss asks again
            if (rc != HOST_OK) return;                  // Enter, Esc
            source_[0] = picked[0];
            source_[1] = picked[1];
        }
        // The side, for this source.
        for (;;) {
            pickfirst_.make(source_);
            std::string keys =
                text(kOptionsKeyword) + " " + text(kUndoKeyword) + " " + text(kMultipleKeyword);
            sds_initget(0, keys.c_str());
            Point3 p = {0, 0, 0};
            int rc = sds_getpoint(nullptr, side_prompt(true).c_str(), p);
            if (rc == HOST_OK) {
                // The result is not needed: whether or not something was made, the next step is to
                // ask for another object.
                offset_once(p);
                break;
            }
            // Enter or Esc here drops this object and returns to the object prompt; the command
            // itself ends there.
            if (rc != HOST_KEYWORD) break;
            char typed[256] = "";
            sds_getinput(typed);
            if (is(typed, kMultipleKeyword)) {
                multiple();
                break;
            }
            if (is(typed, kOptionsKeyword)) {
                exoffset_options();
                continue;
            }
            if (is(typed, kUndoKeyword)) {
                // The next side prompt works on the source that undo restored, which may be
                // another object than the one just picked.
                undo();
                continue;
            }
            break;
        }
    }
}

} // namespace

int command_exoffset() {
    SelectionSet first = {0, 0};
    EntityName preselected = {0, 0};
    bool has_preselected = false;
    // "I" fetches what was selected before the command started. With three objects selected, only
    // the first is used.
    if (sds_ssget("I", nullptr, nullptr, nullptr, first) == HOST_OK) {
        int32_t n = 0;
        sds_sslength(first, &n);
        if (n > 0 && sds_ssname(first, 0, preselected) == HOST_OK) has_preselected = true;
        sds_ssfree(first);
    }
    CommandFrame frame;
    frame.open();
    if (ExoffsetFirstCall) {
        // The default is a resource string, so it is filled in on the first call; later calls keep
        // the user's choice.
        std::snprintf(ExoffsetLayerOption, sizeof ExoffsetLayerOption, "%s",
                      text(kCurrentKeyword).c_str());
        ExoffsetFirstCall = 0;
    }
    // A new object for each call starts with no remembered sources, so undo cannot go back past
    // this command. It still holds its selection set while the frame closes, as it is destroyed
    // after the return value is computed.
    OffsetCall call;
    call.run(preselected, has_preselected);
    return frame.close();
}

} // namespace brisk::tools
