// MOCORO: move, copy, rotate and scale one selection about one base point,
// in any order, until the user exits. The host's own commands do the work;
// the base point follows the objects and a cross shows where it is.
#include "common/command_frame.h"
#include "edit/shared_base_point.h"
#include "host/commands.h"
#include "host/module_values.h"
#include "host/resources.h"
#include "host/sds.h"

#include <cstring>
#include <string>

namespace brisk::tools {

namespace {

enum : unsigned {
    kSelectMessage = 60898,
    kOperationPrompt = 60899,
    kMoveKeyword = 60900,
    kCopyKeyword = 60901,
    kRotateKeyword = 60902,
    kScaleKeyword = 60903,
    kBaseKeyword = 60904,
    kUndoKeyword = 60905,
    kExitKeyword = 60906,
    kBasePrompt = 60907,
    kMoveMessage = 60908,
    kCopyMessage = 60909,
    kRotateMessage = 60910,
    kScaleMessage = 60911,
};

// Tells undo() what to take back: Normal the drawing, Base the base point, Move both. A copy is
// recorded as Move. None and Undo take back nothing, so a second undo in a row only redraws.
enum class LastOperation { None, Move, Normal, Base, Undo };

void send_text(const char* a, const char* b) {
    sds_command(VT_STRING, a, VT_STRING, b, VT_NONE);
}

// A LINE begun and ended at once: brings the host back to its prompt
// after a command whose pause the user broke off.
void recover() {
    sds_command(VT_STRING, "_line", VT_STRING, "0,0", VT_STRING, "", VT_NONE);
}

// The size of one screen pixel in drawing units: VIEWSIZE is the height of
// the view, so it is shared out over the screen's height.
double pixel_size() {
    // A view 300 units high on a screen 600 pixels high gives 0.5. If either variable cannot be
    // read, or the height is not positive, the result is 1, which also keeps the division below
    // off zero.
    ResultBuffer view{}, screen{};
    if (sds_getvar("viewsize", &view) != HOST_OK || view.type != VT_REAL) return 1;
    if (sds_getvar("screensize", &screen) != HOST_OK || screen.value.point[1] <= 0) return 1;
    return view.value.real / screen.value.point[1];
}

void draw_cross() {
    // Offsets are pixels times s, so the cross has the same screen size whatever the zoom when it
    // is drawn: at 0.5 units per pixel the long arms reach 7.5 units.
    const double s = pixel_size();
    const double x = SharedBasePoint[0], y = SharedBasePoint[1], z = SharedBasePoint[2];
    const Point3 arms[4][2] = {{{x + 15 * s, y, z}, {x - 15 * s, y, z}},
                               {{x, y + 15 * s, z}, {x, y - 15 * s, z}},
                               {{x - 5 * s, y + 5 * s, z}, {x + 5 * s, y - 5 * s, z}},
                               {{x + 5 * s, y + 5 * s, z}, {x - 5 * s, y - 5 * s, z}}};
    for (const auto& arm : arms)
        sds_grdraw(arm[0], arm[1], 3, 0);
}

// The cross is made of temporary vectors, not entities. Regenerating wipes the old one, so the new
// one has to be drawn afterwards.
void regen() {
    sds_command(VT_STRING, "_.regen", VT_NONE);
    draw_cross();
}

void last_entity(EntityName name) {
    name[0] = name[1] = 0;
    sds_entlast(name);
}

// An empty keyword matches nothing; without that test a text that failed to load would match an
// answer left empty.
bool same_text(const char* typed, const ResourceText& keyword) {
    return keyword.text[0] != 0 && std::strcmp(typed, keyword.text) == 0;
}

// set_ is what the next operation works on; undo_set_ and undo_base_ are what undo() restores. One
// step is remembered, in last_. The sets are held by name, so copying one does not duplicate its
// members.
class Operations {
  public:
    explicit Operations(const SelectionSet selection) {
        copy_name(selection, set_);
        copy_name(selection, undo_set_);
        length_ = set_length(set_);
        copy_point(SharedBasePoint, undo_base_);
    }

