// COPYM: copy a selection again and again, each copy placed from the one
// before; with repeat, divide, measure, three kinds of array in a turned UCS,
// and undo of the last copying cycle. The host's COPY makes every copy.
#include "common/command_frame.h"
#include "common/entity_helpers.h"
#include "edit/shared_base_point.h"
#include "host/commands.h"
#include "host/module_values.h"
#include "host/resources.h"
#include "host/sds.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brisk::tools {

namespace {

enum : unsigned {
    kSelectMessage = 60898,
    kBasePrompt = 60907,
    kDragPrompt = 60912,
    kRepeatKeyword = 60913,
    kDivideKeyword = 60914,
    kMeasureKeyword = 60915,
    kArrayKeyword = 60916,
    kUndoKeyword = 60917,
    kDivideEndPrompt = 60918,
    kDivideCountPrompt = 60919,
    kMeasureEndPrompt = 60920,
    kMeasureSpacingPrompt = 60921,
    kArrayKindPrompt = 60922,
    kFreeKeyword = 60923,
    kAnglePrompt = 60924,
    kCellPrompt = 60925,
    kFreeMessage = 60926,
    kExtentPrompt = 60927,
    kColumnsPrompt = 60928,
    kRowsPrompt = 60929,
};

// More copies than this in one branch are refused: a tiny spacing or cell
// would otherwise keep the host copying for hours.
constexpr double kMostCopies = 100000;

const char kTemporaryUcs[] = "brisk_copym_ucs";

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

const char* const kGridVariables[] = {"gridmode", "gridunit", "snapmode", "snapunit"};

void redraw_screen() {
    sds_redraw(nullptr, 1);
}

void send_text(const char* a, const char* b) {
    sds_command(VT_STRING, a, VT_STRING, b, VT_NONE);
}

void set_short(const char* name, int value) {
    ResultBuffer v{};
    v.type = VT_SHORT;
    v.value.int16 = static_cast<int16_t>(value);
    sds_setvar(name, &v);
}

void set_point2(const char* name, double x, double y) {
    ResultBuffer v{};
    v.type = VT_POINT;
    v.value.point[0] = x;
    v.value.point[1] = y;
    sds_setvar(name, &v);
}

bool too_many(double copies) {
    if (copies <= kMostCopies) return false;
    char line[256];
    std::snprintf(line, sizeof line, "%.0f copies are too many for one step (at most %.0f).\n",
                  copies, kMostCopies);
    sds_printf("%s", line);
    return true;
}

bool same_text(const char* typed, const ResourceText& keyword) {
    return keyword.text[0] != 0 && std::strcmp(typed, keyword.text) == 0;
}

// The base point and the working set at the start and after each cycle
// that copied; undo and repeat read it.
struct Step {
    Point3 base;
    SelectionSet set;
};

class CopyCall {
  public:
    explicit CopyCall(const SelectionSet selection);
    ~CopyCall();
    void run();

  private:
    // A copying cycle: its own undo group and the last-entity marker.
    void begin_cycle();
    // The mark undo goes back to, just before a cycle's first copy.
    void set_mark();
    // A cycle that set its mark and made nothing takes the mark back (and
    // with it what the cycle did since), so the marks stay in step with the
    // history.
    void drop_empty_mark();
    // Closes the cycle's group; the base point, the reference point and the
    // working set follow the newest copy when the cycle made one.
    void end_cycle();
    bool created() const;
    void copy_to(const Point3 from, const Point3 to);
    // `count` copies spread evenly from `base` up to `end`, the last at `end`.
    void spread_to(const Point3 base, const Point3 end, int count);

    void plain_copy(const Point3 to);
    void divide();
    void measure();
    void undo();
    void repeat();
    void array();
    // The three array kinds, in the temporary UCS; each gets the cell.
    void free_array(Point3 cell);
    void fill_array(Point3 cell);
    void count_array(const Point3 cell);
    void copy_multiple_at_origin();

