/*
 * Keeps a fixed table of command descriptions and answers two questions from it: what a given
 * command does, and which commands this session can run. The first is a plain search by name. The
 * second starts from the session's registered host commands and uses the table to probe the loaded
 * module, if there is one, for further tools. The table therefore does double duty: besides its
 * texts, it supplies the names that the module is asked about.
 */
#include "help.h"

#include "session.h"

#include <algorithm>

namespace brisk::commands {

namespace {
// One row per command; the tools of the module are listed too, and shown
// when the loaded module has them.
constexpr CommandHelp kHelp[] = {
    {"AREA", "Measures the area and perimeter of points shown or of a closed entity.",
     "points, Object"},
    {"BEXTEND", "Extends objects to the edges of entities nested in block references.", ""},
    {"BLOCKREPLACE", "Replaces every reference to one block by references to another.",
     "dialog: the block to replace and its replacement"},
    {"-BLOCKREPLACE", "BLOCKREPLACE without its dialog: the blocks are asked at prompts.",
     "block to replace, replacing block (? lists, Enter picks), purge [Yes/No]"},
    {"BLOCKTOXREF", "Turns block references into references to an external DXF drawing.",
     "dialog: the block and the drawing file"},
    {"-BLOCKTOXREF", "BLOCKTOXREF without its dialog: the block and file are asked at prompts.",
     "block name (? lists, Enter picks), drawing file, purge [Yes/No]"},
    {"BTRIM", "Trims objects at the edges of entities nested in block references.", ""},
    {"CHPROP", "Changes the layer, colour, linetype and lineweight of selected objects.",
     "Color, LAyer, LType, LWeight"},
    {"-CHANGE", "Changes the properties of selected objects at the command line.",
     "Properties: Color, LAyer, LType, LWeight"},
    {"CIRCLE", "Draws a circle from its centre and radius or diameter.", "Diameter"},
    {"CLIPIT", "Clips references and images with arcs, circles and polylines.", ""},
    {"COPY", "Copies selected objects by a base point and second points.",
     "Displacement, mOde, Exit, Multiple, Undo"},
    {"COPYM", "Copies selected objects several times: repeat, divide, measure or array.", ""},
    {"DIST", "Measures the distance and angle between two points.", ""},
    {"ERASE", "Removes selected objects from the drawing.", ""},
    {"EXIT", "Leaves the drawing (asks to save unsaved changes at a terminal).", ""},
    {"EXOFFSET", "Offsets curves with extra options: gap type, layer and erase.", ""},
    {"EXPLODE", "Breaks block references, polylines and other compound objects into parts.", ""},
    {"EXTEND", "Lengthens objects to meet boundary edges.", "Fence, Crossing, Edge, Undo"},
    {"HELP", "Lists the commands, or says what one does and what it offers.", "command name"},
    {"ID", "Shows the coordinates of a point.", ""},
    {"-LAYER", "Makes and changes layers at the command line.",
     "?, Make, Set, New, ON, OFF, Color, Ltype, Freeze, Thaw, LOck, Unlock"},
    {"LINE",
     "Draws straight line segments, each a LINE entity; Enter at the first point "
     "goes on from the last point.",
     "Close, Undo"},
    {"LIST", "Shows the data of selected objects: type, handle, layer and geometry.", ""},
    {"MOCORO", "Moves, copies, rotates and scales selected objects in one command.", ""},
    {"MOVE", "Moves selected objects by a base point and a second point.", "Displacement"},
    {"NCOPY", "Copies entities nested in block references and external references.", ""},
    {"OFFSET", "Makes curves parallel to others at a distance or through a point.",
     "Through, Erase, Layer"},
    {"OVERKILL", "Removes duplicate and overlapping objects.",
     "dialog: tolerance and what to ignore"},
    {"-OVERKILL", "OVERKILL without its dialog: its settings are asked at prompts.",
     "Done, Tolerance, Ignore, Plines, Overlaps, Combine"},
    {"PAN", "Moves the view by a displacement.", "two points"},
    {"PLINE", "Draws a polyline of line and arc segments.", "Arc, Close, Line, Undo"},
    {"PURGE", "Removes unused named objects: blocks, layers, styles, linetypes.", "Blocks"},
    {"QSAVE", "Saves the drawing to its file.", ""},
    {"QUIT", "Leaves the drawing (asks to save unsaved changes at a terminal).", ""},
    {"REDO", "Takes back the last U or UNDO.", ""},
    {"REDRAW", "Redraws the display and clears temporary vectors.", ""},
    {"REGEN", "Regenerates the drawing: justified texts are placed again.", ""},
    {"ROTATE", "Rotates selected objects about a base point.", "Copy, Reference"},
    {"SAVE", "Saves the drawing under a file name.", "file name"},
    {"SCALE", "Scales selected objects about a base point.", "Copy, Reference"},
    {"SETVAR", "Shows or changes a system variable; ? lists variables by a pattern.",
     "variable name, ?"},
    {"TCASE", "Changes the case of texts, paragraph texts and attributes.",
     "dialog: Sentence, lower, UPPER, Title, tOGGLE"},
    {"-TCASE", "TCASE without its dialog: the case is asked at a prompt.",
     "Sentence, Lower, Upper, Title, Toggle"},
    {"TCIRCLE", "Draws a circle, slot or rectangle around each text.", ""},
    {"TCOUNT", "Numbers texts in sequence: prefix, suffix, overwrite or find and replace.", ""},
    {"TEXTFIT", "Stretches or squeezes a text to fit between two points.", ""},
    {"TJUST", "Changes the justification of texts without moving them.",
     "Start, Center, Middle, Right, TL, TC, TR, ML, MC, MR, BL, BC, BR"},
    {"TORIENT", "Rotates texts to read from left to right, or to one angle.", ""},
    {"TRIM", "Cuts objects at cutting edges.", "Fence, Crossing, Edge, Undo"},
    {"TXT2MTXT", "Combines texts into one paragraph text.", ""},
    {"TXTEXP", "Explodes texts into lines and arcs.", ""},
    {"U", "Undoes the last command.", ""},
    {"UCS", "Sets the user coordinate system.", "Save, Restore, Delete, 3point, World, Z"},
    {"UNDO", "Undoes commands: a number of them, to a mark, or groups.",
     "number, Auto, Control, BEgin, End, Mark, Back"},
    {"ZOOM", "Sets the view the preview shows.", "Extents, Window, Previous, Scale, Center"},
};
} // namespace

// Compares names exactly, so the caller has to bring the name to upper case first and keep a
// leading dash: "-LAYER" has a row, "LAYER" has none. The result points into the constant table,
// so it stays valid for the whole run and must not be freed.
const CommandHelp* find_help(std::string_view name) {
    for (const CommandHelp& h : kHelp)
        if (h.name == name) return &h;
    // Null is an ordinary answer, not only a sign of a mistyped name: XCLIP, IMAGECLIP and ? are
    // registered as host commands but have no row in the table.
    return nullptr;
}

// Host commands are listed whether or not they have a row in the table. A module tool is listed
// only when it has one, so a new tool needs a row before it can show up here. The names are copied
// into strings that the caller owns.
std::vector<std::string> available_commands(Session& session) {
    std::vector<std::string> names = session.host_command_names();
    // Without a module the host's names are the whole answer. A row the host already provides is
    // skipped, since its name is in the list. For the rest, the leading dash is cut before the
    // module is asked, because a dialog tool and its prompt form are looked up under one name:
    // "-OVERKILL" and "OVERKILL" both ask for OVERKILL, and both are listed when it is found.
    // Reading name[0] relies on no row having an empty name.
    if (ModuleFunctions* m = session.module())
        for (const CommandHelp& h : kHelp)
            if (!session.find_host_command(h.name) &&
                !m->find_command(h.name.substr(h.name[0] == '-' ? 1 : 0)).empty())
                names.emplace_back(h.name);
    // unique removes only neighbouring equals, so the sort has to come first. Plain character
    // order puts the dashed names ahead of ?, and both ahead of the letters: -LAYER, ?, AREA.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace brisk::commands
