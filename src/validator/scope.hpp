#pragma once
// The scope of a query part: the variables bound, each with the list of labels
// or types it carries, and the shared buffers those lists grow in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keyed_hash.hpp"
#include "parser/names.hpp"
#include "validator/keyed_list.hpp"
#include "validator/small_list.hpp"
#include "validator/steps.hpp"

namespace torvane::validator::semantic {

class SemanticValidator;

// A view kept as two plain members, so that an array of them is left unset
// until written (one of std::string_view would be zeroed): for the small
// lists every query starts.
struct PlainView {
  const char* data;
  std::size_t size;
  std::string_view get() const { return {data, size}; }
  static PlainView of(std::string_view s) { return {s.data(), s.size()}; }
};

// A count of references held by one thread, for the lists below.
template <class T>
class CountedRef {
 public:
  CountedRef() = default;
  explicit CountedRef(T* p) : p_(p) {
    if (p_) ++p_->refs;
  }
  CountedRef(const CountedRef& o) : CountedRef(o.p_) {}
  CountedRef(CountedRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  CountedRef& operator=(CountedRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~CountedRef() {
    if (p_ && --p_->refs == 0) release(p_);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  // Out of line, so that the common case, a count to decrement, inlines.
  [[gnu::noinline]] static void release(T* p) { delete p; }

  T* p_ = nullptr;
};

// The node labels or relationship types bound to a variable: the first
// size() names of a buffer that grows only at its end. Every binding
// that got its names from another (WITH, aliases, FOREACH's saved state)
// shares the buffer, and a shared list that must grow grows in place when it
// ends where the buffer does, else in a buffer of its own over the shared
// part, so neither passing a list on nor growing one copies it. What a
// buffer holds past all that its holders see is read by none: a list about
// to grow apart from others cuts such names off the buffers it alone holds
// and merges them into the ones below, so that lists split off, rotated
// and dropped in turn stay shallow without copying their names again. Past
// Scope::kListedMax names a buffer keeps a keyed hash index of what it holds.
// Names are views into the syntax tree being walked, compared for membership
// by the name they stand for (without backticks). Most variables carry one
// or two names: those sit in the list itself, with no buffer.
class NameList {
 public:
  NameList() = default;
  // `names` as written, repetitions kept.
  explicit NameList(std::span<const std::string> names) {
    if (names.size() > kInPlace) {
      buffered(names);
      return;
    }
    for (const auto& n : names) in_place_.push_back(PlainView::of(n));
    size_ = names.size();
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether a name held stands for the same name as `name`.
  bool contains(std::string_view name) const;
  // Adds `name` at the end.
  void push_back(std::string_view name);
  // f(name) for each name in order.
  template <class F>
  void for_each(F&& f) const;
  std::vector<std::string_view> to_vector() const;

  // Over this many buffers below it, a list that must grow apart from the
  // others grows over a shallow buffer holding its names instead, so that a
  // search of the buffers stays short; each name is copied about once.
  static constexpr std::size_t kMaxDepth = 4;

  struct Buffer;

 private:
  friend class SemanticValidator;
  // The buffers of the list, bottom first, each with the count of its own
  // names in the list.
  struct Segment {
    const Buffer* buffer;
    std::size_t count;
  };
  std::size_t segments(std::array<Segment, kMaxDepth + 1>& out) const;
  // The constructor's case of a list that needs a buffer.
  void buffered(std::span<const std::string> names);
  // For a list growing apart from a buffer kMaxDepth deep: a buffer at most
  // kFlatDepth deep whose first size() names are the list's, kept as that
  // buffer's flat.
  CountedRef<Buffer> flattened() const;
  CountedRef<Buffer> onto(Buffer& onto, std::size_t through, std::size_t until, bool may_grow,
                          std::size_t max_depth) const;
  // Merges into the buffer below each buffer of the list's that the list
  // (or the buffer above) alone holds, when the one below is held by it
  // alone too: what the one below holds past the merged buffer's start no
  // list sees. Then the list's buffers have their true depths.
  void compact();
  // Adds the list's names from position `from` to `until` to the end of `to`.
  void copy_names(Buffer& to, std::size_t from, std::size_t until) const;
  // The depth of a deep buffer's flat at most; a flat kept for a buffer
  // below is one less deep, so that a flat can be grown over.
  static constexpr std::size_t kFlatDepth = 2;

  static constexpr std::size_t kInPlace = 2;
  CountedRef<Buffer> buffer_;  // none while the names fit in `in_place_`
  std::size_t size_ = 0;
  SmallList<PlainView, kInPlace> in_place_;  // never past kInPlace: then a buffer
};

// The variables in scope, each with the node labels it is known to carry or
// the relationship types it may have (empty when nothing is known); names are
// the names the query's variables stand for, without backticks (views into
// the syntax tree being walked, or into the validator's unquoted copies). A
// query binds a handful of variables, so they sit in a list searched in
// order; once the list outgrows kListedMax a keyed hash index over it takes
// the searches, so a query with thousands of variables costs no quadratic
// time.
class Scope {
 public:
  struct Binding {
    std::string_view name;
    NameList names;
    // The depth of the innermost FOREACH body that saved this binding's
    // state before changing it (0: none).
    std::size_t saved_at = 0;
  };

  const Binding* find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // The binding of `name`, added with no names when absent (then `second`
  // is true). The pointer lasts until the next change of the scope.
  std::pair<Binding*, bool> try_emplace(std::string_view name);
  void erase(std::string_view name);
  std::size_t size() const { return list_.size(); }

  static constexpr std::size_t kListedMax = 8;

 private:
  struct ByName {
    using Key = std::string_view;
    using Hash = KeyedHash;
    template <class F>
    static auto with_key(const Binding& b, F&& f) {
      return f(b.name);
    }
  };
  // A small scope builds no hasher.
  KeyedList<std::vector<Binding>, ByName, kListedMax> list_;
};

// What a buffer of names holds besides them: the index of its names and,
// for property access on a long list, its names resolved in the schema and
// which of them lack each key asked for, so that many accesses to one list
// look each (name, key) pair up once.
struct NameList::Buffer {
  std::size_t refs = 0;
  // The names before `own`: the first base_size of `base`.
  CountedRef<Buffer> base;
  std::size_t base_size = 0;
  std::size_t depth = 0;  // buffers below
  // Searched by the name each stands for; an index past Scope::kListedMax
  // names holds the first of equal ones.
  struct WrittenName {
    using Key = std::string_view;
    using Hash = KeyedHash;
    template <class F>
    static auto with_key(std::string_view written, F&& f) {
      return f(parser::NameOf(written).get());
    }
    static void step() { Steps::add(); }
  };
  KeyedList<std::vector<std::string_view>, WrittenName, Scope::kListedMax> own;
  // A shallower buffer whose first flat_size names are this one's first
  // ones: for a buffer kMaxDepth deep, the base of the lists that grow
  // apart from it; for one below that other lists use, what the lists
  // growing apart above it grow over instead (see push_back).
  CountedRef<Buffer> flat;
  std::size_t flat_size = 0;
  // The live buffers whose `flat` this is. Only they add names to it, so
  // that it stays at their end; once none is left, another list may.
  std::size_t flat_of = 0;
  // The position in own[0, count) of a name standing for `bare`, if any.
  std::optional<std::size_t> find(std::string_view bare, std::size_t count) const {
    return own.find(bare, count);
  }

  // Of `own`, the names the schema knows, in order, with their properties.
  struct Known {
    std::size_t position;
    const HashSet* properties;
    bool type;  // a relationship type, not a node label
  };
  // Of `known`, those lacking one key: the first `checked` were looked at.
  struct Lacking {
    std::size_t checked = 0;
    std::vector<std::size_t> known;
  };
  struct Checks {
    std::size_t resolved = 0;  // of `own`, looked up
    std::vector<Known> known;
    HashMap<Lacking> by_key;  // by the key stood for
  };
  std::unique_ptr<Checks> checks;

  ~Buffer() {
    if (flat) --flat->flat_of;
  }
  std::size_t size() const { return base_size + own.size(); }
  void add(std::string_view name) { own.push_back(name); }
  // Keeps the first `names` names alone: for a buffer none sees past them.
  void truncate(std::size_t names);
  // `to` as the flat, holding the first `names` names.
  void keep_flat(const CountedRef<Buffer>& to, std::size_t names);
  void drop_flat();
};

template <class F>
void NameList::for_each(F&& f) const {
  if (!buffer_) {
    for (std::size_t i = 0; i < size_; ++i) f(in_place_[i].get());
    return;
  }
  if (!buffer_->base) {
    for (std::size_t i = 0; i < size_; ++i) f(buffer_->own[i]);
    return;
  }
  std::array<Segment, kMaxDepth + 1> parts;
  const std::size_t n = segments(parts);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < parts[i].count; ++j) f(parts[i].buffer->own[j]);
}

}  // namespace torvane::validator::semantic
