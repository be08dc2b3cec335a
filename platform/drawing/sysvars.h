// System variables: every variable the host answers getvar/setvar for, with
// its type, allowed values and whether it may be set. Some live in the
// drawing's header ($CLAYER, $LUPREC, ...) and are saved with it; the others
// are the host's own (CMDECHO, CMDACTIVE, VIEWSIZE, ...). A bad value is
// refused with a message and never stored. Changes are reported to the
// drawing's change sink (the undo journal).
#pragma once

#include "drawing.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brisk::drawing {

enum class VarType : uint8_t { Short, Int32, Real, String, Point2, Point3 };

// int64_t for Short and Int32, double for Real, Vec3 for both point kinds
// (z is 0 for Point2), std::string for String.
using VarValue = std::variant<int64_t, double, Vec3, std::string>;

class SystemVariables;
class Journal;
using VarCheck = std::string (*)(const SystemVariables&, const std::string& name, VarValue& value);
using VarCompute = VarValue (*)(const SystemVariables&);

struct VariableInfo {
    std::string name; // upper case, without '$'
    VarType type = VarType::Short;
    bool read_only = false;
    bool in_header = false; // kept as $NAME in the drawing's header
    int16_t header_code = 70;
    VarValue initial;
    // Numbers (each coordinate of a point): lo <= v <= hi, or lo < v when lo_open.
    double lo = -1e300, hi = 1e300;
    bool lo_open = false;
    std::vector<int> allowed;     // Short: only these values, when not empty
    VarCheck check = nullptr;     // may also put the value in its proper spelling
    VarCompute compute = nullptr; // derived from the drawing (DWGNAME, ACADVER, ...)
};

class SystemVariables {
  public:
    explicit SystemVariables(Drawing& drawing);

    Drawing& drawing() const { return drawing_; }
    // Journals changes of host-own variables and lets undo put them back;
    // UNDOCTL and UNDOMARKS then describe this journal.
    void attach(Journal& journal);
    const Journal* journal() const { return journal_; }
    const VariableInfo* info(std::string_view name) const; // case-insensitive; null if unknown
    std::vector<std::string> names() const;

    // Empty when the name is unknown.
    std::optional<VarValue> get(std::string_view name) const;
    // The same for a variable already looked up with info().
    std::optional<VarValue> get(const VariableInfo& v) const;
    // setvar: checks name, read-only, type, range and names of records.
    bool set(std::string_view name, VarValue value, std::string& error);
    // The host's own updates (CMDACTIVE, VIEWSIZE, UCSORG ...): no read-only
    // check, the type still must fit. Host-own variables set this way are not
    // journaled; header-backed ones are, as every header change.
    bool set_internal(std::string_view name, VarValue value);
    // For the journal: put a host-own variable back (nullopt: its initial value).
    void restore(std::string_view name, const std::optional<GroupList>& groups);

    static GroupList to_groups(const VariableInfo& v, const VarValue& value);
    static std::optional<VarValue> from_groups(const VariableInfo& v, const GroupList& g);

  private:
    bool store(const VariableInfo& v, VarValue value, bool journal);

    Drawing& drawing_;
    Journal* journal_ = nullptr;
    std::map<std::string, VarValue, std::less<>> own_; // host-own values set so far
};

const char* var_type_name(VarType t);

} // namespace brisk::drawing
