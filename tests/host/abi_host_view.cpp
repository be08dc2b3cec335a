// Layout of the interface's types as the host defines them.
#include "abi_layout.h"

#include "sds/sds_abi.h"

#include <cstddef>

namespace brisk::testing {

// Sizes and offsets come from the compiler through sizeof and offsetof, so they follow the header
// as it is built here, padding included.
AbiLayout host_layout() {
    using namespace brisk::sds;
    AbiLayout l;
    l.resbuf_size = sizeof(sds_resbuf);
    l.resbuf_type = offsetof(sds_resbuf, restype);
    l.resbuf_value = offsetof(sds_resbuf, resval);
    l.dobj_size = sizeof(sds_dobj);
    l.dobj_count = offsetof(sds_dobj, npts);
    l.dobj_points = offsetof(sds_dobj, pts);
    l.dobj_next = offsetof(sds_dobj, next);
    l.name_size = sizeof(sds_name);
    l.point_size = sizeof(sds_point);
    // Values are stored without names, so position alone identifies a code; keep the order when
    // changing the list.
    l.codes = {RTNORM, RTNONE, RTERROR, RTCAN,  RTKWORD, RTREAL,  RTPOINT, RTSHORT, RTSTR, RTENAME,
               RTPICKS, RT3DPOINT, RTLONG, RTDXF0, RQXLOAD, RQXUNLD, RQSUBR, RSRSLT,  RSERR, NOTIFY_KEY};
    return l;
}

}  // namespace brisk::testing
