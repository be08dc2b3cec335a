// The drawing database: every entity, block definition, table record and
// object as a group list, addressed by an ObjectId that stays valid for the
// life of the drawing (undo and redo bring back the same id and handle).
//
// Records live in containers, each a doubly linked list in drawing order:
// the entities section (model space and the active paper-space layout), one
// container per block definition (BLOCK header, its entities, ENDBLK), one
// per symbol table, and the objects section. Sub-entities (ATTRIB, VERTEX,
// SEQEND) follow their owner in the same container, as in the file.
#pragma once

#include "group.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace brisk::drawing {

using ObjectId = uint32_t;
constexpr ObjectId kNoObject = 0;
using ContainerId = uint32_t;

// Live: part of the drawing. Erased: deleted, still known by name (undo or
// sds_entdel can bring it back). Unborn: its creation was undone.
enum class Life : uint8_t { Live, Erased, Unborn };

enum class ContainerKind : uint8_t { Entities, Block, Table, Objects };

// ATTRIB, VERTEX and SEQEND: records that follow their owner and are never
// entities of their own.
bool is_sub_entity(std::string_view type);

struct Record {
    GroupList groups; // groups[0] is the type (code 0); -1 is never stored
    ObjectId prev = kNoObject, next = kNoObject;
    ContainerId container = 0;
    Life life = Life::Live;
};

struct Container {
    ContainerKind kind = ContainerKind::Entities;
    ObjectId first = kNoObject, last = kNoObject;
};

struct BlockDef {
    ObjectId begin = kNoObject;        // the BLOCK record (name in group 2)
    ObjectId end = kNoObject;          // the ENDBLK record
    ContainerId container = 0;         // BLOCK, entities, ENDBLK in order
    ObjectId block_record = kNoObject; // BLOCK_RECORD table record (R2000 and later)
    Life life = Life::Live;
};

struct Table {
    std::string name; // LAYER, LTYPE, STYLE, VIEW, UCS, VPORT, APPID, DIMSTYLE, BLOCK_RECORD
    GroupList head;   // the TABLE record's own groups (0 TABLE, 2 name, 5, 330, 100, 70 ...)
    ContainerId container = 0;
};

struct HeaderVariable {
    std::string name; // with the leading '$', as in the file
    GroupList groups;
};

// A section the host does not interpret (THUMBNAILIMAGE, ACDSDATA, ...),
// kept as raw code/value lines and written back unchanged.
struct RawSection {
    std::string name;
    std::vector<std::pair<int, std::string>> lines;
};

enum class DxfVersion : uint8_t { R12, R2000, R2004, R2007, R2010, R2013, R2018 };
const char* acad_version_name(DxfVersion v); // "AC1009" ...
std::optional<DxfVersion> parse_acad_version(std::string_view name);

// What the journal is told of every change. Undo and redo apply the inverse
// through the raw_* operations below, which record nothing.
struct Change {
    enum class Kind : uint8_t {
        Create,      // record `id` was linked into its container after `after`
        Modify,      // groups of `id` were `before` (the journal swaps them on undo and redo)
        Life,        // life of `id` went from `life_before` to `life_after`
        Header,      // header variable `name` went from `header_before` to `header_after`
        BlockCreate, // block definition `block` came into being
        BlockLife,   // block definition `block` life changed
        Variable,    // host system variable `name` went from `header_before` to `header_after`
    };
    // Header and Variable: which variable, and its groups before and after
    // (none: it was not set, or was removed).
    struct Setting {
        std::string name;
        std::optional<GroupList> before, after;
    };
    // Small, as every edit lands one of these in the journal.
    Kind kind = Kind::Modify;
    // Modify in place: `before` holds the groups that were at `at` onwards,
    // where `span` groups stand now; the rest of the list is as it was.
    bool in_place = false;
    Life life_before = Life::Live, life_after = Life::Live;
    ObjectId id = kNoObject;
    ObjectId after = kNoObject;
    uint32_t block = 0;
    uint32_t at = 0, span = 0;
    GroupList before;
    std::unique_ptr<Setting> setting;
};

