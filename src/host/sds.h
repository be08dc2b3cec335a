// The host programming interface as the module uses it. The host executable
// exports these functions; the module links against them at load time.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// An array type: as a parameter it is a pointer to the caller's three numbers, and it cannot be
// assigned, which is why copy_point exists.
typedef double Point3[3];
// The module treats two zero words as no entity. The words are compared as a pair.
typedef int32_t EntityName[2];
// The same C type as EntityName, so the compiler does not notice when one is passed for the other.
// Copying the two words copies the set's name, not its members.
typedef int32_t SelectionSet[2];
typedef double Matrix4[4][4];

// One node of a linked list. type tells which member of value is valid: a VT_ code for variables
// and arguments, or a group code in entity data, such as 10 for a point.
struct ResultBuffer {
    ResultBuffer* next;
    int16_t type;
    union {
        double real;
        double point[3];
        int16_t int16;
        int32_t int32;
        char* text;
        int32_t name[2];
    } value;
};

// A display primitive of an entity: one stroke or one outline contour.
struct DisplayObject {
    int32_t kind;   // 0 polyline run, 1 filled contour
    int16_t count;  // number of points
    double (*points)[3];
    DisplayObject* next;
};

enum : int {
    // Success is not zero, so a status has to be compared with HOST_OK; a plain truth test would
    // accept the errors too.
    HOST_OK = 5100,
    // An empty answer, given with Enter. It is positive, so a test for negative values does not
    // catch it.
    HOST_NONE = 5000,
    HOST_ERROR = -5001,
    HOST_CANCEL = -5002,
    HOST_REJECT = -5003,
    HOST_FAIL = -5004,
    HOST_KEYWORD = -5005,
};

enum : int {
    // Closes the variable argument list of sds_command. Without it the host would read past the
    // last argument. It shares its number with HOST_NONE, so only the context tells them apart.
    VT_NONE = 5000,
    VT_REAL = 5001,
    VT_POINT = 5002,
    VT_SHORT = 5003,
    VT_ANGLE = 5004,
    VT_STRING = 5005,
    // The value is in name. Given to sds_trans, it selects the coordinate system of that entity.
    VT_ENTITY = 5006,
    VT_PICKS = 5007,
    VT_ORIENT = 5008,
    VT_POINT3D = 5009,
    VT_LONG = 5010,
    VT_VOID = 5014,
    VT_LIST_BEGIN = 5016,
    VT_LIST_END = 5017,
    VT_DOT = 5018,
    VT_ENTTYPE = 5020,
};

enum : int {
    // REQ_ values are what sds_link returns, REPLY_ values what the next sds_link call hands back,
    // and NOTIFY_KEY is a code passed to the notification callback.
    REQ_LOAD = 100,
    REQ_UNLOAD = 101,
    REQ_CALL = 102,
    REPLY_RESULT = 1,
    REPLY_ERROR = 3,
    NOTIFY_KEY = 47,
};

// sds_initget flags
enum : int {
    // Each flag is a separate bit, so they combine with |: INIT_NO_NULL | INIT_NO_ZERO is 3.
    INIT_NO_NULL = 1,
    INIT_NO_ZERO = 2,
    INIT_NO_NEGATIVE = 4,
    INIT_NO_LIMITS = 8,
    INIT_DASHED = 32,
    INIT_2D = 64,
    INIT_ARBITRARY = 128,
};

typedef int (*NotifyCallback)(int32_t code, int32_t* data);
typedef int (*DragCallback)(Point3 point, Matrix4 matrix);

// Link
int SDS_GetGlobals(char* startup_text, int32_t* word1, int32_t* word2);
int sds_init(int argc, char** argv);
// Delivers the reply to the previous request and returns the next one, so the reply must be set
// before the loop comes round. A negative result is a link failure, not a request.
int sds_link(int16_t reply);
// Gives the code that sds_defun registered for the called name; it has to be range-checked before
// it indexes a table.
int sds_getfuncode(void);
// The caller releases the list with sds_relrb.
ResultBuffer* sds_getargs(void);
int sds_defun(const char* name, int16_t code);  // 0 on failure
int sds_fail(const char* message);
void sds_exit(int status);
int sds_setcallbackfunc(NotifyCallback callback);