    SelectionSet working_ = {0, 0};
    int32_t length_ = 0;
    Point3 reference_ = {0, 0, 0};
    bool has_reference_ = false;
    std::vector<Step> history_;
    EntityName marker_ = {0, 0};
    EntityName cycle_start_ = {0, 0};
    bool marked_ = false;
    double degrees_ = 0;
};

void last_entity(EntityName name) {
    name[0] = name[1] = 0;
    sds_entlast(name);
}

CopyCall::CopyCall(const SelectionSet selection) {
    copy_name(selection, working_);
    length_ = set_length(working_);
    has_reference_ = member_reference_point(working_, length_ - 1, reference_);
}

CopyCall::~CopyCall() {
    // Every set the call made or took is let go; the history may hold the
    // working set too.
    std::vector<const int32_t*> freed;
    auto release = [&](int32_t* set) {
        for (const int32_t* f : freed)
            if (same_name(f, set)) return;
        freed.push_back(set);
        if (set[0] || set[1]) sds_ssfree(set);
    };
    for (Step& s : history_)
        release(s.set);
    release(working_);
}

void CopyCall::begin_cycle() {
    last_entity(marker_);
    copy_name(marker_, cycle_start_);
    marked_ = false;
    send_text("_.undo", "_be");
}

void CopyCall::set_mark() {
    send_text("_undo", "_m");
    marked_ = true;
}

bool CopyCall::created() const {
    EntityName now = {0, 0};
    last_entity(now);
    return !same_name(now, cycle_start_);
}

void CopyCall::drop_empty_mark() {
    if (marked_ && !created()) {
        send_text("_.undo", "_b");
        marked_ = false;
    }
}

void CopyCall::copy_to(const Point3 from, const Point3 to) {
    sds_sssetfirst(working_, working_);
    last_entity(marker_);
    sds_command(VT_STRING, "_.copy", VT_POINT3D, from, VT_POINT3D, to, VT_NONE);
    // COPY in its multiple mode waits for more points: end it here, or the
    // next script would be taken as its next point.
    end_waiting_command();
}

void CopyCall::end_cycle() {
    drop_empty_mark();
    send_text("_.undo", "_e");
    if (!marked_ || !created()) return;
    Point3& base = SharedBasePoint;
    EntityName newest = {0, 0};
    last_entity(newest);
    Point3 now = {0, 0, 0};
    if (reference_point(newest, now)) {
        if (has_reference_)
            for (int i = 0; i < 3; ++i)
                base[i] += now[i] - reference_[i];
        copy_point(now, reference_);
        has_reference_ = true;
    }
    SelectionSet copies = {0, 0};
    new_entities_after(marker_, length_, copies);
    copy_name(copies, working_);
    Step step;
    copy_point(base, step.base);
    copy_name(working_, step.set);
    history_.push_back(step);
}

void CopyCall::plain_copy(const Point3 to) {
    begin_cycle();
    set_mark();
    copy_to(SharedBasePoint, to);
    end_cycle();
}

void CopyCall::divide() {
    begin_cycle();
    Point3 base;
    copy_point(SharedBasePoint, base);
    Point3 end = {0, 0, 0};
    int count = 0;
    if (sds_getpoint(base, load_text(kDivideEndPrompt).text, end) == HOST_OK) {
        sds_initget(INIT_NO_ZERO | INIT_NO_NEGATIVE, nullptr);
        if (sds_getint(load_text(kDivideCountPrompt).text, &count) == HOST_OK && count > 0 &&
            !too_many(count)) {
            spread_to(base, end, count);
        }
    }
    end_cycle();
}

void CopyCall::spread_to(const Point3 base, const Point3 end, int count) {
    set_mark();
    for (int i = 1; i <= count; ++i) {
        Point3 to;
        for (int k = 0; k < 3; ++k)
            to[k] = base[k] + (end[k] - base[k]) * i / count;
        copy_to(base, to);
    }
}

void CopyCall::measure() {
    begin_cycle();
    Point3 base;
    copy_point(SharedBasePoint, base);
    Point3 end = {0, 0, 0};
    double spacing = 0;
    if (sds_getpoint(base, load_text(kMeasureEndPrompt).text, end) == HOST_OK) {
        // A spacing of zero or less would divide by zero: the prompt refuses it.
        sds_initget(INIT_NO_ZERO | INIT_NO_NEGATIVE, nullptr);
        if (sds_getdist(nullptr, load_text(kMeasureSpacingPrompt).text, &spacing) == HOST_OK &&
            spacing > 0) {
            double reach = std::hypot(end[0] - base[0], end[1] - base[1]);
            double fits = std::trunc(reach / spacing);
            if (reach > spacing && !too_many(fits)) {
                spread_to(base, end, static_cast<int>(fits));
            }
        }
    }
    end_cycle();
}

void CopyCall::undo() {
    // Only a cycle of this call that copied has a mark to go back to.
    if (history_.size() < 2) return;
    send_text("_.undo", "_b");
    Step gone = history_.back();
    history_.pop_back();
    const Step& before = history_.back();
    for (int i = 0; i < 3; ++i)
        reference_[i] += before.base[i] - gone.base[i];
    copy_point(before.base, SharedBasePoint);
    copy_name(before.set, working_);
    if (!same_name(gone.set, before.set) && (gone.set[0] || gone.set[1])) sds_ssfree(gone.set);
}

void CopyCall::repeat() {
    if (history_.size() < 2) return;
    const Point3& previous = history_[history_.size() - 2].base;
    Point3 from, to;
    copy_point(SharedBasePoint, from);
    for (int i = 0; i < 3; ++i)
        to[i] = from[i] + (from[i] - previous[i]);
    begin_cycle();
    set_mark();
    copy_to(from, to);
    end_cycle();
}

int rectangle_callback(Point3 point, Matrix4 /*matrix*/) {
    redraw_screen();
    const double x = point[0], y = point[1], z = point[2];
    const Point3 corners[4][2] = {{{x, 0, z}, {x, y, z}},
                                  {{x, 0, z}, {0, 0, 0}},
                                  {{0, y, z}, {x, y, z}},
                                  {{0, y, z}, {0, 0, 0}}};
    for (const auto& side : corners)
        sds_grdraw(side[0], side[1], 255, 0);
    return HOST_OK;
}

int drag_callback(Point3 point, Matrix4 matrix) {
    const Point3& base = SharedBasePoint;
    ResultBuffer ortho{};
    if (sds_getvar("orthomode", &ortho) == HOST_OK && ortho.type == VT_SHORT &&
        ortho.value.int16 != 0) {
        double dx = point[0] - base[0], dy = point[1] - base[1];
        if (std::fabs(dy) > std::fabs(dx))
            point[0] = base[0];
        else
            point[1] = base[1];
    }
    redraw_screen();
    sds_grdraw(base, point, 255, 0);
    for (int i = 0; i < 3; ++i)
        matrix[i][3] = point[i] - base[i];
    return HOST_OK;
}

void CopyCall::copy_multiple_at_origin() {
    const Point3 origin = {0, 0, 0};
    sds_sssetfirst(working_, working_);
    sds_command(VT_STRING, "_.copy", VT_STRING, "_m", VT_POINT3D, origin, VT_NONE);
}

// The grid and snap settings a free or fill array changes, and gives back.
class GridSettings {
  public:
    GridSettings() {
        for (int i = 0; i < 4; ++i)
            saved_[i] = sds_getvar(kGridVariables[i], &values_[i]) == HOST_OK;
    }
    ~GridSettings() {
        for (int i = 0; i < 4; ++i)
            if (saved_[i]) sds_setvar(kGridVariables[i], &values_[i]);
    }
    GridSettings(const GridSettings&) = delete;
    GridSettings& operator=(const GridSettings&) = delete;