// Handle to record. Files number their handles from a small start upwards,
// so most sit in a table by number (four bytes each); the rest, far above
// the others, in a hash map.
class HandleIndex {
  public:
    ObjectId find(uint64_t handle) const; // kNoObject when absent
    bool contains(uint64_t handle) const { return find(handle) != kNoObject; }
    void set(uint64_t handle, ObjectId id); // id kNoObject: removes
    void add(uint64_t handle, ObjectId id); // unless the handle is known already
    uint64_t largest() const;               // 0 when empty
    void reserve(size_t handles);

  private:
    std::vector<ObjectId> dense_; // by handle, below dense_.size()
    std::unordered_map<uint64_t, ObjectId> sparse_;
    size_t count_ = 0;
};

class ChangeSink {
  public:
    virtual ~ChangeSink() = default;
    virtual void record(Change&& change) = 0;
};

class Drawing {
  public:
    Drawing(); // an empty R2018 drawing with the standard tables and records
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;

    // Makes a drawing with nothing in it at all (for readers that fill it).
    static std::unique_ptr<Drawing> make_bare();

    uint32_t serial() const { return serial_; } // distinct for each drawing in the process
    DxfVersion version = DxfVersion::R2018;
    std::string code_page = "ANSI_1252";
    std::string file_name; // where it was read from, or ""
    bool crlf = false;     // the file's lines ended in CR LF; saving keeps that

    // ---- records ------------------------------------------------------------
    Record* get(ObjectId id);
    const Record* get(ObjectId id) const;
    bool is_live(ObjectId id) const;
    size_t record_count() const { return records_.size(); } // ids are 1..record_count()
    ObjectId by_handle(uint64_t handle) const;              // live or not; kNoObject when unknown
    uint64_t handle_of(ObjectId id) const;                  // 0 when the record has none

    // Next live record after `id` in its container (kNoObject at the end);
    // first live record of a container.
    ObjectId next_live(ObjectId id) const;
    ObjectId first_live(ContainerId container) const;
    // The live records of a container in order: what first_live and
    // next_live walk, in one pass.
    std::vector<ObjectId> live_ids(ContainerId container) const;
    ObjectId last_live(ContainerId container) const;

    ContainerId entities() const { return entities_; }
    ContainerId objects() const { return objects_; }
    const Container& container(ContainerId id) const { return containers_[id]; }

    // ---- changes (recorded in the journal when one is attached) ------------
    // Appends a record to a container. Gives it a fresh handle when it has no
    // group 5 (or keeps the one given if unused), and the owner (330) of the
    // container when it has none and the drawing is R2000 or later.
    ObjectId append(ContainerId container, GroupList groups);
    ObjectId insert_after(ContainerId container, ObjectId after, GroupList groups);
    void modify(ObjectId id, GroupList groups);
    // New values for some groups of `id`, each named by its place in the
    // list, in rising order: the group there takes the value, or with
    // `insert` the group goes in before it. The journal keeps only the
    // groups these replace. Neither the handle nor a name may change.
    struct ValueChange {
        uint32_t at = 0;
        bool insert = false;
        Group group;
    };
    void set_values(ObjectId id, std::vector<ValueChange>& changes);
    void set_life(ObjectId id, Life life);

    // ---- block definitions --------------------------------------------------
    const std::vector<BlockDef>& blocks() const { return blocks_; }
    // Index of the live block named `name` (case-insensitive), or -1.
    int find_block(std::string_view name) const;
    std::string block_name(uint32_t index) const;
    // Makes a definition from its BLOCK header groups and ENDBLK groups; the
    // entities are appended to blocks()[i].container afterwards. Also makes
    // its BLOCK_RECORD for R2000 and later. Returns the index.
    uint32_t add_block(GroupList header, GroupList end);
    void set_block_life(uint32_t index, Life life);
    // Block whose container is `container`, or -1.
    int block_of_container(ContainerId container) const;
    void names_changed(); // call after a BLOCK or table record's name changed