// Entities
ResultBuffer* sds_entget(const EntityName entity);
int sds_entmod(const ResultBuffer* list);
int sds_entmake(const ResultBuffer* list);
int sds_entmakex(const ResultBuffer* list, EntityName result);
int sds_entdel(const EntityName entity);
int sds_entupd(const EntityName entity);
int sds_entlast(EntityName result);
// Steps through the drawing in database order, including attributes and vertices. A result other
// than HOST_OK ends the walk.
int sds_entnext(const EntityName entity, EntityName result);
ResultBuffer* sds_tblnext(const char* table, int rewind);
ResultBuffer* sds_tblsearch(const char* table, const char* name, int setnext);
int sds_xref(int mode, const ResultBuffer* list);

// Selection
int sds_ssget(const char* mode, const void* point1, const void* point2, const ResultBuffer* filter,
              SelectionSet result);
int sds_ssgetfirst(ResultBuffer** gripped, ResultBuffer** pickfirst);
// The pick-first set is what the next host command takes as its objects without prompting.
int sds_sssetfirst(const SelectionSet gripped, const SelectionSet pickfirst);
int sds_sslength(const SelectionSet set, int32_t* length);
int sds_ssname(const SelectionSet set, int32_t index, EntityName result);
// With both inputs null it makes an empty set; with the same set as input and result it adds the
// entity to that set.
int sds_ssadd(const EntityName entity, const SelectionSet set, SelectionSet result);
int sds_ssdel(const EntityName entity, const SelectionSet set);
int sds_ssfree(SelectionSet set);
int sds_entsel(const char* prompt, EntityName result, Point3 pick);
int sds_nentselp(const char* prompt, EntityName result, Point3 pick, int pick_flag, Matrix4 xform,
                 ResultBuffer** references);

// Input. Text results are written to buffers of at least 256 bytes (255
// characters and the terminating zero); longer answers are cut there.
int sds_initget(int flags, const char* keywords);
int sds_getkword(const char* prompt, char* result);
int sds_getreal(const char* prompt, double* result);
int sds_getdist(const Point3 base, const char* prompt, double* result);
int sds_getint(const char* prompt, int* result);
int sds_getangle(const Point3 base, const char* prompt, double* result);
int sds_getpoint(const Point3 base, const char* prompt, Point3 result);
int sds_getstring(int allow_blanks, const char* prompt, char* result);
int sds_getinput(char* result);
int sds_getfiled(const char* title, const char* default_name, const char* extension, int flags,
                 ResultBuffer* result);

// Commands and variables
int sds_command(int type, ...);
// The type of the result depends on the variable, so check type before reading a member of value.
int sds_getvar(const char* name, ResultBuffer* result);
int sds_setvar(const char* name, const ResultBuffer* value);

// Display
int sds_printf(const char* format, ...);
int sds_redraw(const EntityName entity, int mode);
// Draws a temporary vector on the screen only; nothing is added to the drawing, and a redraw
// removes it.
int sds_grdraw(const Point3 from, const Point3 to, int color, int highlight);
int sds_draggen(const SelectionSet set, const char* prompt, int cursor, DragCallback callback,
                Point3 result);
int sds_dispobjs(const EntityName entity, DisplayObject** list, int mode);
int sds_freedispobjs(DisplayObject* list);
int sds_rtos(double value, int mode, int precision, char* result);
// With displacement 0 the input is converted as a point, so the origins of the two systems count;
// otherwise it is converted as a direction.
int sds_trans(const Point3 point, const ResultBuffer* from, const ResultBuffer* to, int displacement,
              Point3 result);
double sds_distance(const Point3 a, const Point3 b);

// Memory
ResultBuffer* sds_newrb(int type);
// Frees the whole chain from this node on, so values needed later must be copied out first.
int sds_relrb(ResultBuffer* list);
ResultBuffer* sds_buildlist(int type, ...);
void* sds_malloc(size_t size);
void sds_free(void* block);

}  // extern "C"
