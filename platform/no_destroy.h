// Storage for a process-wide object that is never destroyed.
//
// Exit runs static destructors while other threads may still be inside the
// layer (a return-code thread blocked on its pipe, say); state those
// threads use must outlive every destructor.
#ifndef ZARVEL_PLATFORM_NO_DESTROY_H
#define ZARVEL_PLATFORM_NO_DESTROY_H

#include <new>
#include <utility>

template <typename T>
class NoDestroy {
 public:
  template <typename... Args>
  explicit NoDestroy(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  NoDestroy(const NoDestroy&) = delete;
  NoDestroy& operator=(const NoDestroy&) = delete;

  T& operator*() { return *get(); }
  T* operator->() { return get(); }

 private:
  T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
  alignas(T) unsigned char storage_[sizeof(T)];
};

#endif  // ZARVEL_PLATFORM_NO_DESTROY_H