    // ---- tables -------------------------------------------------------------
    const std::vector<Table>& tables() const { return tables_; }
    Table* table(std::string_view name); // case-insensitive, null when absent
    const Table* table(std::string_view name) const;
    Table& ensure_table(std::string_view name);
    // Live record of `table` whose group 2 equals `name` without regard to case.
    ObjectId find_record(std::string_view table, std::string_view name) const;

    // ---- header -------------------------------------------------------------
    const std::vector<HeaderVariable>& header() const { return header_; }
    const GroupList* header_var(std::string_view name) const; // "$CLAYER" or "CLAYER"
    void set_header_var(std::string_view name, GroupList groups);
    void remove_header_var(std::string_view name);
    // Grows whenever a header variable is set or removed (the handle seed's
    // own counting aside), so that a value worked out from the header can be
    // kept until it changes.
    uint64_t header_generation() const { return header_generation_; }
    // Every record whose groups, life or place changed, oldest first, raw
    // operations (undo, redo) included; a block's life or coming into being
    // shows as its BLOCK record. Indexes keep a cursor into it and catch up.
    const std::vector<ObjectId>& touched() const { return touched_; }
    uint64_t next_handle(); // from $HANDSEED, which it advances

    // ---- sections kept as they are -----------------------------------------
    std::vector<GroupList> classes;
    std::vector<RawSection> extra_sections;
    std::vector<std::string> leading_comments; // 999 lines before the first section

    // ---- journal ------------------------------------------------------------
    void set_sink(ChangeSink* sink) { sink_ = sink; }
    ChangeSink* sink() const { return sink_; }

    // Raw operations for readers and for undo/redo: they record nothing.
    ObjectId raw_append(ContainerId container, GroupList&& groups);
    // raw_append for a reader that found the record's own handle itself (none:
    // nullopt), so groups filled on another thread are not read once more.
    ObjectId raw_append_with_handle(ContainerId container, GroupList&& groups,
                                    std::optional<uint64_t> handle);
    void raw_link_after(ObjectId id, ObjectId after); // into its own container
    void raw_unlink(ObjectId id);
    void raw_set_groups(ObjectId id, GroupList groups);
    void raw_set_life(ObjectId id, Life life);
    void raw_set_header(std::string_view name, const std::optional<GroupList>& groups);
    void raw_set_block_life(uint32_t index, Life life);
    ContainerId raw_new_container(ContainerKind kind);
    uint32_t raw_add_block(const BlockDef& def);
    void raw_set_block_record(uint32_t index, ObjectId record);
    Table& raw_add_table(std::string name, GroupList head);
    void raw_set_handle_index(ObjectId id, uint64_t handle);
    void raw_reserve(size_t records); // room for about that many records (readers)

  private:
    explicit Drawing(bool bare);
    void index_names() const;
    GroupList replace_groups(ObjectId id, GroupList groups); // gives back the old ones
    bool holds_a_name(const Record& r) const;
    GroupList* header_slot(std::string_view name);
    uint64_t owner_handle_for(ContainerId container, const GroupList& groups) const;
    void prepare_new(ContainerId container, GroupList& groups, ObjectId after);
    void build_default();

    uint32_t serial_;
    std::deque<Record> records_; // id n is records_[n - 1]
    std::vector<Container> containers_;
    ContainerId entities_ = 0, objects_ = 0;
    std::vector<BlockDef> blocks_;
    std::vector<Table> tables_;
    std::vector<HeaderVariable> header_;
    // Header names (capitals, no '$') to their place in header_: commands
    // read variables for every point they take.
    std::unordered_map<std::string, size_t> header_index_;
    uint64_t header_generation_ = 0;
    void index_header();
    HandleIndex by_handle_;
    mutable std::unordered_map<std::string, uint32_t> block_names_;
    std::vector<int32_t> container_index_; // block index (Block) or table index (Table), else -1
    mutable std::unordered_map<std::string, ObjectId> record_names_; // "TABLE\nNAME", upper case
    mutable bool names_dirty_ = true;
    std::vector<ObjectId> touched_;
    ChangeSink* sink_ = nullptr;
};

} // namespace brisk::drawing
