// ISequentialStream and IStream with STATSTG and their flags.
#pragma once

#include "platform/posix/com_base.h"

// Callers reach these methods by their place in the vtable, so their order is part of the binary
// interface and must not change.
struct ISequentialStream : public IUnknown {
  STDMETHOD(Read)(void *buffer, ULONG count, ULONG *read) PURE;
  STDMETHOD(Write)(const void *buffer, ULONG count, ULONG *written) PURE;

 protected:
  // Protected, so a holder of the interface pointer cannot delete it and has to call Release.
  ~ISequentialStream() = default;
};

struct STATSTG {
  // Under the COM contract Stat allocates this name with the task allocator and the caller frees
  // it with CoTaskMemFree; STATFLAG_NONAME leaves the name out.
  LPOLESTR pwcsName;
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum LOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };
enum STGC { STGC_DEFAULT = 0, STGC_OVERWRITE = 1, STGC_ONLYIFCURRENT = 2 };

struct IStream : public ISequentialStream {
  // The distance is signed, so a seek from the current position or the end can go backwards.
  STDMETHOD(Seek)(LARGE_INTEGER distance, DWORD origin, ULARGE_INTEGER *newPosition) PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER newSize) PURE;
  STDMETHOD(CopyTo)(IStream *target, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                    ULARGE_INTEGER *written) PURE;
  STDMETHOD(Commit)(DWORD flags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD lockType) PURE;
  STDMETHOD(Stat)(STATSTG *record, DWORD flag) PURE;
  // A clone shares the stream's bytes but has a seek position of its own.
  STDMETHOD(Clone)(IStream **clone) PURE;

 protected:
  ~IStream() = default;
};
typedef IStream *LPSTREAM;

extern const IID IID_ISequentialStream;
extern const IID IID_IStream;