    // Grid and snap on, at the cell's size.
    static void use_cell(const Point3 cell) {
        set_short("gridmode", 1);
        set_short("snapmode", 1);
        set_point2("snapunit", cell[0], cell[1]);
        set_point2("gridunit", cell[0], cell[1]);
        redraw_screen();
    }

  private:
    ResultBuffer values_[4] = {};
    bool saved_[4] = {};
};

void CopyCall::free_array(Point3 cell) {
    for (int i = 0; i < 3; ++i)
        cell[i] = std::fabs(cell[i]);
    if (cell[0] == 0 || cell[1] == 0) return;
    {
        GridSettings grid;
        GridSettings::use_cell(cell);
        copy_multiple_at_origin();
        const ResourceText message = load_text(kFreeMessage);
        while (command_active() == 33) {
            sds_printf("%s", message.text);
            EntityName before = {0, 0};
            last_entity(before);
            if (sds_command(VT_STRING, "\\", VT_NONE) == HOST_ERROR)
                sds_command(VT_STRING, "_line", VT_STRING, "0,0", VT_STRING, "", VT_NONE);
            EntityName after = {0, 0};
            last_entity(after);
            if (!same_name(after, before)) copy_name(before, marker_);
        }
        end_waiting_command();
    }
}

void CopyCall::fill_array(Point3 cell) {
    GridSettings grid;
    for (int i = 0; i < 3; ++i)
        cell[i] = std::fabs(cell[i]);
    GridSettings::use_cell(cell);
    Point3 extent = {0, 0, 0};
    const SelectionSet none = {0, 0};
    sds_draggen(none, load_text(kExtentPrompt).text, 0, rectangle_callback, extent);
    // A cell of zero width or height fits no number of times.
    if (cell[0] == 0 || cell[1] == 0) return;
    double columns = std::trunc(extent[0] / cell[0]), rows = std::trunc(extent[1] / cell[1]);
    // The grid grows towards the extent.
    if (columns < 0) cell[0] = -cell[0], columns = -columns;
    if (rows < 0) cell[1] = -cell[1], rows = -rows;
    double copies = (columns + 1) * (rows + 1) - 1;
    if (copies < 1 || too_many(copies)) return;
    copy_multiple_at_origin();
    for (int i = 0; i <= int(columns); ++i)
        for (int j = 0; j <= int(rows); ++j) {
            if (i == 0 && j == 0) continue;
            last_entity(marker_);
            const Point3 to = {i * cell[0], j * cell[1], 0};
            sds_command(VT_POINT3D, to, VT_NONE);
        }
    end_waiting_command();
}

void CopyCall::count_array(const Point3 cell) {
    redraw_screen();
    int columns = 0, rows = 0;
    sds_initget(INIT_NO_NULL | INIT_NO_ZERO | INIT_NO_NEGATIVE, nullptr);
    if (sds_getint(load_text(kColumnsPrompt).text, &columns) != HOST_OK) return;
    sds_initget(INIT_NO_NULL | INIT_NO_ZERO | INIT_NO_NEGATIVE, nullptr);
    if (sds_getint(load_text(kRowsPrompt).text, &rows) != HOST_OK) return;
    // Copies on a cell of zero width or height would all lie on each other.
    if (cell[0] == 0 || cell[1] == 0) return;
    double copies = double(columns) * double(rows) - 1;
    if (copies < 1 || too_many(copies)) return;
    copy_multiple_at_origin();
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            if (i == 0 && j == 0) continue;
            last_entity(marker_);
            const Point3 to = {i * cell[0], j * cell[1], 0};
            sds_command(VT_POINT3D, to, VT_NONE);
        }
    end_waiting_command();
}

