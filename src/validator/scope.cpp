#include "validator/scope.hpp"

#include <algorithm>

#include "parser/names.hpp"

namespace torvane::validator::semantic {
using parser::NameOf;

// ---- Name lists ----

void NameList::buffered(std::span<const std::string> names) {
  buffer_ = CountedRef<Buffer>(new Buffer);
  buffer_->own.reserve(names.size());
  for (const auto& n : names) buffer_->add(n);
  size_ = names.size();
}

std::size_t NameList::segments(std::array<Segment, kMaxDepth + 1>& out) const {
  std::size_t n = 0;
  std::size_t count = size_;
  for (const Buffer* b = buffer_.get(); b && count; b = b->base.get()) {
    if (count > b->base_size) {
      out[n++] = Segment{b, count - b->base_size};
      count = b->base_size;
    }
  }
  std::reverse(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

bool NameList::contains(std::string_view name) const {
  const NameOf bare(name);
  if (!buffer_) {
    for (std::size_t i = 0; i < size_; ++i)
      if (NameOf(in_place_[i].get()).get() == bare.get()) return true;
    return false;
  }
  std::size_t count = size_;
  for (const Buffer* b = buffer_.get(); b && count; b = b->base.get()) {
    if (count <= b->base_size) continue;
    if (b->find(bare.get(), count - b->base_size)) return true;
    count = b->base_size;
  }
  return false;
}

// The buffer's end: grown in place, since the lists sharing it see only
// their own first names. Short of its end, a list whose next name is `name`
// takes that one; any other, its buffers compacted, cuts back a buffer that
// it alone holds and grows in place, else grows in a buffer over the shared
// part.
void NameList::push_back(std::string_view name) {
  if (!buffer_) {
    if (size_ < kInPlace) {
      in_place_.push_back(PlainView::of(name));
      ++size_;
      return;
    }
    buffer_ = CountedRef<Buffer>(new Buffer);
    buffer_->own.reserve(2 * kInPlace);
    for (std::size_t i = 0; i < size_; ++i) buffer_->add(in_place_[i].get());
    in_place_.clear();
  } else if (size_ != buffer_->size()) {
    const Buffer& shared = *buffer_;
    if (size_ > shared.base_size && shared.own[size_ - shared.base_size] == name) {
      ++size_;
      return;
    }
    compact();
    if (buffer_->refs == 1 && size_ >= buffer_->base_size) {
      buffer_->truncate(size_);
    } else if (size_ != buffer_->size()) {
      CountedRef<Buffer> grown(new Buffer);
      grown->base_size = size_;
      if (buffer_->depth < kMaxDepth) {
        grown->base = buffer_;
        grown->depth = buffer_->depth + 1;
      } else {
        grown->base = flattened();
        grown->depth = grown->base->depth + 1;
      }
      buffer_ = std::move(grown);
    }
  }
  buffer_->add(name);
  ++size_;
}

void NameList::compact() {
  std::array<Buffer*, kMaxDepth + 2> path{};
  std::size_t n = 0;
  Buffer* holder = nullptr;  // the buffer above `b` on the path, none for the list
  for (Buffer* b = buffer_.get(); b; b = b->base.get()) {
    while (b->base && b->refs == 1 && b->base->refs == 1 && b->base_size >= b->base->base_size) {
      Steps::add();
      const std::size_t seen = holder ? holder->base_size : size_;
      CountedRef<Buffer> below = b->base;
      below->truncate(b->base_size);
      for (std::size_t i = b->base_size; i < seen; ++i) {
        Steps::add();
        below->add(b->own[i - b->base_size]);
      }
      // Releases `b`, whose base is then held by `below` alone again.
      (holder ? holder->base : buffer_) = std::move(below);
      b = holder ? holder->base.get() : buffer_.get();
    }
    if (n == path.size()) break;  // deeper than the depths say: left as it is
    path[n++] = b;
    holder = b;
  }
  for (std::size_t i = n; i-- > 0;) path[i]->depth = path[i]->base ? path[i]->base->depth + 1 : 0;
}

void NameList::Buffer::truncate(std::size_t names) {
  const std::size_t keep = names - base_size;
  while (own.size() > keep) {
    Steps::add();
    own.pop_back();
  }
  flat_size = std::min(flat_size, names);
  if (!checks || checks->resolved <= keep) return;
  Checks& c = *checks;
  c.resolved = keep;
  while (!c.known.empty() && c.known.back().position >= keep) c.known.pop_back();
  for (auto& entry : c.by_key) {
    Steps::add();
    Lacking& lacking = entry.second;
    lacking.checked = std::min(lacking.checked, c.known.size());
    while (!lacking.known.empty() && lacking.known.back() >= c.known.size())
      lacking.known.pop_back();
  }
}

void NameList::copy_names(Buffer& to, std::size_t from, std::size_t until) const {
  std::array<Segment, kMaxDepth + 1> parts;
  const std::size_t n = segments(parts);
  std::size_t start = 0;  // of the segment, in the list
  for (std::size_t i = 0; i < n && start < until; ++i) {
    const std::size_t end = std::min(parts[i].count, until - start);
    for (std::size_t j = from > start ? from - start : 0; j < end; ++j) {
      Steps::add();
      to.add(parts[i].buffer->own[j]);
    }
    start += parts[i].count;
  }
}

// `onto` holding the list's first `through` names, a buffer at most
// `max_depth` deep holding its first `until`: `onto` itself with the rest on
// its end (when `onto` ends there, and may grow or need not), else a new
// buffer over it, else none.
CountedRef<NameList::Buffer> NameList::onto(Buffer& onto, std::size_t through, std::size_t until,
                                            bool may_grow, std::size_t max_depth) const {
  if (onto.depth <= max_depth && onto.size() == through && (through == until || may_grow)) {
    copy_names(onto, through, until);
    return CountedRef<Buffer>(&onto);
  }
  if (onto.depth >= max_depth) return {};
  CountedRef<Buffer> out(new Buffer);
  out->base = CountedRef<Buffer>(&onto);
  out->base_size = through;
  out->depth = onto.depth + 1;
  copy_names(*out, through, until);
  return out;
}

// Too deep to grow over: the deep buffer's flat serves every list growing
// apart from it, extended by the names a longer one adds. Without one, the
// names are copied only past the highest buffer of the list (or its flat)
// that holds the list's names up to some point and either ends there, so
// that they go on its end, or is shallow enough for a buffer over it to
// take them. A buffer that other lists still use gets a shallow flat of its
// own first, so that the lists growing apart above it do not copy its names
// again. So a list split off again and again, or many lists split off one
// that stays, copy each name about once, not the whole list at every few
// splits.
CountedRef<NameList::Buffer> NameList::flattened() const {
  Buffer& deep = *buffer_;
  if (deep.flat && deep.flat_size >= size_) return deep.flat;
  CountedRef<Buffer> out;
  if (deep.flat) out = onto(*deep.flat, deep.flat_size, size_, true, kFlatDepth);
  std::array<Segment, kMaxDepth + 1> parts;
  const std::size_t n = out ? 0 : segments(parts);
  std::array<std::size_t, kMaxDepth + 1> through{};  // the list's names up to each segment's end
  for (std::size_t i = 0; i < n; ++i) through[i] = parts[i].buffer->base_size + parts[i].count;
  // Segment i's buffer or its flat, holding the list's first names up to
  // the segment's end, with the list's names up to `until` added.
  const auto from = [&](std::size_t i, std::size_t until, std::size_t max_depth) {
    Buffer& b = const_cast<Buffer&>(*parts[i].buffer);
    CountedRef<Buffer> got;
    if (b.flat) {
      Buffer& flat = *b.flat;
      // Its own names on its flat's end first, which keeps the flat its own.
      if (b.flat_size < through[i] && flat.size() == b.flat_size) {
        copy_names(flat, b.flat_size, through[i]);
        b.flat_size = through[i];
      }
      // Used only by the next buffer of this list, it has no list of its
      // own to grow apart from it: its flat passes to this list.
      const bool passes = b.refs == 1 && flat.flat_of == 1;
      got = onto(flat, std::min(b.flat_size, through[i]), until, passes, max_depth);
      if (passes && got.get() == &flat) b.drop_flat();
    }
    if (!got) got = onto(b, through[i], until, b.flat_of == 0, max_depth);
    return got;
  };
  for (std::size_t i = n; !out && i-- > 0;) {
    Buffer& b = const_cast<Buffer&>(*parts[i].buffer);
    if (&b == &deep) continue;
    out = from(i, size_, kFlatDepth);
    if (!out && b.refs > 1) {
      CountedRef<Buffer> own;
      for (std::size_t j = i; !own && j-- > 0;) own = from(j, through[i], kFlatDepth - 1);
      b.keep_flat(own, through[i]);
      out = onto(*own, through[i], size_, false, kFlatDepth);
    }
  }
  deep.keep_flat(out, size_);
  return out;
}

void NameList::Buffer::drop_flat() {
  --flat->flat_of;
  flat = CountedRef<Buffer>();
  flat_size = 0;
}

void NameList::Buffer::keep_flat(const CountedRef<Buffer>& to, std::size_t names) {
  if (flat.get() != to.get()) {
    if (flat) --flat->flat_of;
    flat = to;
    ++to->flat_of;
  }
  flat_size = names;
}

std::vector<std::string_view> NameList::to_vector() const {
  std::vector<std::string_view> out;
  out.reserve(size_);
  for_each([&](std::string_view n) { out.push_back(n); });
  return out;
}

// ---- Scope ----

const Scope::Binding* Scope::find(std::string_view name) const {
  const std::optional<std::size_t> at = list_.find(name);
  return at ? &list_[*at] : nullptr;
}

std::pair<Scope::Binding*, bool> Scope::try_emplace(std::string_view name) {
  if (const std::optional<std::size_t> at = list_.find(name)) return {&list_[*at], false};
  if (list_.empty()) list_.reserve(kListedMax);
  list_.push_back(Binding{name, NameList(), 0});
  return {&list_.back(), true};
}

// The last binding takes the place of the erased one.
void Scope::erase(std::string_view name) {
  if (const std::optional<std::size_t> at = list_.find(name)) list_.erase(*at);
}

}  // namespace torvane::validator::semantic
