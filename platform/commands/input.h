// Reading what a user types at a prompt: points, distances, angles, reals,
// integers and keywords, with the CAD command line's notations and the
// sds_initget flags. Pure text to values; no input or output.
#pragma once

#include "drawing/group.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brisk::commands {

// sds_initget flags this layer applies.
enum InitGetFlag : int {
    kNoNull = 1,
    kNoZero = 2,
    kNoNegative = 4,
    kFlatDistance = 64,    // distances between points ignore z
    kArbitraryInput = 128, // unparsable text comes back as keyword text
};

// AUNITS (0 degrees, 1 deg/min/sec, 2 grads, 3 radians, 4 surveyor's),
// ANGBASE (radians) and ANGDIR (true: clockwise).
struct AngleUnits {
    int aunits = 0;
    double angbase = 0;
    bool clockwise = false;
};

// A value or the message telling the user why the text is not one.
template <class T> struct Parsed {
    std::optional<T> value;
    std::string error;

    static Parsed ok(T v) { return {std::move(v), {}}; }
    static Parsed fail(std::string e) { return {std::nullopt, std::move(e)}; }
    explicit operator bool() const { return value.has_value(); }
};

// "1.5", "1e3", ".5", "-2", fractions "3/4" and "2-3/4"; with LUNITS 3 or 4
// also feet and inches: 1'-6", 1'6-1/2", 6", 2'. Lengths are in inches then.
Parsed<double> parse_real(std::string_view text, int lunits = 2);
// A whole number in the range of a 16-bit signed integer.
Parsed<int> parse_integer(std::string_view text);

// An angle as typed, in radians: a plain number is in the drawing's AUNITS
// (surveyor's counts as degrees); "45d30'15\"", "50g" and "1.2r" name their
// units; with AUNITS 4 also bearings "N45d30'E", "S 10 W", "E". Bearings are
// directions already (absolute = true); other angles are measured from
// ANGBASE in the ANGDIR sense. A leading "<" is ignored.
struct TypedAngle {
    double radians = 0;
    bool absolute = false;
};
Parsed<TypedAngle> parse_angle(std::string_view text, int aunits);
// A plain number in the given AUNITS, in radians, as parse_angle reads it.
double number_as_angle(double v, int aunits);
// The direction, counter-clockwise from the x axis, that a typed angle
// means; in [0, 2pi).
double typed_angle_direction(const TypedAngle& a, const AngleUnits& units);
// What sds_getangle hands back for a direction: measured from ANGBASE,
// counter-clockwise, in [0, 2pi). sds_getorient hands back the direction.
double getangle_result(double direction, const AngleUnits& units);

// Points: "x,y" and "x,y,z", "@dx,dy[,dz]" from the last point, "@" alone,
// polar "@d<angle" and "d<angle", cylindrical "d<angle,z", spherical
// "d<angle<angle" and "*x,y[,z]" in world coordinates. Coordinates are in
// the current UCS (world ones say so); z defaults to the elevation, or the
// last point's z for relative input. "pick x,y" stands for a point the
// user shows with the cursor rather than types: prompts snap such points.
struct PointInput {
    std::optional<drawing::Vec3> last; // LASTPOINT, in the current UCS
    double elevation = 0;
    int lunits = 2;
    AngleUnits angles;
};
struct TypedPoint {
    drawing::Vec3 point;
    bool world = false; // typed with '*': the coordinates are world ones
    bool picked = false; // shown with the cursor ("pick x,y"), not typed
};
Parsed<TypedPoint> parse_point(std::string_view text, const PointInput& in);

// A keyword list of sds_initget: blank-separated keywords; the capital
// letters (and digits) of each form its abbreviation ("eXit" -> "X") or it
// is written "LTYPE,LT" (full, abbreviation). "_" splits local keywords from
// their international forms: "Ja Nein _ Yes No".
struct Keyword {
    std::string full;    // as declared
    std::string abbrev;  // upper case
    size_t required = 0; // shortest leading part of `full` that matches
    std::string global;  // international form, or "" when none was given
};
std::vector<Keyword> parse_keywords(std::string_view list);
// The keyword `typed` means: its abbreviation, or a leading part of the full
// keyword at least as long as `required`, without regard to case; "_word"
// matches the international forms. Returns the international form when the
// list has one, else the full keyword; nothing when no keyword or more than
// one fits.
std::optional<std::string> match_keyword(std::string_view typed, std::string_view list);

// ---- whole answers to one prompt -------------------------------------------

struct InitGet {
    int flags = 0;
    std::string keywords;
};

struct Reply {
    enum class Kind {
        Value,      // `point`, `real` or `integer`
        None,       // Enter, and the prompt allows it
        Keyword,    // `text`: a matched keyword, or arbitrary input (flag 128)
        FirstPoint, // distance or angle shown by two points: ask for the second
        Error,      // `text`: the message; ask again
    };
    Kind kind = Kind::None;
    drawing::Vec3 point;
    bool world = false;
    bool picked = false; // a point shown with the cursor, which snap may move
    double real = 0;
    int integer = 0;
    std::string text;

    static Reply error(std::string message) {
        Reply r;
        r.kind = Kind::Error;
        r.text = std::move(message);
        return r;
    }
};

// `base`, where given, is in the current UCS. Angles come back as
// sds_getangle's result, or the direction when `orient` (sds_getorient).
Reply reply_point(std::string_view line, const InitGet& ig, const PointInput& in);
Reply reply_distance(std::string_view line, const InitGet& ig, const PointInput& in,
                     const drawing::Vec3* base);
Reply reply_angle(std::string_view line, const InitGet& ig, const PointInput& in,
                  const drawing::Vec3* base, bool orient = false);
Reply reply_real(std::string_view line, const InitGet& ig, int lunits = 2);
Reply reply_integer(std::string_view line, const InitGet& ig);
Reply reply_keyword(std::string_view line, const InitGet& ig);

// The distance and the angle two points show, with the flags applied.
Reply distance_between(const drawing::Vec3& a, const drawing::Vec3& b, const InitGet& ig);
Reply angle_between(const drawing::Vec3& a, const drawing::Vec3& b, const InitGet& ig,
                    const AngleUnits& units, bool orient = false);

// The message for a number that breaks flags 2 or 4, or "".
std::string check_number(double v, int flags);

} // namespace brisk::commands
