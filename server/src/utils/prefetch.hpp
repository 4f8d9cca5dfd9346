#pragma once
// A hint that starts loading an object a walk reads a little later: its first and its last byte, so
// that an object of a few words that straddles two cache lines has both asked for (what is read of it
// may lie in the second). Changes nothing; a null pointer is left alone.

template <class T>
void prefetch_object(const T* object) {
    if (!object) return;
    __builtin_prefetch(object);
    __builtin_prefetch(reinterpret_cast<const char*>(object) + sizeof(T) - 1);
}
