#pragma once
// SmallList: a list whose first N values sit in place and the rest in a heap
// buffer, made only once the list outgrows them: for the lists a query nearly
// always keeps short (a chain's links, the names a pattern binds, the schema
// entries looked up).
#include <array>
#include <cassert>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

namespace torvane::validator {

template <class T, std::size_t N>
class SmallList {
  static_assert(N > 0);
  // The places past size() are left unset, so that a list costs nothing to
  // make: its values must need no construction.
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T> &&
                std::is_trivially_destructible_v<T>);

 public:
  using value_type = T;
  static constexpr std::size_t kInPlace = N;

  // NOLINTNEXTLINE: in_place_ is left unset on purpose.
  SmallList() {}
  SmallList(const SmallList& o) : size_(o.size_) {
    copy_in_place(o);
    if (o.more_) more_ = std::make_unique<std::vector<T>>(*o.more_);
  }
  SmallList(SmallList&& o) noexcept : size_(o.size_), more_(std::move(o.more_)) {
    copy_in_place(o);
    o.size_ = 0;
  }
  SmallList& operator=(const SmallList& o) {
    if (this != &o) *this = SmallList(o);
    return *this;
  }
  SmallList& operator=(SmallList&& o) noexcept {
    size_ = o.size_;
    copy_in_place(o);
    more_ = std::move(o.more_);
    o.size_ = 0;
    return *this;
  }
  ~SmallList() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Whether the values are all in place.
  bool in_place() const { return size_ <= N; }

  T& operator[](std::size_t i) {
    assert(i < size_);
    return i < N ? in_place_[i] : (*more_)[i - N];
  }
  const T& operator[](std::size_t i) const {
    assert(i < size_);
    return i < N ? in_place_[i] : (*more_)[i - N];
  }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }

  void push_back(const T& value) {
    if (size_ < N) {
      in_place_[size_++] = value;
      return;
    }
    push_past(value);
  }
  void pop_back() {
    assert(size_ > 0);
    if (--size_ >= N) more_->pop_back();
  }
  // Keeps the heap buffer, if any, for the values to come.
  void clear() {
    size_ = 0;
    if (more_) more_->clear();
  }

 private:
  // Out of line, as most lists never get here.
  [[gnu::noinline]] void push_past(const T& value) {
    if (!more_) more_ = std::make_unique<std::vector<T>>();
    more_->push_back(value);
    ++size_;
  }
  void copy_in_place(const SmallList& o) {
    const std::size_t n = o.size_ < N ? o.size_ : N;
    for (std::size_t i = 0; i < n; ++i) in_place_[i] = o.in_place_[i];
  }

  std::array<T, N> in_place_;  // left unset past size_
  std::size_t size_ = 0;
  std::unique_ptr<std::vector<T>> more_;  // the values from the N-th on
};

}  // namespace torvane::validator
