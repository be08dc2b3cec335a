/*
 * Switches the drawing's view and keeps a short history for going back. A null view is stored
 * without touching VIEWCTR and VIEWSIZE, which hold their last values meanwhile.
 */
#include "view.h"

#include "session.h"

namespace brisk::commands {

namespace {
constexpr size_t kPreviousViews = 10;
}

ViewRect shown_view(const Session& s) {
    if (s.view.current) return *s.view.current;
    return {s.var_point("VIEWCTR"), s.var_real("VIEWSIZE", 1)};
}

void change_view(Session& s, std::optional<ViewRect> v) {
    s.view.previous.push_back(s.view.current);
    // An eleventh entry pushes out the oldest, at the front, so ten remain.
    if (s.view.previous.size() > kPreviousViews) s.view.previous.erase(s.view.previous.begin());
    s.view.current = v;
    if (!v) return; // the extents: the next redraw says where they are
    VarValue center;
    center.kind = VarValue::Kind::Point3;
    center.point = v->center;
    s.set_var_internal("VIEWCTR", center);
    VarValue size;
    size.kind = VarValue::Kind::Real;
    size.real = v->height;
    s.set_var_internal("VIEWSIZE", size);
}

} // namespace brisk::commands
