#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace synchub::service {

// Owning wrappers of the Win32 handles the service uses; each closes its handle with the function
// that belongs to it.
struct ScHandleClose {
    void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ScHandleClose>;

struct RegKeyClose {
    void operator()(HKEY h) const { RegCloseKey(h); }
};
using RegKey = std::unique_ptr<std::remove_pointer_t<HKEY>, RegKeyClose>;

struct EventSourceClose {
    void operator()(HANDLE h) const { DeregisterEventSource(h); }
};
using EventSourceHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, EventSourceClose>;

struct LocalMemoryFree {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalMemoryFree>;

}  // namespace synchub::service
