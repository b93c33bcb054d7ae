// An array whose first few elements live on the stack: no allocation for a small count.
#pragma once

#include <cstddef>
#include <vector>

namespace plat {
namespace detail {

// count elements of T: in the object itself up to N of them (left uninitialised, as a plain array
// is), on the heap beyond.
template <typename T, std::size_t N>
class SmallArray {
 public:
  explicit SmallArray(std::size_t count) {
    if (count > N) {
      many_.resize(count);
      data_ = many_.data();
    }
  }
  SmallArray(const SmallArray&) = delete;
  SmallArray& operator=(const SmallArray&) = delete;

  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  T local_[N];
  std::vector<T> many_;
  T* data_ = local_;
};

}  // namespace detail
}  // namespace plat
