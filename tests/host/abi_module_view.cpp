// Layout of the interface's types as the module declares them.
#include "abi_layout.h"

#include "../../src/host/sds.h"

#include <cstddef>

namespace brisk::testing {

// AbiLayout gives its size_t members no initial value, so a field added there needs an assignment
// here or the comparison reads an indeterminate number.
AbiLayout module_layout() {
    AbiLayout l;
    l.resbuf_size = sizeof(ResultBuffer);
    l.resbuf_type = offsetof(ResultBuffer, type);
    l.resbuf_value = offsetof(ResultBuffer, value);
    l.dobj_size = sizeof(DisplayObject);
    l.dobj_count = offsetof(DisplayObject, count);
    l.dobj_points = offsetof(DisplayObject, points);
    l.dobj_next = offsetof(DisplayObject, next);
    l.name_size = sizeof(EntityName);
    l.point_size = sizeof(Point3);
    // Codes are compared by position, so the host's view has to list the same names in this order.
    l.codes = {HOST_OK, HOST_NONE, HOST_ERROR, HOST_CANCEL, HOST_KEYWORD, VT_REAL, VT_POINT,
               VT_SHORT, VT_STRING, VT_ENTITY, VT_PICKS, VT_POINT3D, VT_LONG, VT_ENTTYPE,
               REQ_LOAD, REQ_UNLOAD, REQ_CALL, REPLY_RESULT, REPLY_ERROR, NOTIFY_KEY};
    return l;
}

}  // namespace brisk::testing
