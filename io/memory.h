// Memory for the streams' storage, taken from malloc and given back with its
// object's destructor run: a failure is a null pointer in every build.
#ifndef ORVELAN_IO_MEMORY_H
#define ORVELAN_IO_MEMORY_H

#include <cstdlib>
#include <new>

namespace file {

// A failed operator new, even the nothrow one, goes through the C++ runtime's
// exception machinery, which a dynamically linked build may not have the
// memory for under a tight address-space limit: the run would end by an
// abort instead of saying that memory ran out. malloc only answers null.
template <typename T>
T* allocated() {
    void* memory = std::malloc(sizeof(T));
    return memory ? new (memory) T : nullptr;
}

template <typename T>
void release(T* object) {
    if (!object) return;
    object->~T();
    std::free(object);
}

}  // namespace file

#endif
