// Drawings, texts and stroke boxes for the text engine tests.
#pragma once

#include "text/text_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace brisk::text::testing {

using drawing::Group;
using drawing::GroupList;
using drawing::Vec3;

// A box starts inside out, so the first point sets all four edges. With no points it stays so: the
// width is minus infinity and cx() is not a number.
struct Box {
    // Members are initialised in the order of declaration, so x0 has to stay first: the other
    // three are made from it.
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

// Only x and y count; z is left out, so a text in a tilted plane is measured by its projection.
inline Box box_of(const std::vector<Stroke>& strokes) {
    Box b;
    for (const Stroke& s : strokes)
        for (const Vec3& p : s.points) {
            b.x0 = std::min(b.x0, p.x);
            b.x1 = std::max(b.x1, p.x);
            b.y0 = std::min(b.y0, p.y);
            b.y1 = std::max(b.y1, p.y);
        }
    return b;
}

// A text picks the style by putting `name` in its group 7. Height 0 leaves the size to the text's
// own group 40.
inline void add_style(drawing::Drawing& d, const std::string& name, const std::string& font) {
    d.append(d.table("STYLE")->container,
             {Group(0, "STYLE"), Group(100, "AcDbSymbolTableRecord"),
              Group(100, "AcDbTextStyleTableRecord"), Group(2, name), Group(70, 0), Group(40, 0.0),
              Group(41, 1.0), Group(50, 0.0), Group(71, 0), Group(42, 2.5), Group(3, font),
              Group(4, "")});
}

// A group in `extra` replaces the one with the same code, even if its value is of another kind, or
// else goes at the end. A code given twice keeps its last value.
inline GroupList text(const std::string& content, double height, GroupList extra = {}) {
    GroupList g{Group(0, "TEXT"), Group(8, "0"), Group(10, Vec3{0, 0, 0}), Group(40, height),
                Group(1, content)};
    for (Group& e : extra) {
        if (Group* old = drawing::find(g, e.code))
            *old = e;
        else
            g.push_back(e);
    }
    return g;
}

// Groups merge as in text(), so contents split over several groups 3 can't come in through
// `extra`: each would replace the one before.
inline GroupList mtext(const std::string& content, double height, GroupList extra = {}) {
    GroupList g{Group(0, "MTEXT"), Group(8, "0"), Group(10, Vec3{0, 0, 0}), Group(40, height),
                Group(1, content)};
    for (Group& e : extra) {
        if (Group* old = drawing::find(g, e.code))
            *old = e;
        else
            g.push_back(e);
    }
    return g;
}

inline size_t point_count(const std::vector<Stroke>& s) {
    size_t n = 0;
    for (const Stroke& x : s)
        n += x.points.size();
    return n;
}

// Same strokes, point by point, within `tol`.
inline ::testing::AssertionResult same_strokes(const std::vector<Stroke>& a,
                                               const std::vector<Stroke>& b, double tol = 1e-9) {
    // Order and direction matter: the same lines listed differently, or drawn from the other end,
    // do not match. The filled flag is not compared.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " strokes against " << b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].points.size() != b[i].points.size())
            return ::testing::AssertionFailure() << "stroke " << i << " has " << a[i].points.size()
                                                 << " points against " << b[i].points.size();
        for (size_t k = 0; k < a[i].points.size(); ++k) {
            const Vec3 &p = a[i].points[k], &q = b[i].points[k];
            if (std::abs(p.x - q.x) > tol || std::abs(p.y - q.y) > tol || std::abs(p.z - q.z) > tol)
                return ::testing::AssertionFailure()
                       << "stroke " << i << " point " << k << ": (" << p.x << ", " << p.y << ", "
                       << p.z << ") against (" << q.x << ", " << q.y << ", " << q.z << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace brisk::text::testing