void CopyCall::array() {
    begin_cycle();
    const ResourceText free_kind = load_text(kFreeKeyword);
    const ResourceText fill_kind = load_text(kMeasureKeyword);
    const ResourceText count_kind = load_text(kDivideKeyword);
    std::string kinds = std::string(free_kind.text) + " " + fill_kind.text + " " + count_kind.text;
    sds_initget(0, kinds.c_str());
    char answer[256] = "";
    int status = sds_getkword(load_text(kArrayKindPrompt).text, answer);
    if (status == HOST_NONE) std::snprintf(answer, sizeof answer, "%s", free_kind.text);
    bool is_free = status != HOST_CANCEL && same_text(answer, free_kind);
    bool is_fill = status != HOST_CANCEL && same_text(answer, fill_kind);
    bool is_count = status != HOST_CANCEL && same_text(answer, count_kind);
    if (is_free || is_fill || is_count) {
        // The mark comes before the temporary UCS is saved: undo then takes
        // back the copies and the UCS steps around them together, and leaves
        // the user's UCS and no named one.
        set_mark();
        sds_initget(0, nullptr);
        sds_command(VT_STRING, "_.ucs", VT_STRING, "_s", VT_STRING, kTemporaryUcs, VT_NONE);
        Point3 base;
        copy_point(SharedBasePoint, base);
        double angle = 0;
        int got = sds_getangle(base, load_text(kAnglePrompt).text, &angle);
        if (got == HOST_NONE) angle = 0;
        if (got == HOST_OK || got == HOST_NONE) {
            degrees_ = angle * kDegreesPerRadian;
            // Origin at the base point, axes kept; then turned about z.
            sds_command(VT_STRING, "ucs", VT_STRING, "3", VT_POINT3D, base, VT_STRING, "",
                        VT_STRING, "", VT_NONE);
            sds_command(VT_STRING, "ucs", VT_STRING, "z", VT_REAL, degrees_, VT_NONE);
            Point3 cell = {0, 0, 0};
            const SelectionSet none = {0, 0};
            if (sds_draggen(none, load_text(kCellPrompt).text, 0, rectangle_callback, cell) ==
                HOST_OK) {
                if (is_free) free_array(cell);
                if (is_fill) fill_array(cell);
                if (is_count) count_array(cell);
                sds_command(VT_STRING, "ucs", VT_STRING, "z", VT_REAL, -degrees_, VT_NONE);
            }
        }
        sds_command(VT_STRING, "_.ucs", VT_STRING, "_r", VT_STRING, kTemporaryUcs, VT_NONE);
        sds_command(VT_STRING, "_.ucs", VT_STRING, "_d", VT_STRING, kTemporaryUcs, VT_NONE);
        redraw_screen();
    }
    // Followed only now, with the user's UCS back in force.
    end_cycle();
}