    int32_t length() const { return length_; }
    void move();
    void copy();
    // Rotate and scale: the host command asks the user for the amount.
    void turn(const char* command, unsigned message);
    void base();
    void undo();
    void picked_base() { copy_point(SharedBasePoint, undo_base_); }

  private:
    // Adds the reference point's displacement: if it went from (2,3,0) to (7,4,0), the base point
    // shifts by (5,1,0).
    void follow(const Point3 before, const Point3 after) {
        for (int i = 0; i < 3; ++i)
            SharedBasePoint[i] += after[i] - before[i];
    }

    SelectionSet set_ = {0, 0};
    SelectionSet undo_set_ = {0, 0};
    int32_t length_ = 0;
    Point3 undo_base_ = {0, 0, 0};
    LastOperation last_ = LastOperation::None;
};

void Operations::move() {
    Point3 before;
    // Read before the host moves anything, since the displacement is measured from it. The last
    // member speaks for the whole set; if it has no reference point, the base point stays.
    bool had = member_reference_point(set_, length_ - 1, before);
    sds_printf("%s", load_text(kMoveMessage).text);
    send_text("_undo", "_m");
    // Made the pick-first set, so the command takes these objects without asking and the first
    // answer it reads is the base point.
    sds_sssetfirst(set_, set_);
    Point3 base;
    copy_point(SharedBasePoint, base);
    if (sds_command(VT_STRING, "_.move", VT_POINT3D, base, VT_STRING, "\\", VT_NONE) ==
        HOST_ERROR) {
        recover();
        send_text("_undo", "_b");
    } else {
        // base still holds the point from before the move, because follow() runs later.
        copy_point(base, undo_base_);
        last_ = LastOperation::Move;
    }
    Point3 after;
    if (had && member_reference_point(set_, length_ - 1, after)) follow(before, after);
    copy_name(set_, undo_set_);
}

void Operations::copy() {
    // The originals are saved before set_ is replaced by the copies, so undo() can return to them.
    copy_name(set_, undo_set_);
    EntityName first_new = {0, 0};
    last_entity(first_new);
    EntityName start = {0, 0};
    copy_name(first_new, start);
    Point3 before;
    bool had = member_reference_point(set_, length_ - 1, before);
    // Set before every copy, so undo takes back this copy and nothing before it.
    send_text("_undo", "_m");
    copy_point(SharedBasePoint, undo_base_);
    sds_sssetfirst(set_, set_);
    Point3 base;
    copy_point(SharedBasePoint, base);
    sds_command(VT_STRING, "_.copy", VT_STRING, "_m", VT_POINT3D, base, VT_NONE);
    const ResourceText message = load_text(kCopyMessage);
    bool copied = false;
    // One pass for each pause of the multiple copy. The mark was set once, before the loop, so
    // after three placements one undo takes back all three.
    while (command_active() == 33) {
        sds_printf("%s", message.text);
        EntityName last_before = {0, 0};
        last_entity(last_before);
        if (sds_command(VT_STRING, "\\", VT_NONE) == HOST_ERROR) {
            recover();
        } else {
            EntityName now = {0, 0};
            last_entity(now);
            // A new last entity shows that a copy was placed. An answer that places nothing leaves
            // the marker alone, so it stays just before the newest copy.
            if (!same_name(now, last_before)) {
                copy_name(last_before, first_new);
                copied = true;
            }
            last_ = LastOperation::Move;
        }
    }
    EntityName now = {0, 0};
    last_entity(now);
    if (!copied || same_name(now, start)) return;
    Point3 after;
    // Measured from the original to the newest entity, so after several placements the base point
    // lands at the last one, not at the sum of them all.
    if (had && reference_point(now, after)) follow(before, after);
    SelectionSet copies = {0, 0};
    // The marker precedes only the newest copy, so that copy becomes the next selection and
    // earlier ones stay where they were put.
    new_entities_after(first_new, length_, copies);
    copy_name(copies, set_);
    // The newest copy may hold fewer entities than the selection did.
    length_ = set_length(set_);
}

void Operations::turn(const char* command, unsigned message) {
    sds_printf("%s", load_text(message).text);
    send_text("_undo", "_m");
    sds_sssetfirst(set_, set_);
    Point3 base;
    copy_point(SharedBasePoint, base);
    if (sds_command(VT_STRING, command, VT_POINT3D, base, VT_STRING, "\\", VT_NONE) == HOST_ERROR) {
        recover();
        send_text("_undo", "_b");
    } else {
        // Rotating or scaling about the base point leaves that point in place, so nothing follows
        // here and undo() need only restore the drawing.
        last_ = LastOperation::Normal;
        copy_point(base, undo_base_);
    }
    copy_name(set_, undo_set_);
}

void Operations::base() {
    last_ = LastOperation::Base;
    // Undo goes back to the base point from before this pick.
    copy_point(SharedBasePoint, undo_base_);
    sds_getpoint(nullptr, load_text(kBasePrompt).text, SharedBasePoint);
    regen();
    copy_name(set_, undo_set_);
}

void Operations::undo() {
    if (last_ == LastOperation::Normal || last_ == LastOperation::Move) {
        // The drawing goes back before the length is read, so the count is that of the restored
        // set: after a copy, the originals again.
        send_text("_undo", "_b");
        copy_name(undo_set_, set_);
        length_ = set_length(set_);
    }
    if (last_ == LastOperation::Base || last_ == LastOperation::Move)
        copy_point(undo_base_, SharedBasePoint);
    last_ = LastOperation::Undo;
    regen();
}

} // namespace

int command_mocoro() {
    CommandFrame frame;
    frame.open();
    // A pick-first selection is taken as it is, as COPYM takes it.
    SelectionSet selection = {0, 0};
    if (sds_ssget("I", nullptr, nullptr, nullptr, selection) != HOST_OK ||
        set_length(selection) == 0) {
        if (selection[0] || selection[1]) sds_ssfree(selection);
        selection[0] = selection[1] = 0;
        sds_printf("%s", load_text(kSelectMessage).text);
        if (sds_ssget(nullptr, nullptr, nullptr, nullptr, selection) != HOST_OK)
            selection[0] = selection[1] = 0;
    }
    Operations work(selection);
    bool going = true;
    if (work.length() != 0) {
        going = sds_getpoint(nullptr, load_text(kBasePrompt).text, SharedBasePoint) == HOST_OK;
        if (going) work.picked_base();
    }
    draw_cross();
    if (work.length() == 0 || !going) return frame.close();

    const ResourceText move = load_text(kMoveKeyword), copy = load_text(kCopyKeyword),
                       rotate = load_text(kRotateKeyword), scale = load_text(kScaleKeyword),
                       base = load_text(kBaseKeyword), undo = load_text(kUndoKeyword),
                       exit = load_text(kExitKeyword);
    std::string keywords;
    // Joined by single blanks, as sds_initget expects; a blank inside one text would split it into
    // two keywords.
    for (const ResourceText* k : {&move, &copy, &rotate, &scale, &base, &undo, &exit}) {
        if (!keywords.empty()) keywords += ' ';
        keywords += k->text;
    }
    const ResourceText prompt = load_text(kOperationPrompt);
    while (going) {
        regen();
        // Repeated on every pass, because the keywords hold for the next input call only.
        sds_initget(0, keywords.c_str());
        char answer[256] = "";
        int status = sds_getkword(prompt.text, answer);
        // Enter, Esc and a host error leave the loop just as the exit keyword does; finished
        // operations stay in the drawing.
        if (status == HOST_NONE || status == HOST_CANCEL || status == HOST_ERROR ||
            same_text(answer, exit)) {
            going = false;
            break;
        }
        regen();
        if (same_text(answer, move))
            work.move();
        else if (same_text(answer, copy))
            work.copy();
        else if (same_text(answer, rotate))
            work.turn("_.rotate", kRotateMessage);
        else if (same_text(answer, scale))
            work.turn("_.scale", kScaleMessage);
        else if (same_text(answer, base))
            work.base();
        else if (same_text(answer, undo))
            work.undo();
    }
    return frame.close();
}

} // namespace brisk::tools
