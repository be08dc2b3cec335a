// The host's side of the sds_ programming interface: the C types the
// exported functions take. The layouts are the interface's and must not
// change; the module has its own declarations of the same interface.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef double sds_point[3];
typedef int32_t sds_name[2];
typedef double sds_matrix[4][4];

struct sds_resbuf {
    sds_resbuf* rbnext;
    int16_t restype;
    union {
        double rreal;
        double rpoint[3];
        int16_t rint;
        int32_t rlong;
        char* rstring;
        int32_t rlname[2];
    } resval;
};

struct sds_dobj {
    int32_t kind;
    int16_t npts;
    double (*pts)[3];
    sds_dobj* next;
};

typedef int (*sds_notify_fn)(int32_t code, int32_t* data);
typedef int (*sds_drag_fn)(sds_point point, sds_matrix matrix);

}  // extern "C"

namespace brisk::sds {

enum : int {
    RTNORM = 5100,
    RTNONE = 5000,
    RTERROR = -5001,
    RTCAN = -5002,
    RTREJ = -5003,
    RTFAIL = -5004,
    RTKWORD = -5005,
};

enum : int {
    RTREAL = 5001,
    RTPOINT = 5002,
    RTSHORT = 5003,
    RTANG = 5004,
    RTSTR = 5005,
    RTENAME = 5006,
    RTPICKS = 5007,
    RTORINT = 5008,
    RT3DPOINT = 5009,
    RTLONG = 5010,
    RTVOID = 5014,
    RTLB = 5016,
    RTLE = 5017,
    RTDOTE = 5018,
    RTDXF0 = 5020,
};

enum : int {
    RQXLOAD = 100,
    RQXUNLD = 101,
    RQSUBR = 102,
    RSRSLT = 1,
    RSERR = 3,
    NOTIFY_KEY = 47,
    KEY_ESC = 27,
};

// Text results are written to buffers of at least this size.
constexpr size_t kResultTextSize = 256;

}  // namespace brisk::sds