void CopyCall::run() {
    if (length_ == 0) return;
    if (sds_getpoint(nullptr, load_text(kBasePrompt).text, SharedBasePoint) != HOST_OK) return;
    Step start;
    copy_point(SharedBasePoint, start.base);
    copy_name(working_, start.set);
    history_.push_back(start);

    const ResourceText repeat_word = load_text(kRepeatKeyword);
    const ResourceText divide_word = load_text(kDivideKeyword);
    const ResourceText measure_word = load_text(kMeasureKeyword);
    const ResourceText array_word = load_text(kArrayKeyword);
    const ResourceText undo_word = load_text(kUndoKeyword);
    const std::string keywords = std::string(repeat_word.text) + " " + divide_word.text + " " +
                                 measure_word.text + " " + array_word.text + " " + undo_word.text;
    const ResourceText prompt = load_text(kDragPrompt);
    int failures = 0;
    for (;;) {
        sds_initget(INIT_ARBITRARY, keywords.c_str());
        Point3 to = {0, 0, 0};
        int status = sds_draggen(working_, prompt.text, 0, drag_callback, to);
        if (status == HOST_NONE || status == HOST_CANCEL) break;
        // A host that keeps failing the prompt would never let the loop end.
        failures = status == HOST_ERROR ? failures + 1 : 0;
        if (failures > 3) break;
        if (status == HOST_OK) {
            plain_copy(to);
        } else if (status == HOST_KEYWORD) {
            redraw_screen();
            char typed[256] = "";
            sds_getinput(typed);
            if (same_text(typed, divide_word))
                divide();
            else if (same_text(typed, measure_word))
                measure();
            else if (same_text(typed, undo_word))
                undo();
            else if (same_text(typed, array_word))
                array();
            else if (same_text(typed, repeat_word))
                repeat();
        }
    }
}

} // namespace

int command_copym() {
    CommandFrame frame;
    frame.echo_off();
    SelectionSet selection = {0, 0};
    if (sds_ssget("I", nullptr, nullptr, nullptr, selection) != HOST_OK)
        selection[0] = selection[1] = 0;
    frame.begin_undo();
    if (set_length(selection) == 0) {
        if (selection[0] || selection[1]) sds_ssfree(selection);
        selection[0] = selection[1] = 0;
        sds_printf("%s", load_text(kSelectMessage).text);
        if (sds_ssget(nullptr, nullptr, nullptr, nullptr, selection) != HOST_OK)
            selection[0] = selection[1] = 0;
    }
    {
        CopyCall call(selection);
        call.run();
    }
    return frame.close();
}

} // namespace brisk::tools
